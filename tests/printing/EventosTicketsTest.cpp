// The tickets of the waiter apps' events over HTTP: the removal and the note of an item print the
// observation ticket, the bill request prints the closing ticket, and a ticket that does not go out
// is answered as a failure.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "PrintDb.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "support/EventServer.h"

namespace sc {
namespace {

using Texts = std::vector<std::string>;

// Order 50 at table "12": item 1 X-Burguer (kitchen, printer "Cozinha") with a note and a complement,
// item 2 Suco de Açaí (bar, printer "Bar"). The observation report is code 4, the closing one code 3.
class EventosTickets : public ::testing::Test {
protected:
    // Stores shipped templates 3 and 4 and order 50 with a total of 44, the sum of the two items'
    // 22 each. It then points the closing and observation settings at those codes. The capture is
    // cleared last, so each test's LogLines and Boxes checks start empty whatever the setup
    // logged.
    void SetUp() override {
        env.StoreShippedTemplate(3, "fechamento");
        env.StoreShippedTemplate(4, "observacao");
        env.Exec(
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_VALOR_TOTAL) "
            "values (50, 1, 2, 'A', 44)");
        // The note is pasted into the SQL as it stands: "'bem passado'" is a quoted literal and
        // "null" leaves item 2 without a note.
        Item(1, 1, "'bem passado'");
        Item(2, 2, "null");
        // The only complement belongs to item 1, so removing item 1 must bring the order's
        // complement count to 0.
        env.Exec(
            "insert into TB_PEDIDO_VENDA_ITEM_COMP (PEVC_EMPRESA, PEVC_PEDIDO_VENDA, PEVC_ITEM, "
            "PEVC_COMPLEMENTO, PEVC_TIPO, PEVC_VALOR) values (1, 50, 1, 1, 'A', 3)");
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_obs = "4";
            s.edt_relatorio = "3";
        });
        messages.Clear();
    }

    // Copies the product's id and description from TB_PRODUTO, with quantity 2, totals 22 and flag
    // 'S'. If the product id has no row, the select yields nothing and no item is inserted.
    void Item(int seq, int produto, const std::string& obs) {
        env.Exec(
            "insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
            "PEVI_PRODUTO, "
            "PEVI_DESCRICAO, PEVI_QUANTIDADE, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_IMPRESSO, "
            "PEVI_OBSERVACAO) "
            "select 1, 50, " +
            std::to_string(seq) + ", PRD_ID, PRD_DESCRICAO, 2, 22, 22, 'S', " + obs +
            " from TB_PRODUTO where PRD_ID = " + std::to_string(produto));
    }

    // The status must be 200 even when the print fails; the outcome travels in the "retorno" field
    // of the JSON body. A body without that field gives "".
    std::string Retorno(const std::string& target) {
        const auto r = server.Get(target);
        EXPECT_EQ(r.status, 200) << r.body;
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body))
            .object()["retorno"]
            .toString()
            .toStdString();
    }
    // Flattens every row into one string, each value followed by "|" and a null written as "null".
    // For example, one row holding 22 gives "22|", and rows 2 and 3 give "2|3|".
    std::string Consulta(const std::string& sql) {
        auto con = env.Db().Connect();
        std::string out;
        for (const auto& row : con.Query(sql))
            for (const auto& v : row.Values()) out += (v.IsNull() ? "null" : v.AsString()) + "|";
        return out;
    }
    // Printer and text of each job, in order.
    std::vector<std::pair<std::string, std::string>> Jobs() {
        std::vector<std::pair<std::string, std::string>> out;
        // Kept in the order the fake printer system accepted them, so index 0 is the first ticket
        // submitted.
        for (const auto& j : env.Printers().Jobs()) out.emplace_back(j.printer, j.text);
        return out;
    }
    static bool Mostra(const std::string& ticket, const std::string& texto) {
        return ticket.find(texto) != std::string::npos;
    }

    testing::PrintDb env;
    test::CapturedMessages messages;
    test::EventServer server;
};

TEST_F(EventosTickets, RemovalPrintsTheCancellationThenDeletesTheItemWithItsComplements) {
    SettingsStore::Instance().Update([](Settings& s) {
        s.CANCELASETOR = "N";
        s.edt_impressora = "Caixa";
    });
    // With CANCELASETOR at "N" the test expects the cancellation on the item's sector printer
    // first, then again on the box printer "Caixa".
    EXPECT_EQ(Retorno("/ExcluirProdutoComanda?id_comanda=50&id_consumo=1"), "OK");

    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].first, "Cozinha");
    EXPECT_EQ(jobs[1].first, "Caixa");
    for (const auto& [printer, text] : jobs) {
        EXPECT_TRUE(Mostra(text, "*** CANCELADO ***")) << text;
        EXPECT_TRUE(Mostra(text, "X-Burguer")) << text;
        EXPECT_TRUE(Mostra(text, "NÃO PREPARAR ESTE ITEM")) << text;
    }
    EXPECT_EQ(Consulta("select PEVI_SEQUENCIA from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = 50"), "2|");
    EXPECT_EQ(Consulta("select count(*) from TB_PEDIDO_VENDA_ITEM_COMP where PEVC_PEDIDO_VENDA = 50"), "0|");
    // The total falls by the removed item's 22: 44 - 22 = 22.
    EXPECT_EQ(Consulta("select PEV_VALOR_TOTAL from TB_PEDIDO_VENDA where PEV_ID = 50"), "22|");
    // The log names the order, quantity 2, item 1 and its description.
    EXPECT_EQ(messages.LogLines(), (Texts{"Removendo item da comanda/mesa 50 : 2 X 1 X-Burguer"}));
}

TEST_F(EventosTickets, RemovalOfAnItemNumberTheOrderLacksPrintsNothingAndLogsEmptyValues) {
    // No item 9 exists, yet the answer is still "OK". The log keeps its fixed words with empty
    // quantity, item and description, hence the doubled spaces.
    EXPECT_EQ(Retorno("/ExcluirProdutoComanda?id_comanda=50&id_consumo=9"), "OK");
    EXPECT_EQ(Jobs().size(), 0u);
    EXPECT_EQ(messages.LogLines(), (Texts{"Removendo item da comanda/mesa 50 :  X  "}));
    EXPECT_EQ(Consulta("select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = 50"), "2|");
}

// The kitchen never learns of a removal that did not happen: the item stays as it was.
TEST_F(EventosTickets, RemovalWhoseTicketIsRefusedLeavesTheItemAsItWas) {
    // The refusal must come before anything is deleted: the snapshot of items joined to
    // complements is compared text for text after the call.
    env.Printers().Refuse("Cozinha");
    const std::string antes = Consulta(
        "select * from TB_PEDIDO_VENDA_ITEM i left join TB_PEDIDO_VENDA_ITEM_COMP c on c.PEVC_PEDIDO_VENDA = "
        "i.PEVI_PEDIDO_VENDA and c.PEVC_ITEM = i.PEVI_SEQUENCIA order by i.PEVI_SEQUENCIA");
    const std::string retorno = Retorno("/ExcluirProdutoComanda?id_comanda=50&id_consumo=1");
    EXPECT_TRUE(Mostra(retorno, "recusou")) << retorno;
    EXPECT_EQ(
        Consulta("select * from TB_PEDIDO_VENDA_ITEM i left join TB_PEDIDO_VENDA_ITEM_COMP c on "
                 "c.PEVC_PEDIDO_VENDA = i.PEVI_PEDIDO_VENDA and c.PEVC_ITEM = i.PEVI_SEQUENCIA order by "
                 "i.PEVI_SEQUENCIA"),
        antes);
    // The refusal text is both the answer and the only log line.
    EXPECT_EQ(messages.LogLines(), (Texts{retorno}));
}

TEST_F(EventosTickets, ANoteIsStoredPrintedAndLogged) {
    // Item 2 is the bar item, so its observation ticket goes to "Bar".
    EXPECT_EQ(Retorno("/AlteraObs?pedido=50&item=2&obs=sem%20gelo"), "OK");
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, "Bar");
    EXPECT_TRUE(Mostra(jobs[0].second, "OBSERVAÇÃO")) << jobs[0].second;
    EXPECT_TRUE(Mostra(jobs[0].second, "Obs: sem gelo")) << jobs[0].second;
    EXPECT_EQ(messages.LogLines(), (Texts{"Alterando observação do pedido 50 Item: 2 OBS: sem gelo"}));

    // Unlike a removal, a note is stored even when its ticket is refused; the check below reads
    // "com gelo" back.
    env.Printers().Refuse("Bar");
    const std::string retorno = Retorno("/AlteraObs?pedido=50&item=2&obs=com%20gelo");
    EXPECT_TRUE(Mostra(retorno, "recusou")) << retorno;
    EXPECT_EQ(Consulta("select PEVI_OBSERVACAO from TB_PEDIDO_VENDA_ITEM where PEVI_SEQUENCIA = 2"),
              "com gelo|");
}

TEST_F(EventosTickets, TheBillRequestPrintsTheClosingTicketWithTheRecordedFigures) {
    // A per-person cover of 5. With pessoas=2 the recorded cover total is 5 * 2 = 10 and the value
    // per person is 44 / 2 = 22.
    env.Exec("update TB_MESA_CONF set MSC_TIPO_COVER = 'V', MSC_VALOR_COVER = 5");
    // The bill request names the table ("12" in the class comment), while the log and the recorded
    // figures name order 50.
    EXPECT_EQ(Retorno("/EncerrarComanda?id_comanda=12&pessoas=2"), "OK");
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, "Caixa");  // user 1 has no printer: the default one
    EXPECT_TRUE(Mostra(jobs[0].second, "X-Burguer")) << jobs[0].second;
    EXPECT_EQ(messages.LogLines(),
              (Texts{"Imprimindo Fechamento do pedido: 50 na impressora padrão do windows. "}));
    EXPECT_EQ(Consulta("select PEV_QTDE_PESSOAS, PEV_VALOR_PESSOA, PEV_AGUARDANDO, PEV_TOTAL_COVER from "
                       "TB_PEDIDO_VENDA where PEV_ID = 50"),
              "2|22|X|10|");

    // Cleared so that back() below is the refusal, not the earlier log line.
    messages.Clear();
    env.Printers().Refuse("Caixa");
    const std::string retorno = Retorno("/EncerrarComanda?id_comanda=12&pessoas=4");
    EXPECT_TRUE(Mostra(retorno, "recusou")) << retorno;
    // The person count is recorded even though the closing ticket was refused.
    EXPECT_EQ(Consulta("select PEV_QTDE_PESSOAS from TB_PEDIDO_VENDA where PEV_ID = 50"), "4|");
    EXPECT_EQ(messages.LogLines().back(), retorno);
}

}  // namespace
}  // namespace sc
