#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_CLIENTE, the customers of each company, with their credit: the limit set for them, or the
// receivables they still owe (tb_recebimento through SP_RECEBIMENTO_ABERTO).
namespace sc::tabelas {

using orders::IdVendedor;

class Clientes {
public:
    explicit Clientes(db::Connection& con) : con_(con) {}

    // The seller a customer (a person id) is attended by; none when he has none.
    std::optional<IdVendedor> Vendedor(std::int64_t cliente);

    // A person becomes a customer of the company, with a credit limit or none (NULL).
    void Inserir(std::int64_t pessoa, orders::IdEmpresa empresa, const db::Value& limite);
    // The limit of the customer of an order, with the order's total, by the order's id and company.
    std::optional<db::Row> LimiteDoPedido(const db::Value& pedido, orders::IdEmpresa empresa);
    // The same with the receivables the customer still owes in place of the limit.
    std::optional<db::Row> EmAbertoDoPedido(const db::Value& pedido, orders::IdEmpresa empresa);
    void MudarLimite(orders::IdPedido pedido, orders::IdEmpresa empresa, double limite);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
