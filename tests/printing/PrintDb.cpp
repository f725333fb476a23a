/*
 * Sets up and tears down the world a printing test needs, and offers SQL helpers on top of it. The
 * constructor builds a sample test database and points the settings at it with company "1", empty
 * report, note and printer fields and CANCELASETOR "S". It then makes a temporary executable
 * folder, installs three fake printers, opens the shared Dados connection and loads company 1 into
 * TGlobal. The destructor closes, clears and removes these again. The helpers store report
 * templates in RELATORIOARQUIVO, insert orders and unprinted items, and read back an item's
 * PEVI_IMPRESSO, each through a connection of its own taken from the test database.
 */
#include "PrintDb.h"

#include <QTemporaryDir>

#include "PrintSupport.h"
#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Pool.h"
#include "orders/LivroTickets.h"

namespace sc::testing {

std::string ShippedTemplate(const std::string& name) {
    return ReadFile((std::filesystem::path(SC_TEMPLATES_DIR) / (name + ".xml")).string());
}

PrintDb::PrintDb() {
    // Called again in the destructor, so each fixture both starts and ends with this call.
    EsquecerImpressoesPendentes();
    test::TestDatabase::Options options;
    options.sample = true;
    db_ = std::make_unique<test::TestDatabase>(options);
    db_->UseInSettings();
    SettingsStore::Instance().Update([](Settings& s) {
        s.edt_empresa = "1";
        s.edt_relatorio = "";
        s.edt_obs = "";
        s.edt_impressora = "";
        s.CANCELASETOR = "S";
    });
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable char array, not a
    // string literal.
    char tmpl[] = "/tmp/sc-print-XXXXXX";
    exeDir_ = mkdtemp(tmpl);
    SetExecutableDirForTests(exeDir_);
    // "Caixa" is both one of the three queues and the default printer.
    printers_ = std::make_shared<FakePrinters>(std::vector<std::string>{"Cozinha", "Bar", "Caixa"}, "Caixa");
    SetPrinterSystem(printers_);
    Dados().AbrirConexao(db_->Params());
    // Last step, once the shared connection is open; company and user are both 1.
    ReloadCompany();
}

PrintDb::~PrintDb() {
    EsquecerImpressoesPendentes();
    Dados().Fechar();
    // The pool is cleared only after the shared connection is closed.
    db::Pool::Instance().Clear();
    SetPrinterSystem(nullptr);
    SetExecutableDirForTests({});
    // The error_code overload of remove_all does not throw, so a folder that cannot be removed
    // does not raise an exception out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(exeDir_, ec);
}

void PrintDb::StoreTemplate(int code, const std::string& xml) {
    auto con = db_->Connect();
    // Works as an upsert: the update reports how many rows matched, and only when it is 0 is a row
    // inserted. For example, StoreTemplate(7, a) then StoreTemplate(7, b) leaves one row named
    // "Teste 7" holding b.
    const auto n = con.Execute("update RELATORIOARQUIVO set ARQUIVO = :a where CDARQUIVO = :c",
                               {{"a", db::Bytes{xml}}, {"c", std::to_string(code)}});
    if (n == 0)
        con.Execute(
            "insert into RELATORIOARQUIVO (CDARQUIVO, NOME, ARQUIVO) values (:c, :n, :a)",
            {{"c", std::to_string(code)}, {"n", "Teste " + std::to_string(code)}, {"a", db::Bytes{xml}}});
}

void PrintDb::StoreShippedTemplate(int code, const std::string& name) {
    StoreTemplate(code, ShippedTemplate(name));
}

void PrintDb::Exec(const std::string& sql) {
    db_->Connect().Execute(sql);
}

void PrintDb::ReloadCompany() {
    TGlobal::GetInstance().CarregarParametrosSistema(1, 1);
}

void PrintDb::PedidoAberto(int pedido, const std::vector<std::pair<int, int>>& itens) {
    // The order is built into the SQL text as company 1, table 2, status 'A' (open); a repeated
    // order id is left for the database to reject.
    Exec("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS) values (" +
         std::to_string(pedido) + ", 1, 2, 'A')");
    for (const auto& [seq, produto] : itens) ItemNaoImpresso(pedido, seq, produto);
}

void PrintDb::ItemNaoImpresso(int pedido, int seq, int produto) {
    // Insert-select takes the price from TB_PRODUTO for unit, subtotal and total, with quantity 1
    // and PEVI_IMPRESSO 'N'. If the product id does not exist, the select returns no row and
    // nothing is inserted, without an error.
    Exec("insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO, "
         "PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_IMPRESSO, "
         "PEVI_DT_LANCAMENTO) select 1, " +
         std::to_string(pedido) + ", " + std::to_string(seq) +
         ", PRD_ID, 1, PRD_PRECO_VENDA, PRD_PRECO_VENDA, PRD_PRECO_VENDA, 'N', current_timestamp from "
         "TB_PRODUTO where PRD_ID = " +
         std::to_string(produto));
}

std::string PrintDb::Impresso(int pedido, int seq) {
    auto con = db_->Connect();
    auto row = con.QueryOne(
        "select PEVI_IMPRESSO from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :p and PEVI_SEQUENCIA = :s",
        {{"p", pedido}, {"s", seq}});
    // QueryOne gives an empty result when no item matches; that case reads as "?", which no real
    // flag value can be mistaken for.
    return row ? (*row)[0].AsString() : "?";
}

}  // namespace sc::testing
