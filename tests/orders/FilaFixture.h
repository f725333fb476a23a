#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Dados.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "db/Pool.h"
#include "orders/FilaItens.h"
#include "support/CapturedMessages.h"
#include "support/EventServer.h"
#include "support/TestDatabase.h"

namespace sc::test {

// The application object the queue's timer and the tickets need; one for the whole test program.
inline void GarantirAplicacao() {
    static int argc = 1;
    static char nome[] = "test_orders";
    static char* argv[] = {nome, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Runs the event loop until `pronto` holds; false when it still does not after a generous guard.
inline bool Esperar(const std::function<bool()>& pronto,
                    std::chrono::seconds guarda = std::chrono::seconds(60)) {
    const auto limite = std::chrono::steady_clock::now() + guarda;
    while (!pronto()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The sample database with the server's queue table, the event table on a loopback port, and the sample's
// table settings (service charge "P" 10). Each test starts without orders and with an empty queue.
class FilaFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GarantirAplicacao();
        database_ = std::make_unique<TestDatabase>(TestDatabase::Options{.sample = true});
        {
            CapturedMessages caixas;  // the queue table's creation box
            TDados dados;
            dados.AbrirConexao(database_->Params());
        }
        server_ = std::make_unique<EventServer>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        db::Pool::Instance().Clear();
        database_.reset();
    }

    void SetUp() override {
        LogSink::Instance().SetEchoToStderr(false);
        database_->UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_empresa = "1";
            s.UNIDADEPRINCIPAL = "N";
        });
        Sql("delete from TB_PEDIDO_VENDA_ITEM_COMP");
        Sql("delete from TB_PEDIDO_VENDA_ITEM");
        Sql("delete from TB_PEDIDO_VENDA");
        Sql("delete from TB_FILA_SERVIDOR_KZ");
        Sql("update TB_SEQUENCIAL set SEQ_SEQUENCIAL = 0 where SEQ_TABELA = 'TB_PEDIDO_VENDA'");
        LogSink::Instance().Clear();
    }
    void TearDown() override {
        fila_.reset();
        LogSink::Instance().SetEchoToStderr(true);
    }

    static void Sql(const std::string& statement) { database_->Run(statement + ";\nCOMMIT;\n"); }
    static db::ResultSet Query(const std::string& sql, const db::Params& params = {}) {
        auto con = database_->Connect();
        return con.Query(sql, params);
    }
    static std::string Um(const std::string& sql, const db::Params& params = {}) {
        const auto rows = Query(sql, params);
        return rows.Empty() ? std::string("<nenhuma>") : rows.First()[0].AsString();
    }
    static int Contar(const std::string& sql, const db::Params& params = {}) {
        return static_cast<int>(Query(sql, params).First()[0].AsInt());
    }

    static HttpReply Get(const std::string& target) { return server_->Get(target); }

    // The queue as the main window has it, with tickets recorded instead of printed.
    FilaItens& Fila() {
        if (!fila_) {
            fila_ = std::make_unique<FilaItens>();
            fila_->SetImprimir([this](int pedido) {
                std::lock_guard lock(mutex_);
                impressos_.push_back(pedido);
            });
        }
        return *fila_;
    }

    // Starts the queue when it is not running yet and waits until no row is waiting and no poll is under way.
    bool Drenar() {
        FilaItens& fila = Fila();
        return Esperar([&] {
            return !fila.PollEmCurso() &&
                   Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'") == 0;
        });
    }

    std::vector<int> Impressos() {
        std::lock_guard lock(mutex_);
        return impressos_;
    }

    static std::vector<std::string> Log() { return LogSink::Instance().Lines(); }
    static int LinhasDoLog(const std::string& line) {
        int n = 0;
        for (const auto& l : Log()) n += l == line;
        return n;
    }

    static std::unique_ptr<TestDatabase> database_;
    static std::unique_ptr<EventServer> server_;
    std::unique_ptr<FilaItens> fila_;
    std::mutex mutex_;
    std::vector<int> impressos_;
};

inline std::unique_ptr<TestDatabase> FilaFixture::database_;
inline std::unique_ptr<EventServer> FilaFixture::server_;

}  // namespace sc::test
