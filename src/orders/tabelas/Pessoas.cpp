#include "orders/tabelas/Pessoas.h"

#include "orders/tabelas/Linhas.h"

namespace sc::tabelas {

namespace {

std::string ColunasDaBusca(Pessoas::Lista lista) {
    return lista == Pessoas::Lista::BuscaCliente
               ? Linhas({" select PES_ID, PES_STATUS, PES_ENDERECO, PES_NUMERO , PES_REFERENCIA, PES_BAIRRO, "
                         "PES_EMAIL, "
                         "PES_SEXO, PES_OBSERVACAO, PES_TELEFONE, PES_CELULAR,  ",
                         "  PES_CNPJ_CPF, PES_IE_RG, PES_RSOCIAL_NOME, cast(PES_DT_NASCIMENTO as "
                         "varchar(10)) as "
                         "PES_DT_NASCIMENTO from TB_PESSOA "})
               : Linhas(
                     {" select PES_ID, PES_STATUS,  PES_ENDERECO, PES_NUMERO , PES_REFERENCIA, PES_BAIRRO, "
                      "PES_EMAIL, PES_SEXO, PES_OBSERVACAO, PES_TELEFONE, PES_CELULAR, PES_CNPJ_CPF, "
                      "PES_IE_RG, "
                      "PES_RSOCIAL_NOME,  ",
                      " cast(PES_DT_NASCIMENTO as varchar(10)) as PES_DT_NASCIMENTO from TB_PESSOA "});
}

std::string PorIdDaLista(Pessoas::Lista lista) {
    return lista == Pessoas::Lista::BuscaCliente
               ? Linhas({" select PES_ID, PES_STATUS, PES_ENDERECO, PES_NUMERO , PES_REFERENCIA, PES_BAIRRO, "
                         "PES_EMAIL, "
                         "PES_SEXO, PES_OBSERVACAO, PES_TELEFONE, PES_CELULAR, PES_CNPJ_CPF,  ",
                         " PES_IE_RG, PES_RSOCIAL_NOME, cast(PES_DT_NASCIMENTO as varchar(10)) as "
                         "PES_DT_NASCIMENTO "
                         "from TB_PESSOA where PES_ID = :cliente "})
               : Linhas(
                     {" select PES_ID, PES_STATUS,  PES_ENDERECO, PES_NUMERO , PES_REFERENCIA, PES_BAIRRO, "
                      "PES_EMAIL, PES_SEXO, PES_OBSERVACAO, PES_TELEFONE, PES_CELULAR, PES_CNPJ_CPF, "
                      "PES_IE_RG, "
                      "PES_RSOCIAL_NOME,  ",
                      "cast(PES_DT_NASCIMENTO as varchar(10)) as PES_DT_NASCIMENTO from TB_PESSOA ",
                      " where PES_ID = :cliente "});
}

}  // namespace

std::optional<Pessoas::Condicao> Pessoas::CondicaoDe(const std::string& tipo) {
    if (tipo == "telefone")
        return Condicao{" where PES_TELEFONE = :busca1 or PES_CELULAR = :busca2 ",
                        {"PES_TELEFONE", "PES_CELULAR"}};
    if (tipo == "cpf") return Condicao{" where PES_CNPJ_CPF = :busca1 ", {"PES_CNPJ_CPF"}};
    if (tipo == "identidade") return Condicao{" where PES_IE_RG = :busca1 ", {"PES_IE_RG"}};
    if (tipo == "nome")
        return Condicao{" where upper(PES_RSOCIAL_NOME) = :busca1 or upper(PES_FANTASIA_APELIDO) = :busca2",
                        {"PES_RSOCIAL_NOME", "PES_FANTASIA_APELIDO"}};
    return std::nullopt;
}

std::optional<db::Row> Pessoas::Procurar(Lista lista, const Condicao& condicao, const db::Params& valores) {
    return con_.QueryOne(ColunasDaBusca(lista) + "\n" + condicao.sql, valores);
}

db::ResultSet Pessoas::PorId(Lista lista, const db::Value& id) {
    return con_.Query(PorIdDaLista(lista), {{"cliente", id}});
}

bool Pessoas::Existe(std::int64_t id) {
    return con_.QueryOne("select PES_ID from TB_PESSOA where PES_ID = :id", {{"id", id}}).has_value();
}

std::optional<db::Row> Pessoas::Estado(std::int64_t id) {
    return con_.QueryOne(Linhas({" select  PES_STATUS from TB_PESSOA ", " where ", " PES_ID = :cliente "}),
                         {{"cliente", id}});
}

std::optional<db::Row> Pessoas::DoTelefone(const std::string& telefone) {
    return con_.QueryOne("select * from tb_pessoa where PES_TELEFONE = :telefone or PES_CELULAR = :telefone",
                         {{"telefone", telefone}});
}

bool Pessoas::Atualizar(const db::Params& campos) {
    return con_.Execute(
               "update TB_PESSOA set PES_RSOCIAL_NOME = :nome, PES_FANTASIA_APELIDO = :nome, "
               "PES_CNPJ_CPF = :cpf, PES_IE_RG = :identidade, PES_TELEFONE = :telefone, "
               "PES_CELULAR = :telefone, PES_EMAIL = :email, PES_OBSERVACAO = :observacao, "
               "PES_DT_NASCIMENTO = :nascimento, PES_ENDERECO = :endereco, PES_NUMERO = :numero, "
               "PES_BAIRRO = :bairro, PES_REFERENCIA = :referencia, PES_CLIENTE = 'S' "
               "where PES_ID = :id",
               campos) > 0;
}

void Pessoas::Inserir(const db::Params& campos) {
    con_.Execute(
        "insert into TB_PESSOA (PES_ID, PES_TIPO_PESSOA, PES_RSOCIAL_NOME, PES_FANTASIA_APELIDO, "
        "PES_CNPJ_CPF, PES_IE_RG, PES_TELEFONE, PES_CELULAR, PES_EMAIL, PES_OBSERVACAO, PES_DT_NASCIMENTO, "
        "PES_ENDERECO, PES_NUMERO, PES_BAIRRO, PES_REFERENCIA, PES_DT_CADASTRO, PES_STATUS, PES_CIDADE, "
        "PES_CLIENTE) values (:id, 'C', :nome, :nome, :cpf, :identidade, :telefone, :telefone, :email, "
        ":observacao, :nascimento, :endereco, :numero, :bairro, :referencia, :cadastro, 'A', :cidade, 'S')",
        campos);
}

}  // namespace sc::tabelas
