// Failures of the database as the waiter apps see them: a short text of ours in the reply kind the event
// always had, the engine's own text (paths, hosts, statements) in the operator's log only; and an item
// whose commit failed after it was stored is answered as stored.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FilaFixture.h"
#include "core/Log.h"
#include "db/Pool.h"
#include "json/ObjectWriter.h"
#include "orders/EventosApoio.h"

namespace sc::test {
namespace {

// A local TCP port that nothing listens on.
int PortaFechada() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

const std::string kItem =
    "/AdicionarProdutoComanda?id_comanda=55&id_produto=1&qtd=1&vl_total=10&vl_add=0&vl_ret=0&obs=&"
    "complementos=&modo=&usuario=ana&mesa=&print=S&cliente=";

class EventosFalhas : public FilaFixture {
protected:
    void TearDown() override {
        eventos::TrocarConfirmacaoDaFila({});
        database_->UseInSettings();
        db::Pool::Instance().Clear();
        FilaFixture::TearDown();
    }
    static bool NoLog(const std::string& trecho) {
        const auto linhas = Log();
        return std::any_of(linhas.begin(), linhas.end(),
                           [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
    }
};

// Every event keeps its reply kind; none of them names the database's file or host.
TEST_F(EventosFalhas, AnUnreachableDatabaseIsAnsweredInPortugueseWithoutItsPath) {
    const std::string indisponivel = eventos::kBancoIndisponivel;
    struct Caso {
        std::string alvo;
        int status;
        std::string corpo;
    };
    const Caso casos[] = {
        {"/ListarComanda", 500, indisponivel},
        {"/ListarProduto?id_categoria=0&pagina=1&termo_busca=", 500, indisponivel},
        {"/PainelCozinha?vendedor=ana", 500, indisponivel},
        {"/AlteraPreparo?pedido=1&sequencia=1", 500, indisponivel},  // the connection comes before the catch
        {"/EncerrarComanda?id_comanda=10&pessoas=2", 500, indisponivel},
        {kItem, 200, json::Retorno(indisponivel)},
        {"/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&idforma=1&troco=0&obs=", 200,
         json::Retorno(indisponivel)},
        {"/ValidarLogin?usuario=ana&senha=1234", 200, R"({"retorno":"Erro ao validar login"})"},
    };
    struct Banco {
        const char* nome;
        std::function<void(Settings&)> apontar;
        std::string detalhe;  // what the engine says, which the log keeps
    };
    const int porta = PortaFechada();
    const Banco bancos[] = {
        {"missing file", [](Settings& s) { s.edt_banco = "/nao/existe/DADOS.FDB"; }, "/nao/existe/DADOS.FDB"},
        {"closed port",
         [porta](Settings& s) {
             s.edt_host = "127.0.0.1";
             s.edt_porta = std::to_string(porta);
         },
         "127.0.0.1"},
    };
    for (const auto& banco : bancos) {
        SCOPED_TRACE(banco.nome);
        SettingsStore::Instance().Update(banco.apontar);
        LogSink::Instance().Clear();
        for (const auto& c : casos) {
            SCOPED_TRACE(c.alvo);
            const HttpReply r = Get(c.alvo);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, c.corpo);
            EXPECT_EQ(r.body.find(banco.detalhe), std::string::npos);
        }
        EXPECT_TRUE(NoLog(banco.detalhe)) << "the log keeps the engine's text";
    }
}

// A failure of a statement: the app is told it was the database; the engine's text is the log's.
TEST_F(EventosFalhas, AStatementTheDatabaseRefusesIsAnsweredWithoutItsText) {
    Sql("CREATE EXCEPTION E_RECUSA 'recusado pelo teste'");
    database_->Connect().RunScript(
        "SET TERM ^ ;\nCREATE TRIGGER T_RECUSA FOR TB_FILA_SERVIDOR_KZ ACTIVE BEFORE INSERT POSITION 0 AS "
        "BEGIN EXCEPTION E_RECUSA; END^\nSET TERM ; ^\n");
    db::Pool::Instance().Clear();  // statements prepared before the trigger existed do not fire it
    const HttpReply r = Get(kItem);
    // A product that is not there is still answered as such, not as the database's failure.
    std::string semProduto = kItem;
    semProduto.replace(semProduto.find("id_produto=1&"), 13, "id_produto=-1&");
    const HttpReply ausente = Get(semProduto);
    db::Pool::Instance().Clear();
    Sql("DROP TRIGGER T_RECUSA");
    Sql("DROP EXCEPTION E_RECUSA");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, json::Retorno(eventos::kErroNoBanco));
    EXPECT_EQ(ausente.body, json::Retorno("Parametro id_produto inválido: produto '-1' não encontrado"));
    EXPECT_TRUE(NoLog("recusado pelo teste"));
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ"), 0);
}

TEST_F(EventosFalhas, PersonsBeyondTheirColumnAreRefusedByName) {
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_VALOR_TOTAL) values "
        "(700, 1, '70', 'A', 100)");
    const HttpReply r = Get("/EncerrarComanda?id_comanda=70&pessoas=99999999999");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, json::Retorno("Parametro pessoas fora do limite: '99999999999'"));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA where PEV_AGUARDANDO = 'X'"), 0);
}

// Amounts the order columns take but the queue's single-precision FLOAT would change after the "OK".
TEST_F(EventosFalhas, AmountsTheQueueWouldChangeAreRefusedByName) {
    const std::string semTotal =
        "/AdicionarProdutoComanda?id_comanda=55&id_produto=1&qtd=1&vl_add=0&vl_ret=0&obs=&complementos=&modo="
        "&"
        "usuario=ana&mesa=&print=S&cliente=&vl_total=";
    for (const std::string total : {"16777217", "999999.999", "131072"}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(Get(semTotal + total).body,
                  json::Retorno("Parametro vl_total fora do limite: '" + total +
                                "' (a fila guarda valores abaixo de 131072 com 2 casas decimais)"));
    }
    EXPECT_EQ(Get(semTotal + "131071.99").body, R"({"retorno":"OK"})");
    EXPECT_EQ(Um("select cast(VL_TOTAL as numeric(15,2)) from TB_FILA_SERVIDOR_KZ"), "131071.99");
}

// The commit's acknowledgement is lost after the row was stored: the item is there, so it is "OK" (a
// retry would double it). A commit that did not happen stays a failure.
TEST_F(EventosFalhas, AnItemStoredDespiteAFailedCommitIsAnsweredOK) {
    eventos::TrocarConfirmacaoDaFila([](db::Transaction& tx) {
        tx.Commit();
        throw db::DbError("Unable to complete network request to host \"caixa\".\n-Error reading data");
    });
    EXPECT_EQ(Get(kItem).body, R"({"retorno":"OK"})");
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where ID_COMANDA = '55'"), 1);
    EXPECT_TRUE(NoLog("a confirmação do banco de dados falhou"));

    eventos::TrocarConfirmacaoDaFila([](db::Transaction&) {
        throw db::DbError("Unable to complete network request to host \"caixa\".\n-Error writing data");
    });
    EXPECT_EQ(Get(kItem).body, json::Retorno(eventos::kErroNoBanco));
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where ID_COMANDA = '55'"), 1);
}

TEST_F(EventosFalhas, AnItemWhoseStoringCannotBeConfirmedSaysSo) {
    eventos::TrocarConfirmacaoDaFila([](db::Transaction& tx) {
        tx.Commit();
        SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe/DADOS.FDB"; });
        throw db::DbError("Unable to complete network request to host \"caixa\".");
    });
    const HttpReply r = Get(kItem);
    EXPECT_EQ(r.body,
              json::Retorno("Não foi possível confirmar se o item foi gravado; confira a mesa/comanda "
                            "antes de enviar de novo"));
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where ID_COMANDA = '55'"), 1);
}

}  // namespace
}  // namespace sc::test
