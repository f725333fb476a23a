// Events about people: the seller's login, customer searches, the blocked-customer test, the
// customer save, the credit check before an item and the change of a customer's credit limit.
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "http/Params.h"
#include "http/Tentativas.h"
#include "json/ObjectWriter.h"
#include "json/RowEncoder.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/Sequencial.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Clientes.h"
#include "orders/tabelas/Pedidos.h"
#include "orders/tabelas/Pessoas.h"
#include "orders/tabelas/Usuarios.h"
#include "orders/tabelas/Vendedores.h"
#include "util/AsciiText.h"
#include "util/Trim.h"

namespace sc {

namespace {

using eventos::kRetornoOK;
using orders::TextoDe;

// ------------------------------------------------------------------ customer searches

// BuscaCliente also tells whether the customer already has an open order; BuscaClienteCNPJ does not.
std::string BuscarCliente(const http::Params& params, bool informaPedidoAberto) {
    const std::string tipo = params["tipo"];
    const std::string busca = ToUpperAscii(params["busca"]);
    const auto condicao = tabelas::Pessoas::CondicaoDe(tipo);
    if (!condicao) throw std::runtime_error("Tipo de busca inválido: " + tipo);

    const auto lista = informaPedidoAberto ? tabelas::Pessoas::Lista::BuscaCliente
                                           : tabelas::Pessoas::Lista::BuscaClienteCNPJ;

    auto con = eventos::Conectar();
    eventos::Entrada entrada(*con);
    db::Params valores;
    for (const char* coluna : condicao->colunas)
        valores.emplace_back("busca" + std::to_string(valores.size() + 1),
                             entrada.Igual(busca, {"TB_PESSOA", coluna}));
    tabelas::Pessoas pessoas(*con);
    const auto achado = pessoas.Procurar(lista, *condicao, valores);
    if (!achado) return R"([{"retorno":"OK"}])";
    const db::Value cliente = (*achado)["PES_ID"];

    if (informaPedidoAberto && tabelas::Pedidos(*con).AbertoDoCliente(cliente))
        return R"([{"retorno":"OKK"}])";

    const db::ResultSet registro = pessoas.PorId(lista, cliente);
    if (registro.Empty()) return R"([{"retorno":"OK"}])";
    if (TextoDe(registro.First()["PES_STATUS"]) == "I") return R"([{"retorno":"OKKK"}])";
    return json::EncodeRows(registro);
}

// ------------------------------------------------------------------ customer save

// What the app sends for a customer, read before anything is written.
struct DadosCliente {
    std::string nome, cpf, identidade, sexo, email, telefone, observacao, limite, idCliente;
    std::string endereco, numero, bairro, referencia;
    db::Value nascimento;
};

// A birth date as the apps send it: the regional form dd/mm/yyyy or the form the searches return
// (yyyy-mm-dd); empty means no date.
db::Value DataDe(const std::string& texto) {
    const std::string t = TrimSpaceTabNewline(texto);
    if (t.empty()) return {};
    int a = 0, b = 0, c = 0;
    char s1 = 0, s2 = 0, resto = 0;
    db::Date data;
    if (std::sscanf(t.c_str(), "%4d%c%2d%c%2d%c", &a, &s1, &b, &s2, &c, &resto) == 5 && s1 == '-' &&
        s2 == '-' && t.size() == 10)
        data = {a, b, c};
    else if (std::sscanf(t.c_str(), "%2d%c%2d%c%4d%c", &a, &s1, &b, &s2, &c, &resto) == 5 && s1 == '/' &&
             s2 == '/' && t.size() == 10)
        data = {c, b, a};
    else
        throw orders::ErroConversao("'" + texto + "' is not a valid date");
    static constexpr int kDias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (data.year % 4 == 0 && data.year % 100 != 0) || data.year % 400 == 0;
    if (data.year < 1 || data.month < 1 || data.month > 12 || data.day < 1 ||
        data.day > kDias[data.month - 1] || (data.month == 2 && data.day == 29 && !bissexto))
        throw orders::ErroConversao("'" + texto + "' is not a valid date");
    return data;
}

DadosCliente LerCliente(const http::Params& params) {
    DadosCliente c;
    c.nome = params["nome"];
    c.cpf = params["cpf"];
    c.identidade = params["identidade"];
    c.sexo = params["sexo"];  // read as the apps send it; no column keeps it
    c.email = params["email"];
    const std::string nascimento = params["datanascimento"];
    c.telefone = params["telefone"];
    c.observacao = params["observacao"];
    c.limite = params["limite"];
    c.idCliente = params["id_cliente"];
    c.endereco = params["endereco"];
    c.numero = params["numero"];
    c.bairro = params["bairro"];
    c.referencia = params["referencia"];
    c.nascimento = DataDe(nascimento);
    return c;
}

// Texts within the person's columns (characters the database cannot hold stored as "?"), the limit
// within its column and the id a whole number, before anything is written.
void ChecarCliente(db::Connection& con, DadosCliente& c) {
    eventos::Entrada e(con);
    auto pes = [](const char* coluna) { return eventos::Coluna{"TB_PESSOA", coluna}; };
    c.nome = e.Texto("nome", c.nome, {pes("PES_RSOCIAL_NOME"), pes("PES_FANTASIA_APELIDO")});
    c.cpf = e.Texto("cpf", c.cpf, {pes("PES_CNPJ_CPF")});
    c.identidade = e.Texto("identidade", c.identidade, {pes("PES_IE_RG")});
    c.email = e.Texto("email", c.email, {pes("PES_EMAIL")});
    c.telefone = e.Texto("telefone", c.telefone, {pes("PES_TELEFONE"), pes("PES_CELULAR")});
    c.observacao = e.Texto("observacao", c.observacao, {pes("PES_OBSERVACAO")});
    c.endereco = e.Texto("endereco", c.endereco, {pes("PES_ENDERECO")});
    c.numero = e.Texto("numero", c.numero, {pes("PES_NUMERO")});
    c.bairro = e.Texto("bairro", c.bairro, {pes("PES_BAIRRO")});
    c.referencia = e.Texto("referencia", c.referencia, {pes("PES_REFERENCIA")});
    e.Inteiro("id_cliente", c.idCliente, {pes("PES_ID")});
    if (!TrimSpaceTabNewline(c.limite).empty()) {
        const double limite = eventos::Decimal(c.limite);
        eventos::NaoNegativo("limite", c.limite, limite);
        e.Faixa("limite", c.limite, limite, {{"TB_CLIENTE", "CLI_LIMITE_CREDITO"}});
    }
}

db::Params CamposPessoa(const DadosCliente& c) {
    return {{"nome", c.nome},
            {"cpf", c.cpf},
            {"identidade", c.identidade},
            {"telefone", c.telefone},
            {"email", c.email},
            {"observacao", c.observacao},
            {"nascimento", c.nascimento},
            {"endereco", c.endereco},
            {"numero", c.numero},
            {"bairro", c.bairro},
            {"referencia", c.referencia}};
}

// The next person id from the counter row "TB_PESSOA". The increment locks the row until the save
// commits, so two saves never draw one id; ids that a person already has are skipped.
std::int64_t ProximoIdPessoa(db::Connection& con, orders::IdEmpresa empresa) {
    while (true) {
        const auto contador = orders::IncrementarContadorPessoa(con);
        // Another save creating it first starts this one again, to increment that one.
        if (!contador) orders::CriarContadorPessoa(con, empresa.valor);
        const std::int64_t id = contador.value_or(1);
        if (!tabelas::Pessoas(con).Existe(id)) return id;
    }
}

bool AtualizarPessoa(db::Connection& con, std::int64_t id, const DadosCliente& c) {
    db::Params campos = CamposPessoa(c);
    campos.emplace_back("id", static_cast<long long>(id));
    return tabelas::Pessoas(con).Atualizar(campos);
}

std::int64_t CriarCliente(db::Connection& con, orders::IdEmpresa empresa, const DadosCliente& c) {
    const std::int64_t id = ProximoIdPessoa(con, empresa);
    const auto cidade = tabelas::Usuarios(con).CidadeDaEmpresa(empresa);

    db::Params campos = CamposPessoa(c);
    campos.emplace_back("id", static_cast<long long>(id));
    campos.emplace_back("cadastro", orders::Agora());
    campos.emplace_back("cidade", cidade && !(*cidade)[0].IsNull() ? (*cidade)[0] : db::Value(0));
    tabelas::Pessoas(con).Inserir(campos);
    // An empty limit: no limit.
    const db::Value limite = TrimSpaceTabNewline(c.limite).empty() ? db::Value() : db::Value(eventos::Decimal(c.limite));
    tabelas::Clientes(con).Inserir(id, empresa, limite);
    return id;
}

// A customer is known by telephone first, then by the id the app sends; a save with no telephone
// looks nobody up by telephone. An id that names no person saves a new customer.
std::int64_t GravarCliente(db::Connection& con, orders::IdEmpresa empresa, const DadosCliente& c) {
    std::optional<std::int64_t> id;
    if (!TrimSpaceTabNewline(c.telefone).empty()) {
        const auto pessoa = tabelas::Pessoas(con).DoTelefone(c.telefone);
        if (pessoa) id = (*pessoa)["PES_ID"].AsInt();
    }
    if (!id && !c.idCliente.empty()) id = eventos::Inteiro(c.idCliente);
    if (id && AtualizarPessoa(con, *id, c)) return *id;
    return CriarCliente(con, empresa, c);
}

// The whole save as one unit: the counter, the person and its customer row are written together or
// not at all. A concurrent save holding the counter makes this one start again, and then it also sees
// the other's person (the same telephone saved twice gives one customer).
std::int64_t SalvarCliente(db::Connection& con, orders::IdEmpresa empresa, const DadosCliente& c) {
    return orders::EmUnidade(con, [&] { return GravarCliente(con, empresa, c); });
}

// ------------------------------------------------------------------ credit

// Amounts compared as the back office keeps money: to the ten-thousandth.
long long DezMilesimos(double valor) {
    return std::llround(valor * 10000.0);
}

double NumeroOuZero(const std::optional<db::Row>& linha, const char* coluna) {
    return linha && !(*linha)[coluna].IsNull() ? (*linha)[coluna].AsDouble() : 0.0;
}

}  // namespace

std::string TDM::DWEventsEventsValidarLoginReplyEvent(const http::Params& params) {
    const std::string usuario = params["usuario"];
    const std::string senha = params["senha"];
    if (usuario.empty()) return json::Retorno("Usuário não informado");
    // Nothing of a login is logged: the password is compared as the back office stores it. Wrong
    // passwords are counted per address and per login; a guesser is answered at once to wait.
    std::string resposta;
    try {
        const auto espera = http::TentativasDeLogin().Tentar(params.Peer(), usuario, [&] {
            auto con = ConexaoPrivada();
            // A login or password longer than its column names no seller: "Usuário inválido".
            eventos::Entrada entrada(*con);
            const db::Value login = entrada.Igual(usuario, {"TB_VENDEDOR", "VDR_LOGIN"});
            const db::Value chave = entrada.Igual(senha, {"TB_VENDEDOR", "VDR_SENHA"});
            const auto vendedor = tabelas::Vendedores(*con).DoLoginESenha(login, chave);
            if (!vendedor) {
                resposta = "Usuário inválido";
                return false;
            }
            const auto usuarioRow = tabelas::Usuarios(*con).DoVendedor(TextoDe((*vendedor)["VDR_PESSOA"]));
            const bool administrador = usuarioRow && TextoDe((*usuarioRow)["USU_ADMINISTRADOR"]) == "S";
            resposta = administrador ? "OKK" : "OK";
            return true;
        });
        if (espera)
            resposta =
                "Muitas tentativas erradas; tente de novo em " + std::to_string(espera->count()) + " s";
    } catch (...) {
        resposta = "Erro ao validar login";
    }
    return json::Retorno(resposta);
}

std::string TDM::DWEventsEventsBuscaClienteReplyEvent(const http::Params& params) {
    return BuscarCliente(params, true);
}

std::string TDM::DWEventsEventsBuscaClienteCNPJReplyEvent(const http::Params& params) {
    return BuscarCliente(params, false);
}

std::string TDM::DWEventsEventsClienteBloqueadoReplyEvent(const http::Params& params) {
    const std::string cliente = params["cliente"];
    auto con = eventos::Conectar();
    const auto pessoa = tabelas::Pessoas(*con).Estado(eventos::IdDoParametro("cliente", cliente));
    return pessoa && TextoDe((*pessoa)["PES_STATUS"]) == "I" ? R"({"retorno":"S"})" : R"({"retorno":"N"})";
}

std::string TDM::DWEventsEventsAdicionarClienteReplyEvent(const http::Params& params) {
    const Settings settings = SettingsStore::Instance().Snapshot();
    auto con = eventos::Conectar();
    if (params["nome"].empty()) return json::Retorno("Parametro nome não informado");
    try {
        DadosCliente cliente = LerCliente(params);
        ChecarCliente(*con, cliente);
        const orders::IdEmpresa empresa(orders::InteiroDe(settings.edt_empresa));
        return json::Retorno("OK" + std::to_string(SalvarCliente(*con, empresa, cliente)));
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

std::string TDM::DWEventsEventsLimiteReplyEvent(const http::Params& params) {
    const std::string pedido = params["pedido"];
    const Settings settings = SettingsStore::Instance().Snapshot();
    auto con = eventos::Conectar();

    const auto aberto = tabelas::Pedidos(*con).Aberto(pedido);
    if (!aberto) return kRetornoOK;

    // "S": the customer's open receivables are the limit; otherwise the limit set for the customer.
    const bool porRecebimentos = settings.LIMITECREDITO == "S";
    const orders::IdEmpresa empresa(orders::InteiroDe(settings.edt_empresa));
    std::optional<db::Row> limite;
    tabelas::Clientes clientes(*con);
    if (!porRecebimentos) {
        limite = clientes.LimiteDoPedido(aberto->valor, empresa);
    } else {
        const std::string tipo = params["tipo"];
        if (tipo != "I" && tipo != "C") throw std::runtime_error("Tipo de limite inválido: " + tipo);
        limite = clientes.EmAbertoDoPedido(aberto->valor, empresa);
    }
    const double total = eventos::Decimal(params["total"]);

    const long long necessario = DezMilesimos(total + NumeroOuZero(limite, "PEV_VALOR_TOTAL"));
    const long long disponivel = DezMilesimos(NumeroOuZero(limite, "CLI_LIMITE_CREDITO"));
    if (porRecebimentos) return necessario > disponivel ? R"({"retorno":"NO"})" : kRetornoOK;
    return disponivel == 0 || necessario <= disponivel ? kRetornoOK : R"({"retorno":"NO"})";
}

std::string TDM::DWEventsEventsAumentarLimiteReplyEvent(const http::Params& params) {
    const Settings settings = SettingsStore::Instance().Snapshot();
    auto con = eventos::Conectar();
    const std::string pedido = params["pedido"];
    const std::string limite = params["limite"];
    if (pedido.empty() || limite.empty()) return json::Retorno("Parametro pedido ou limite não informado");
    try {
        const auto id = eventos::IdDoParametro("pedido", pedido);
        const double valor = eventos::Decimal(limite);
        eventos::NaoNegativo("limite", limite, valor);
        eventos::Entrada(*con).Faixa("limite", limite, valor, {{"TB_CLIENTE", "CLI_LIMITE_CREDITO"}});
        const orders::IdEmpresa empresa(orders::InteiroDe(settings.edt_empresa));
        tabelas::Clientes(*con).MudarLimite(orders::IdPedido(id), empresa, valor);
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

}  // namespace sc
