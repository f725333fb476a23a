#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"

// TB_PESSOA, the people: the customers the apps look up and save.
namespace sc::tabelas {

class Pessoas {
public:
    // How a search compares: its condition, and the column each of :busca1, :busca2 is compared with
    // (each gets its own value: a text longer than one column can still match another).
    struct Condicao {
        const char* sql;
        std::vector<const char*> colunas;
    };
    // The condition of a search type ("telefone", "cpf", "identidade", "nome"); none for another.
    static std::optional<Condicao> CondicaoDe(const std::string& tipo);

    // The two searches' column lists differ: BuscaCliente's (which also tells of an open order) and
    // BuscaClienteCNPJ's.
    enum class Lista { BuscaCliente, BuscaClienteCNPJ };

    explicit Pessoas(db::Connection& con) : con_(con) {}

    // The first person a search finds, then that person again by id.
    std::optional<db::Row> Procurar(Lista lista, const Condicao& condicao, const db::Params& valores);
    db::ResultSet PorId(Lista lista, const db::Value& id);

    bool Existe(std::int64_t id);
    // PES_STATUS of a person.
    std::optional<db::Row> Estado(std::int64_t id);
    // The first person with this number as telephone or mobile.
    std::optional<db::Row> DoTelefone(const std::string& telefone);

    // A customer's columns by name: nome, cpf, identidade, telefone, email, observacao, nascimento,
    // endereco, numero, bairro, referencia; with "id", and for a new one "cadastro" and "cidade" too.
    // Atualizar gives false when no person has the id.
    bool Atualizar(const db::Params& campos);
    void Inserir(const db::Params& campos);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
