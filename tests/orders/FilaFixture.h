#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Pool.h"
#include "orders/FilaItens.h"
#include "printing/PrinterSystem.h"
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

// Printers that are folders: every job the system accepts is kept as a PDF file with its text.
class ImpressorasDePasta : public PrinterSystem {
public:
    struct Trabalho {
        std::string impressora;
        std::string texto;
    };

    std::vector<std::string> Printers() override { return {"Cozinha", "Bar", "Caixa"}; }
    std::string DefaultPrinter() override { return "Caixa"; }
    void Submit(const PrintJob& job) override {
        std::lock_guard lock(mutex_);
        const QString pdf = pasta_.filePath(QString("job-%1.pdf").arg(++numero_));
        if (!QFile::copy(QString::fromStdString(job.file), pdf))
            throw PrintError("job sem arquivo: " + job.file);
        QProcess texto;
        texto.start("pdftotext", {"-layout", pdf, "-"});
        texto.waitForFinished(30000);
        trabalhos_.push_back({job.printer, texto.readAllStandardOutput().toStdString()});
    }
    std::vector<Trabalho> Trabalhos() {
        std::lock_guard lock(mutex_);
        return trabalhos_;
    }
    void Limpar() {
        std::lock_guard lock(mutex_);
        trabalhos_.clear();
    }

private:
    std::mutex mutex_;
    QTemporaryDir pasta_;
    int numero_ = 0;  // file names stay unique across Limpar()
    std::vector<Trabalho> trabalhos_;
};

// A ticket template shipped with the server, as the back office stores it under a report code.
inline void GuardarModelo(TestDatabase& database, int codigo, const std::string& nome) {
    std::ifstream arquivo(std::filesystem::path(SC_TEMPLATES_DIR) / (nome + ".xml"));
    std::stringstream xml;
    xml << arquivo.rdbuf();
    database.Connect().Execute("update RELATORIOARQUIVO set ARQUIVO = :a where CDARQUIVO = :c",
                               {{"a", db::Bytes{xml.str()}}, {"c", std::to_string(codigo)}});
}

// The sample database with the server's queue table and its shared connection, the event table on a
// loopback port, the sample's table settings (service charge "P" 10), the kitchen's and the bar's ticket
// templates and folder printers. Each test starts without orders and with an empty queue.
class FilaFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Preparar(std::make_unique<TestDatabase>(TestDatabase::Options{.sample = true}));
    }
    // The rest of the suite's set-up, on a database a derived suite may build its own way.
    static void Preparar(std::unique_ptr<TestDatabase> banco) {
        GarantirAplicacao();
        database_ = std::move(banco);
        char pasta[] = "/tmp/sc-fila-XXXXXX";
        pastaExe_ = mkdtemp(pasta);
        SetExecutableDirForTests(pastaExe_);
        impressoras_ = std::make_shared<ImpressorasDePasta>();
        SetPrinterSystem(impressoras_);
        GuardarModelo(*database_, 1, "setor-item");
        GuardarModelo(*database_, 2, "setor-agrupado");
        database_->UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "1"; });
        {
            CapturedMessages caixas;  // the queue table's creation box
            Dados().AbrirConexao(database_->Params());
        }
        TGlobal::GetInstance().CarregarParametrosSistema(1, 1);
        server_ = std::make_unique<EventServer>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        Dados().Fechar();
        SetPrinterSystem(nullptr);
        SetExecutableDirForTests({});
        std::error_code ec;
        std::filesystem::remove_all(pastaExe_, ec);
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
        impressoras_->Limpar();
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

    // The queue as the main window has it; unless it prints real tickets, they are only recorded.
    FilaItens& Fila(bool imprimir = false) {
        if (!fila_) {
            fila_ = std::make_unique<FilaItens>();
            if (!imprimir)
                fila_->SetImprimir([this](int pedido) {
                    std::lock_guard lock(mutex_);
                    impressos_.push_back(pedido);
                });
        }
        return *fila_;
    }

    // Starts the queue when it is not running yet and waits until no row is waiting, no poll is under way
    // and the print thread has printed every order handed to it.
    bool Drenar(bool imprimir = false, std::chrono::seconds guarda = std::chrono::seconds(60)) {
        FilaItens& fila = Fila(imprimir);
        return Esperar(
            [&] {
                return !fila.PollEmCurso() &&
                       Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'") == 0 &&
                       fila.ImpressaoOciosa();
            },
            guarda);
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
    static std::shared_ptr<ImpressorasDePasta> impressoras_;
    static std::filesystem::path pastaExe_;
    std::unique_ptr<FilaItens> fila_;
    std::mutex mutex_;
    std::vector<int> impressos_;
};

inline std::unique_ptr<TestDatabase> FilaFixture::database_;
inline std::unique_ptr<EventServer> FilaFixture::server_;
inline std::shared_ptr<ImpressorasDePasta> FilaFixture::impressoras_;
inline std::filesystem::path FilaFixture::pastaExe_;

}  // namespace sc::test
