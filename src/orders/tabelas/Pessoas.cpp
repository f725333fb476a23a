/*
 * Builds and runs the statements on TB_PESSOA that the customer searches and saves need. The
 * column lists are fixed strings, assembled on first use into function-local statics that later
 * calls reuse. A search takes its condition from CondicaoDe and its column list from LeiturasDe.
 * Update and insert are both generated from one table of column-to-field pairs, so the two saves
 * always bind the same names.
 */
#include "orders/tabelas/Pessoas.h"

#include <utility>

#include "orders/tabelas/Linhas.h"

namespace sc::tabelas {

namespace {

// The customer record's columns, each list written once. The statements keep the line breaks and
// blanks the back office has always sent: their text is what a DBA's monitoring shows.
const std::string kNascimento = "cast(PES_DT_NASCIMENTO as varchar(10)) as PES_DT_NASCIMENTO from TB_PESSOA ";
// BuscaCliente's list, broken around PES_CNPJ_CPF in one place by the search and in another by the
// reading by id.
const std::string kCliente =
    " select PES_ID, PES_STATUS, PES_ENDERECO, PES_NUMERO , PES_REFERENCIA, PES_BAIRRO, PES_EMAIL, PES_SEXO, "
    "PES_OBSERVACAO, PES_TELEFONE, PES_CELULAR, ";
// Ends in kNascimento, whose text ends in "from TB_PESSOA ", so a where clause can follow it
// directly.
const std::string kClienteFim = "PES_IE_RG, PES_RSOCIAL_NOME, " + kNascimento;
// BuscaClienteCNPJ's list, up to the birth date.
const std::string kCnpj =
    " select PES_ID, PES_STATUS,  PES_ENDERECO, PES_NUMERO , PES_REFERENCIA, PES_BAIRRO, PES_EMAIL, "
    "PES_SEXO, PES_OBSERVACAO, PES_TELEFONE, PES_CELULAR, PES_CNPJ_CPF, PES_IE_RG, PES_RSOCIAL_NOME,  ";

// busca stops after the FROM so a search condition can be appended to it; porId already carries
// its own where on :cliente.
struct Leituras {
    std::string busca, porId;
};

// Any list other than BuscaCliente gets the CNPJ statements.
const Leituras& LeiturasDe(Pessoas::Lista lista) {
    // The local statics are built once, on the first call; the language makes that first
    // initialisation run once even when threads race.
    static const Leituras cliente{
        Linhas({kCliente + " ", "  PES_CNPJ_CPF, " + kClienteFim}),
        Linhas({kCliente + "PES_CNPJ_CPF,  ", " " + kClienteFim + "where PES_ID = :cliente "})};
    static const Leituras cnpj{Linhas({kCnpj, " " + kNascimento}),
                               Linhas({kCnpj, kNascimento, " where PES_ID = :cliente "})};
    return lista == Pessoas::Lista::BuscaCliente ? cliente : cnpj;
}

// The columns a customer's save writes from its fields (Atualizar, Inserir), in the statements' order.
constexpr std::pair<const char*, const char*> kCampos[] = {
    {"PES_RSOCIAL_NOME", "nome"},     {"PES_FANTASIA_APELIDO", "nome"}, {"PES_CNPJ_CPF", "cpf"},
    {"PES_IE_RG", "identidade"},      {"PES_TELEFONE", "telefone"},     {"PES_CELULAR", "telefone"},
    {"PES_EMAIL", "email"},           {"PES_OBSERVACAO", "observacao"}, {"PES_DT_NASCIMENTO", "nascimento"},
    {"PES_ENDERECO", "endereco"},     {"PES_NUMERO", "numero"},         {"PES_BAIRRO", "bairro"},
    {"PES_REFERENCIA", "referencia"},
};

// Each kCampos pair adds one set, for example "PES_RSOCIAL_NOME = :nome, ". The trailing comma of
// the last set is followed by PES_CLIENTE = 'S', so the text never ends on a comma. nome and
// telefone each feed two columns.
const std::string& SqlAtualizar() {
    static const std::string sql = [] {
        std::string sets;
        for (const auto& [coluna, campo] : kCampos) sets += std::string(coluna) + " = :" + campo + ", ";
        return "update TB_PESSOA set " + sets + "PES_CLIENTE = 'S' where PES_ID = :id";
    }();
    return sql;
}

// Columns and placeholders are appended in the same kCampos order, so each value lands in its own
// column. The fixed columns that follow take :id, the literals 'C', 'A' and 'S', and the bound
// :cadastro and :cidade.
const std::string& SqlInserir() {
    static const std::string sql = [] {
        std::string colunas, valores;
        for (const auto& [coluna, campo] : kCampos) {
            colunas += std::string(coluna) + ", ";
            valores += ":" + std::string(campo) + ", ";
        }
        return "insert into TB_PESSOA (PES_ID, PES_TIPO_PESSOA, " + colunas +
               "PES_DT_CADASTRO, PES_STATUS, PES_CIDADE, PES_CLIENTE) values (:id, 'C', " + valores +
               ":cadastro, 'A', :cidade, 'S')";
    }();
    return sql;
}

}  // namespace

// telefone and nome compare two columns, each against its own parameter. For nome the bound values
// are compared as given with the upper-cased columns, so only upper-case values can match. Any
// other type gives none.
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

// The condition goes after a line break. QueryOne keeps only the first matching row.
std::optional<db::Row> Pessoas::Procurar(Lista lista, const Condicao& condicao, const db::Params& valores) {
    return con_.QueryOne(LeiturasDe(lista).busca + "\n" + condicao.sql, valores);
}

// Unlike Procurar, gives the whole result set.
db::ResultSet Pessoas::PorId(Lista lista, const db::Value& id) {
    return con_.Query(LeiturasDe(lista).porId, {{"cliente", id}});
}

bool Pessoas::Existe(std::int64_t id) {
    return con_.QueryOne("select PES_ID from TB_PESSOA where PES_ID = :id", {{"id", id}}).has_value();
}

std::optional<db::Row> Pessoas::Estado(std::int64_t id) {
    return con_.QueryOne(Linhas({" select  PES_STATUS from TB_PESSOA ", " where ", " PES_ID = :cliente "}),
                         {{"cliente", id}});
}

// One parameter is bound to both phone columns.
std::optional<db::Row> Pessoas::DoTelefone(const std::string& telefone) {
    return con_.QueryOne("select * from tb_pessoa where PES_TELEFONE = :telefone or PES_CELULAR = :telefone",
                         {{"telefone", telefone}});
}

// Reports success only when the connection's Execute counts more than zero rows.
bool Pessoas::Atualizar(const db::Params& campos) {
    return con_.Execute(SqlAtualizar(), campos) > 0;
}

// The row count is not checked; a failure shows only as whatever Execute itself raises.
void Pessoas::Inserir(const db::Params& campos) {
    con_.Execute(SqlInserir(), campos);
}

}  // namespace sc::tabelas
