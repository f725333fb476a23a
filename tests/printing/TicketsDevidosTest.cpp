// What the server owes the kitchen survives the process: the file of its own comes back as it was
// left, belongs to one database, and a new print thread prints what it says first, with no new item.
#include <gtest/gtest.h>

#include <fstream>

#include "CupsApoio.h"
#include "PrintDb.h"
#include "core/Log.h"
#include "orders/FilaImpressao.h"
#include "orders/TDM.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"
#include "support/CapturedMessages.h"

namespace sc {
namespace {

using namespace std::chrono_literals;

class TicketsDevidosTest : public ::testing::Test {
protected:
    TicketsDevidosTest() {
        env.StoreShippedTemplate(1, "setor-item");
        env.StoreShippedTemplate(2, "setor-agrupado");
    }
    void TearDown() override { TicketsDevidos::Instance().Fechar(); }
    std::filesystem::path Arquivo() const { return env.ExeDir() / TicketsDevidos::kArquivo; }
    void Pedido(int pedido, int produto) {
        env.Exec("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS) values (" +
                 std::to_string(pedido) + ", 1, 2, 'A')");
        env.Exec(
            "insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
            "PEVI_PRODUTO, "
            "PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_IMPRESSO) select "
            "1, " +
            std::to_string(pedido) +
            ", 1, PRD_ID, 1, PRD_PRECO_VENDA, PRD_PRECO_VENDA, PRD_PRECO_VENDA, 'N' from "
            "TB_PRODUTO where PRD_ID = " +
            std::to_string(produto));
    }
    std::string Impresso(int pedido) {
        auto con = env.Db().Connect();
        auto row = con.QueryOne("select PEVI_IMPRESSO from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :p",
                                {{"p", pedido}});
        return row ? (*row)[0].AsString() : "?";
    }

    test::CapturedMessages messages;
    testing::PrintDb env;
};

TEST_F(TicketsDevidosTest, TheRecordComesBackAsTheLastRunLeftItForItsOwnDatabaseOnly) {
    auto& devidos = TicketsDevidos::Instance();
    devidos.Abrir(Arquivo(), "banco-a");
    devidos.Entregue(7);
    devidos.Entregue(8);
    const auto chave = devidos.Enviando({.empresa = 1,
                                         .pedido = 7,
                                         .setor = 2,
                                         .sequencia = 1,
                                         .itens = {1, 3},
                                         .agrupado = true,
                                         .impressora = "Bar",
                                         .titulo = "Pedido por setor 7/2"});
    devidos.Aceito(chave, 412);
    devidos.Enviando({.empresa = 1,
                      .pedido = 8,
                      .setor = 1,
                      .sequencia = 1,
                      .itens = {2},
                      .impressora = "Cozinha",
                      .titulo = "Pedido por item 8/2"});
    devidos.Quitado(8);  // a job of it is still on its way
    devidos.Iniciado(9);

    devidos.Abrir(Arquivo(), "banco-a");
    const auto pedidos = devidos.Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_TRUE(pedidos.count(7) && pedidos.count(8));
    const auto trabalhos = devidos.Trabalhos();
    ASSERT_EQ(trabalhos.size(), 2u);
    EXPECT_EQ(trabalhos[0].id, 412);
    EXPECT_EQ(trabalhos[0].itens, (std::vector<int>{1, 3}));
    EXPECT_TRUE(trabalhos[0].agrupado);
    EXPECT_EQ(trabalhos[0].impressora, "Bar");
    EXPECT_EQ(trabalhos[0].titulo, "Pedido por setor 7/2");
    EXPECT_EQ(trabalhos[1].id, 0);
    EXPECT_FALSE(trabalhos[1].agrupado);

    devidos.Terminado(trabalhos[1].chave);
    devidos.Quitado(8);
    devidos.Abrir(Arquivo(), "banco-a");
    EXPECT_EQ(devidos.Pedidos().size(), 1u);

    devidos.Abrir(Arquivo(), "banco-b");
    EXPECT_TRUE(devidos.Pedidos().empty());
    EXPECT_TRUE(devidos.Trabalhos().empty());
}

// Owed when the last run stopped: printed by the new print thread at once. Owed since long ago, or
// never handed to the print thread (another program's items): not printed.
TEST_F(TicketsDevidosTest, ANewPrintThreadPrintsWhatTheLastRunOwedAndOnlyThat) {
    Pedido(101, 1);  // kitchen, owed
    Pedido(102, 3);  // bar, owed
    Pedido(103, 1);  // owed since the lunch
    Pedido(104, 1);  // never handed over
    auto& devidos = TicketsDevidos::Instance();
    devidos.AbrirDoServidor();
    devidos.Entregue(101);  // writes the file's header for this database
    devidos.Fechar();
    {
        const auto agora = TicketsDevidos::Agora();
        std::ofstream f(Arquivo(), std::ios::app);
        f << "pedido\t102\t" << agora - 600 << '\t' << agora - 600 << "\t0\n";
        f << "pedido\t103\t" << agora - 3 * 3600 << '\t' << agora - 3 * 3600 << "\t0\n";
    }

    TDM dm;
    FilaImpressao fila([&](int pedido) { dm.ImprimirItensPedido(pedido); });
    ASSERT_TRUE(testing::Esperar([&] { return Impresso(101) == "S" && Impresso(102) == "S"; }, 30s))
        << ::testing::PrintToString(messages.LogLines());
    ASSERT_TRUE(testing::Esperar([&] { return fila.Ociosa(); }));
    EXPECT_EQ(Impresso(103), "N");
    EXPECT_EQ(Impresso(104), "N");
    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // Oldest debt first.
    EXPECT_EQ(jobs[0].title, "Pedido por setor 102/2");
    EXPECT_EQ(jobs[1].title, "Pedido por item 101/1");
    const auto linhas = messages.LogLines();
    EXPECT_NE(
        std::find_if(linhas.begin(), linhas.end(),
                     [](const auto& l) { return l.rfind("Pedido 103: tickets devidos desde as ", 0) == 0; }),
        linhas.end());
    // Nothing is owed any more.
    TicketsDevidos::Instance().AbrirDoServidor();
    EXPECT_TRUE(TicketsDevidos::Instance().Pedidos().empty());
}

}  // namespace
}  // namespace sc
