/*
 * Lists the payment methods flagged for the shop (ESP_USAR_LOJA = 'S'), in their ESP_SEQUENCIA
 * order.
 */
#include "orders/tabelas/FormasDePagamento.h"

#include "orders/tabelas/Linhas.h"

namespace sc::tabelas {

db::ResultSet FormasDePagamento::Listar() {
    return con_.Query(Linhas(
        {"SELECT  * ", "FROM  TB_ESPECIE_MOEDA ", "where ESP_USAR_LOJA = 'S' ORDER BY ESP_SEQUENCIA  "}));
}

}  // namespace sc::tabelas
