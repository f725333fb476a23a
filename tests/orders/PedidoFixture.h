/*
 * Makes one test database per suite. Before each test it points the settings at that database with
 * company "1", empties the order and catalogue tables, reloads the catalogue and clears the log.
 * Helpers then open orders and insert items through TDM, read back order, item and complement
 * rows, and compare column values. SetUp must run before any helper, since it creates the
 * connection they all use. TearDown drops only that connection; the database lives until the suite
 * ends.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "db/Pool.h"
#include "orders/TDM.h"
#include "support/TestDatabase.h"

// Tests name only the item fields that matter to them; GCC 12 warns about every designated
// initializer that leaves a defaulted member out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace sc::test {

// A fresh database for each suite; every test starts from the same small catalogue:
// tables "5" and "7", a burger (10) with complements bacon (1, adds 3.00), no onion (2, removes),
// an inactive one (3), a soda (11, no weights) with its own complement egg (4), a beer (12) also sold
// in boxes of 12 ("CX"), order defaults with operation type 5 and final consumer 900, and no service
// charge unless a test sets one.
class PedidoFixture : public ::testing::Test {
protected:
    // Shared by every test of the suite and every fixture class derived from it.
    static void SetUpTestSuite() { database_ = std::make_unique<TestDatabase>(); }
    static void TearDownTestSuite() { database_.reset(); }

    void SetUp() override {
        // Log lines are only collected, not echoed, so tests read them through Log().
        LogSink::Instance().SetEchoToStderr(false);
        database_->UseInSettings();
        // Company "1" matches MSA_EMPRESA, PVC_EMPRESA and the other empresa columns seeded below.
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_empresa = "1";
            s.UNIDADEPRINCIPAL = "N";
        });
        con_ = std::make_unique<db::Connection>(database_->Connect());
        // Order tables empty from item complements up to orders, and catalogue links before
        // complements and products. Each table goes before the one its rows refer to.
        Run(R"(
            delete from TB_PEDIDO_VENDA_ITEM_COMP;
            delete from TB_PEDIDO_VENDA_ITEM;
            delete from TB_PEDIDO_VENDA;
            delete from TB_SEQUENCIAL;
            delete from TB_MESA_CONF;
            delete from TB_PEDIDO_VENDA_CONFIG;
            delete from TB_NATUREZA_OPERACAO;
            delete from TB_MESA;
            delete from TB_PROD_COMPLEMENTO;
            delete from TB_COMPLEMENTO;
            delete from TB_PRODUTO_UNIDADE;
            delete from TB_PRODUTO;
            insert into TB_MESA (MSA_ID, MSA_EMPRESA, MSA_CODIGO, MSA_STATUS) values (51, 1, '5', 'A');
            insert into TB_MESA (MSA_ID, MSA_EMPRESA, MSA_CODIGO, MSA_STATUS) values (71, 1, '7', 'A');
            insert into TB_NATUREZA_OPERACAO (NOP_ID, NOP_DESCRICAO, NOP_GERA_FINANCEIRO) values (5, 'VENDA', 'S');
            insert into TB_PEDIDO_VENDA_CONFIG (PVC_EMPRESA, PVC_NAT_OP_PDV, PVC_CONSUMIDOR_FINAL) values (1, 5, 900);
            insert into TB_MESA_CONF (MSC_EMPRESA, MSC_TX_FINALIZAR, MSC_TIPO_ATENDIMENTO, MSC_VALOR_ATENDIMENTO)
              values (1, 'S', 'P', 10);
            insert into TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_CODIGO, PRD_DESCRICAO, PRD_UN_VENDA, PRD_PRECO_VENDA,
              PRD_APLICA_DESCONTO, PRD_PESO_LIQUIDO, PRD_PESO_BRUTO) values (10, 1, '10', 'X-BURGER', 'UN', 20, 'S', 0.25, 0.3);
            insert into TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_CODIGO, PRD_DESCRICAO, PRD_UN_VENDA, PRD_PRECO_VENDA,
              PRD_APLICA_DESCONTO) values (11, 1, '11', 'REFRIGERANTE', 'UN', 6, 'N');
            insert into TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_CODIGO, PRD_DESCRICAO, PRD_UN_VENDA, PRD_PRECO_VENDA,
              PRD_APLICA_DESCONTO, PRD_PESO_LIQUIDO, PRD_PESO_BRUTO) values (12, 1, '12', 'CERVEJA', 'UN', 8, 'N', 0.35, 0.6);
            insert into TB_PRODUTO_UNIDADE (PRDU_EMPRESA, PRDU_PRODUTO, PRDU_UNIDADE, PRDU_UTILIZAR_VENDA,
              PRDU_QUANTIDADE, PRDU_FATOR_CONVERSAO, PRDU_PRECO_VENDA) values (1, 12, 'CX', 'S', 12, 'M', 90);
            insert into TB_COMPLEMENTO (COM_ID, COM_EMPRESA, COM_DESCRICAO, COM_STATUS, COM_VALOR, COM_TIPO)
              values (1, 1, 'BACON', 'A', 3, 'A');
            insert into TB_COMPLEMENTO (COM_ID, COM_EMPRESA, COM_DESCRICAO, COM_STATUS, COM_VALOR, COM_TIPO)
              values (2, 1, 'SEM CEBOLA', 'A', null, 'R');
            insert into TB_COMPLEMENTO (COM_ID, COM_EMPRESA, COM_DESCRICAO, COM_STATUS, COM_VALOR, COM_TIPO)
              values (3, 1, 'CHEDDAR', 'I', 2, 'A');
            insert into TB_COMPLEMENTO (COM_ID, COM_EMPRESA, COM_DESCRICAO, COM_STATUS, COM_VALOR, COM_TIPO)
              values (4, 1, 'OVO', 'A', 1.5, 'A');
            insert into TB_PROD_COMPLEMENTO (PCO_EMPRESA, PCO_PRODUTO, PCO_COMPLEMENTO) values (1, 10, 1);
            insert into TB_PROD_COMPLEMENTO (PCO_EMPRESA, PCO_PRODUTO, PCO_COMPLEMENTO) values (1, 10, 2);
            insert into TB_PROD_COMPLEMENTO (PCO_EMPRESA, PCO_PRODUTO, PCO_COMPLEMENTO) values (1, 10, 3);
            insert into TB_PROD_COMPLEMENTO (PCO_EMPRESA, PCO_PRODUTO, PCO_COMPLEMENTO) values (1, 11, 4);
        )");
        // Drops whatever setup logged, so Log() holds only the test's own lines.
        LogSink::Instance().Clear();
    }

    // Each test gets a new connection in SetUp, so this one is released here.
    void TearDown() override { con_.reset(); }

    void Run(const std::string& script) { con_->RunScript(script); }

    // The service charge of the first table-settings row.
    void ServiceCharge(const std::string& finalizar, const std::string& tipo, const db::Value& valor) {
        // There is no where clause, so every row of TB_MESA_CONF changes. An empty string is
        // written as NULL: ServiceCharge("", "P", 7.77) leaves MSC_TX_FINALIZAR NULL.
        con_->Execute(
            "update TB_MESA_CONF set MSC_TX_FINALIZAR = :f, MSC_TIPO_ATENDIMENTO = :t, MSC_VALOR_ATENDIMENTO "
            "= :v",
            {{"f", finalizar.empty() ? db::Value() : db::Value(finalizar)},
             {"t", tipo.empty() ? db::Value() : db::Value(tipo)},
             {"v", valor}});
    }

    // By default the comanda has no table, is opened by user "77", has total 0 and quantity 1, and
    // has no customer.
    std::string Abrir(const std::string& comanda, const std::string& mesa = "",
                      const std::string& usuario = "77", double total = 0, double quantidade = 1,
                      const std::string& cliente = "") {
        // "-1": not opened, as the tests compare it.
        const auto aberto = TDM().AbreComanda(comanda, mesa, usuario, total, quantidade, cliente);
        return aberto ? aberto->Texto() : "-1";
    }

    // Defaults describe one burger (product "10") at total 20, with no complements, to print
    // ("S"), sold by user "77".
    struct ItemArgs {
        std::string produto = "10";
        double quantidade = 1;
        double total = 20;
        double vl_add = 0;
        double vl_ret = 0;
        std::string complementos;
        std::string print = "S";
        std::string unidade;
        std::string obs;
        std::string modo;
        std::string usuario = "77";
    };
    // pedido, produto and usuario must parse with std::stoll, which throws otherwise. An empty
    // usuario sends no vendedor. Every item goes under comanda "C1".
    void Inserir(const std::string& pedido, const ItemArgs& a) {
        TDM().InseriItem({.pedido = orders::IdPedido(std::stoll(pedido)),
                          .produto = orders::IdProduto(std::stoll(a.produto)),
                          .obs = a.obs,
                          .complementos = a.complementos,
                          .modo = a.modo,
                          .vendedor = a.usuario.empty()
                                          ? std::nullopt
                                          : std::optional(orders::IdVendedor(std::stoll(a.usuario))),
                          .comanda = "C1",
                          .quantidade = a.quantidade,
                          .total = a.total,
                          .vlAdd = a.vl_add,
                          .vlRet = a.vl_ret,
                          .print = a.print,
                          .unidade = a.unidade});
    }

    std::optional<db::Row> Pedido(const std::string& id) {
        return con_->QueryOne("select * from TB_PEDIDO_VENDA where PEV_ID = :id", {{"id", id}});
    }
    // Ordered by PEVI_SEQUENCIA, so index 0 is the lowest item number.
    db::ResultSet Itens(const std::string& id) {
        return con_->Query(
            "select * from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :id order by PEVI_SEQUENCIA",
            {{"id", id}});
    }
    // Sorted by item, then by complement id, so tests can index the rows in a fixed order.
    db::ResultSet Complementos(const std::string& id) {
        return con_->Query(
            "select * from TB_PEDIDO_VENDA_ITEM_COMP where PEVC_PEDIDO_VENDA = :id order by PEVC_ITEM, "
            "PEVC_COMPLEMENTO",
            {{"id", id}});
    }
    // Reads column 0 of the single row; the query must return a row.
    std::int64_t Contar(const std::string& sql) { return con_->QueryOne(sql)->Values()[0].AsInt(); }

    static std::vector<std::string> Log() { return LogSink::Instance().Lines(); }

    // Column values compared as the back office reads them: numbers to within rounding noise.
    static ::testing::AssertionResult Igual(const db::Value& actual, const db::Value& expected) {
        // Numbers are the values held as double or int64; anything else compares as text.
        const auto numero = [](const db::Value& v) {
            return std::holds_alternative<double>(v.Raw()) || std::holds_alternative<std::int64_t>(v.Raw());
        };
        // Two NULLs match, but a NULL against any value fails.
        if (actual.IsNull() && expected.IsNull()) return ::testing::AssertionSuccess();
        if (!actual.IsNull() && !expected.IsNull()) {
            // Two numbers match within 1e-9, so int64 23 equals double 23.0. If either side is not
            // a number, both are compared by AsString.
            if (numero(actual) && numero(expected) ? std::abs(actual.AsDouble() - expected.AsDouble()) < 1e-9
                                                   : actual.AsString() == expected.AsString())
                return ::testing::AssertionSuccess();
        }
        // The message quotes both sides as text, or shows NULL.
        return ::testing::AssertionFailure()
               << "got " << (actual.IsNull() ? "NULL" : "'" + actual.AsString() + "'") << ", expected "
               << (expected.IsNull() ? "NULL" : "'" + expected.AsString() + "'");
    }

    static std::unique_ptr<TestDatabase> database_;
    std::unique_ptr<db::Connection> con_;
};

// The inline definition lets the header be included by several test files without defining
// database_ twice.
inline std::unique_ptr<TestDatabase> PedidoFixture::database_;

}  // namespace sc::test
