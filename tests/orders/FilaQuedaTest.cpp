#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "core/Dados.h"
#include "db/Pool.h"
#include "support/CapturedMessages.h"
#include "support/TestDatabase.h"

namespace sc::test {
namespace {

// The queue driver as a child process; its standard output is read line by line.
class Filho {
public:
    explicit Filho(const db::ConnectionParams& p) {
        int tubo[2];
        if (pipe(tubo) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(tubo[1], STDOUT_FILENO);
            close(tubo[0]);
            close(tubo[1]);
            execl(SC_FILA_DRIVER, SC_FILA_DRIVER, p.database.c_str(), p.user.c_str(), p.password.c_str(),
                  p.host.c_str(), p.port.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        saida_ = fdopen(tubo[0], "r");
    }
    ~Filho() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Esperar();
        }
        if (saida_) fclose(saida_);
    }

    // The next line, or false at the end of the output.
    bool Linha(std::string& linha) {
        char buffer[128];
        if (!fgets(buffer, sizeof buffer, saida_)) return false;
        linha = buffer;
        if (!linha.empty() && linha.back() == '\n') linha.pop_back();
        return true;
    }
    void Matar() { kill(pid_, SIGKILL); }
    int Esperar() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* saida_ = nullptr;
};

// A server killed (SIGKILL) in the middle of draining 500 queued rows and started again: every row ends
// with exactly one item in its order, or set aside as "E" with none, and no order stays without items.
TEST(FilaQueda, KilledInTheMiddleOfADrainNothingLostNothingDoubled) {
    TestDatabase database(TestDatabase::Options{.sample = true});
    {
        CapturedMessages caixas;
        TDados dados;
        dados.AbrirConexao(database.Params());
        auto con = database.Connect();
        auto tx = con.Begin();
        for (int i = 0; i < 500; ++i) {
            // Every 50th row names no product: refused as sent.
            const int produto = i % 50 == 49 ? 999 : 1 + i % 2;
            con.Execute(
                "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, OBS, COMPLEMENTOS, "
                "USUARIO, "
                "PRINT, IMPRESSO) values (:c, :p, 1, :v, :o, :k, 'ana', 'S', 'N')",
                {{"c", "K" + std::to_string(i % 20)},
                 {"p", produto},
                 {"v", i % 3 == 0 ? 0.0 : 7.5},
                 {"o", "fila-" + std::to_string(i)},
                 {"k", produto == 1 ? db::Value("1,2") : db::Value()}});
        }
        tx.Commit();
    }
    // The embedded engine opens a database for one process at a time.
    db::Pool::Instance().Clear();

    int antesDaQueda = 0;
    {
        Filho filho(database.Params());
        std::string linha;
        while (antesDaQueda < 120 && filho.Linha(linha)) ++antesDaQueda;
        filho.Matar();
        const int status = filho.Esperar();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    ASSERT_EQ(antesDaQueda, 120);
    {
        auto con = database.Connect();
        const auto estados =
            con.Query("select IMPRESSO, count(*) from TB_FILA_SERVIDOR_KZ group by IMPRESSO");
        std::map<std::string, std::int64_t> porEstado;
        for (const auto& row : estados) porEstado[row[0].AsString()] = row[1].AsInt();
        EXPECT_GE(porEstado["S"] + porEstado["E"], 120);
        EXPECT_GT(porEstado["N"], 0) << "the drain ended before it was killed";
    }
    db::Pool::Instance().Clear();

    {
        Filho filho(database.Params());
        std::string linha;
        while (filho.Linha(linha)) {
        }
        const int status = filho.Esperar();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    auto con = database.Connect();
    EXPECT_EQ(con.QueryOne("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO not in ('S', 'E') or "
                           "IMPRESSO is null")
                  ->Values()[0]
                  .AsInt(),
              0);
    // Each drained row has exactly one item (its note names the row), each refused row none.
    const auto linhas = con.Query(
        "select f.IMPRESSO, f.ID_PRODUTO, (select count(*) from TB_PEDIDO_VENDA_ITEM i where "
        "i.PEVI_OBSERVACAO = f.OBS) "
        "from TB_FILA_SERVIDOR_KZ f");
    ASSERT_EQ(linhas.Size(), 500u);
    int gravadas = 0;
    for (const auto& row : linhas) {
        if (row[0].AsString() == "S") {
            ++gravadas;
            EXPECT_EQ(row[2].AsInt(), 1);
            EXPECT_NE(row[1].AsInt(), 999);
        } else {
            EXPECT_EQ(row[1].AsInt(), 999);
            EXPECT_EQ(row[2].AsInt(), 0);
        }
    }
    EXPECT_EQ(gravadas, 490);
    EXPECT_EQ(con.QueryOne("select count(*) from TB_PEDIDO_VENDA_ITEM")->Values()[0].AsInt(), 490);
    // One order per comanda, none left empty, each with its own totals and complements.
    EXPECT_EQ(con.QueryOne("select count(*) from TB_PEDIDO_VENDA")->Values()[0].AsInt(), 20);
    EXPECT_EQ(con.QueryOne("select count(*) from TB_PEDIDO_VENDA p where not exists (select 1 from "
                           "TB_PEDIDO_VENDA_ITEM i where i.PEVI_PEDIDO_VENDA = p.PEV_ID)")
                  ->Values()[0]
                  .AsInt(),
              0);
    EXPECT_EQ(con.QueryOne("select count(*) from TB_PEDIDO_VENDA p where p.PEV_VALOR_TOTAL <> (select "
                           "sum(i.PEVI_VALOR_TOTAL) "
                           "from TB_PEDIDO_VENDA_ITEM i where i.PEVI_PEDIDO_VENDA = p.PEV_ID)")
                  ->Values()[0]
                  .AsInt(),
              0);
    EXPECT_EQ(
        con.QueryOne(
               "select count(*) from TB_PEDIDO_VENDA_ITEM i where i.PEVI_PRODUTO = 1 and (select count(*) "
               "from TB_PEDIDO_VENDA_ITEM_COMP c where c.PEVC_PEDIDO_VENDA = i.PEVI_PEDIDO_VENDA and "
               "c.PEVC_ITEM = i.PEVI_SEQUENCIA) <> 2")
            ->Values()[0]
            .AsInt(),
        0);
}

}  // namespace
}  // namespace sc::test
