#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "support/EventServer.h"
#include "support/HttpClient.h"
#include "support/TestDatabase.h"

// Tests name only the item fields that matter to them; GCC 12 warns about every designated
// initializer that leaves a defaulted member out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace sc::test {

// The waiter apps' server on a free local port, answering from a fresh sample database.
class ServidorDeEventos {
public:
    ServidorDeEventos() : db_(TestDatabase::Options{.schema = true, .sample = true}) {
        db_.UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_empresa = "1";
            s.ORDEM = "A";
            s.LIMITECREDITO = "N";
        });
    }

    HttpReply Get(const std::string& target) { return server_.Get(target); }
    int Port() const { return server_.Port(); }
    TestDatabase& Db() { return db_; }

private:
    TestDatabase db_;
    EventServer server_;
};

// The raw JSON values of one key, in reply order: numbers and null as written, texts without quotes.
inline std::vector<std::string> Valores(const std::string& corpo, const std::string& chave) {
    std::vector<std::string> valores;
    const std::regex campo("\"" + chave + "\": (\"((?:[^\"\\\\]|\\\\.)*)\"|[^,}]+)");
    for (std::sregex_iterator it(corpo.begin(), corpo.end(), campo), fim; it != fim; ++it)
        valores.push_back((*it)[2].matched ? (*it)[2].str() : (*it)[1].str());
    return valores;
}

inline std::string Juntos(const std::vector<std::string>& valores) {
    std::string s;
    for (const auto& v : valores) s += (s.empty() ? "" : ",") + v;
    return s;
}

// The events of order items, the kitchen and the bill request over real HTTP, on the sample database
// (tables "11" to "15" are ids 1 to 5; products 1 X-Burguer and 4 Feijão Tropeiro in sector 1, 2 and
// 3 in sector 2; complements 1 Bacon "A" and 3 Sem cebola "R"; sellers "ana" without sector and "beto"
// in sector 1). Each test starts without orders and with the ticket boxes empty.
class EventosFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        database_ = std::make_unique<TestDatabase>(TestDatabase::Options{.sample = true});
        server_ = std::make_unique<EventServer>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        database_.reset();
    }

    void SetUp() override {
        LogSink::Instance().SetEchoToStderr(false);
        database_->UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_empresa = "1";
            s.edt_obs.clear();
            s.edt_relatorio.clear();
            s.edt_impressora.clear();
            s.CANCELASETOR = "S";
            s.UNIDADEPRINCIPAL = "N";
        });
        con_ = std::make_unique<db::Connection>(database_->Connect());
        con_->RunScript(
            "DELETE FROM TB_PEDIDO_VENDA_FIN;\n"
            "DELETE FROM TB_PEDIDO_VENDA_ITEM_COMP;\n"
            "DELETE FROM TB_PEDIDO_VENDA_ITEM;\n"
            "DELETE FROM TB_PEDIDO_VENDA;\n"
            "UPDATE TB_SEQUENCIAL SET SEQ_SEQUENCIAL = 100 WHERE SEQ_TABELA = 'TB_PEDIDO_VENDA';\n"
            "COMMIT;\n");
        LogSink::Instance().Clear();
    }
    void TearDown() override { con_.reset(); }

    void Sql(const std::string& statement, const db::Params& params = {}) {
        con_->Execute(statement, params);
    }

    // An order of company 1, open unless `colunas` names another PEV_STATUS.
    void Pedido(int id, const std::string& colunas = "", const std::string& valores = "") {
        Sql("INSERT INTO TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA" + (colunas.empty() ? "" : ", " + colunas) +
            ") VALUES (" + std::to_string(id) + ", 1" + (valores.empty() ? "" : ", " + valores) + ")");
        Sql("UPDATE TB_PEDIDO_VENDA SET PEV_STATUS = 'A' WHERE PEV_ID = :id AND PEV_STATUS IS NULL",
            {{"id", id}});
    }

    struct ItemArgs {
        int produto = 1;
        double total = 10;
        std::string obs;
        std::string preparo = "A";  // "" for none
        std::string lancamento = "2024-01-01 12:00:00";
        std::string modo;  // preparation mode id, "" for none
    };
    void Item(int pedido, int sequencia, const ItemArgs& a) {
        Sql("INSERT INTO TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
            "PEVI_PRODUTO, "
            "PEVI_DESCRICAO, PEVI_QUANTIDADE, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_OBSERVACAO, "
            "PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO, PEVI_MODO_PREPARO) "
            "VALUES (1, :pedido, :seq, :produto, (SELECT PRD_DESCRICAO FROM TB_PRODUTO WHERE PRD_ID = "
            ":produto), "
            "1, :total, :total, :obs, :preparo, :lancamento, :modo)",
            {{"pedido", pedido},
             {"seq", sequencia},
             {"produto", a.produto},
             {"total", a.total},
             {"obs", a.obs.empty() ? db::Value() : db::Value(a.obs)},
             {"preparo", a.preparo.empty() ? db::Value() : db::Value(a.preparo)},
             {"lancamento", a.lancamento},
             {"modo", a.modo.empty() ? db::Value() : db::Value(std::stoi(a.modo))}});
    }
    void Item(int pedido, int sequencia) { Item(pedido, sequencia, ItemArgs{}); }
    void Complemento(int pedido, int item, int complemento) {
        Sql("INSERT INTO TB_PEDIDO_VENDA_ITEM_COMP (PEVC_EMPRESA, PEVC_PEDIDO_VENDA, PEVC_ITEM, "
            "PEVC_COMPLEMENTO, "
            "PEVC_TIPO, PEVC_VALOR) SELECT 1, :pedido, :item, COM_ID, COM_TIPO, COM_VALOR FROM "
            "TB_COMPLEMENTO "
            "WHERE COM_ID = :com",
            {{"pedido", pedido}, {"item", item}, {"com", complemento}});
    }

    db::Row Ordem(int id) {
        return *con_->QueryOne("SELECT * FROM TB_PEDIDO_VENDA WHERE PEV_ID = :id", {{"id", id}});
    }
    db::Value Coluna(int pedido, const std::string& coluna) { return Ordem(pedido)[coluna]; }
    // "number:product" of an order's items by number.
    std::vector<std::string> Itens(int pedido) {
        std::vector<std::string> out;
        for (const auto& r :
             con_->Query("SELECT PEVI_SEQUENCIA, PEVI_PRODUTO FROM TB_PEDIDO_VENDA_ITEM WHERE "
                         "PEVI_PEDIDO_VENDA = :id ORDER BY 1",
                         {{"id", pedido}}))
            out.push_back(r[0].AsString() + ":" + r[1].AsString());
        return out;
    }
    // "item:complement" of an order's complement rows.
    std::vector<std::string> Complementos(int pedido) {
        std::vector<std::string> out;
        for (const auto& r :
             con_->Query("SELECT PEVC_ITEM, PEVC_COMPLEMENTO FROM TB_PEDIDO_VENDA_ITEM_COMP WHERE "
                         "PEVC_PEDIDO_VENDA = :id ORDER BY 1, 2",
                         {{"id", pedido}}))
            out.push_back(r[0].AsString() + ":" + r[1].AsString());
        return out;
    }
    std::string Nota(int pedido, int sequencia) {
        const auto r = con_->QueryOne(
            "SELECT PEVI_OBSERVACAO FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = :p AND "
            "PEVI_SEQUENCIA = :s",
            {{"p", pedido}, {"s", sequencia}});
        return r ? (*r)[0].AsString() : "<no item>";
    }
    std::int64_t Contar(const std::string& sql) { return con_->QueryOne(sql)->Values()[0].AsInt(); }

    // Every row of the order tables, as text: what "nothing changed" compares.
    std::string Estado() {
        std::string out;
        for (const char* sql :
             {"SELECT * FROM TB_PEDIDO_VENDA ORDER BY PEV_ID",
              "SELECT * FROM TB_PEDIDO_VENDA_ITEM ORDER BY PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA",
              "SELECT * FROM TB_PEDIDO_VENDA_ITEM_COMP ORDER BY PEVC_ID",
              "SELECT * FROM TB_PEDIDO_VENDA_FIN ORDER BY PEVF_ID",
              "SELECT * FROM TB_SEQUENCIAL ORDER BY SEQ_TABELA"}) {
            for (const auto& row : con_->Query(sql)) {
                for (const auto& v : row.Values()) out += (v.IsNull() ? "null" : v.AsString()) + "|";
                out += "\n";
            }
            out += "--\n";
        }
        return out;
    }

    // Percent-encodes a query value, so blanks, quotes and accents reach the server as sent.
    static std::string Url(const std::string& text) { return UrlEncode(text); }

    HttpReply Get(const std::string& target) { return server_->Get(target); }
    // The retorno of a reply that must be a 200 retorno object.
    std::string Retorno(const std::string& target) {
        const HttpReply r = Get(target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.body));
        EXPECT_TRUE(doc.isObject()) << target << ": " << r.body;
        return doc.object()["retorno"].toString().toStdString();
    }
    static QJsonArray Linhas(const HttpReply& r) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array();
    }
    static std::vector<std::string> Log() { return LogSink::Instance().Lines(); }

    static std::unique_ptr<TestDatabase> database_;
    static std::unique_ptr<EventServer> server_;
    std::unique_ptr<db::Connection> con_;
};

inline std::unique_ptr<TestDatabase> EventosFixture::database_;
inline std::unique_ptr<EventServer> EventosFixture::server_;

}  // namespace sc::test
