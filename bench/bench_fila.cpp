// The item queue's drain on the main thread, against the embedded engine and the sample database:
//   - a burst of 1,000 queued items (50 comandas) drained, without printing: time to the last one and the
//     cost per item; then the same burst with the sector tickets printed to PDF files;
//   - 100 items/s sent over HTTP for 10 s, without and with the tickets: the largest backlog and the lag
//     after the last request;
//   - in both, the longest stretch the main thread was busy (the gap between two ticks of a 1 ms timer);
//     the tickets are printed on the queue's print thread, and "the last one" is the last ticket.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "BenchApoio.h"
#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Pool.h"
#include "http/RestServer.h"
#include "orders/FilaItens.h"
#include "printing/PrinterSystem.h"
#include "support/HttpClient.h"
#include "support/TestDatabase.h"

namespace {

using bench::GuardarModelo;
using bench::Pendentes;
using bench::Pulso;

using Clock = std::chrono::steady_clock;

// Printers that keep every job as a PDF file in a folder.
class ImpressorasDePasta : public sc::PrinterSystem {
public:
    std::vector<std::string> Printers() override { return {"Cozinha", "Bar", "Caixa"}; }
    std::string DefaultPrinter() override { return "Caixa"; }
    void Submit(const sc::PrintJob& job) override {
        QFile::copy(QString::fromStdString(job.file),
                    pasta_.filePath(QString("job-%1.pdf").arg(++trabalhos_)));
    }
    int Trabalhos() const { return trabalhos_; }

private:
    QTemporaryDir pasta_;
    std::atomic<int> trabalhos_{0};
};

// Log lines other than the items' and the tickets' own (failures of the drain or of printing).
int OutrasLinhasDoLog() {
    int n = 0;
    for (const auto& l : sc::LogSink::Instance().Lines())
        if (l.rfind("Imprimindo Itens da", 0) != 0 && l.rfind("Recebendo Item:", 0) != 0 && ++n <= 3)
            std::fprintf(stderr, "  log: %s\n", l.c_str());
    return n;
}

// Items of products that print whose tickets did not go out.
int ItensNaoImpressos() {
    auto con = sc::ConexaoPrivada();
    return static_cast<int>(con->QueryOne("select count(*) from TB_PEDIDO_VENDA_ITEM join TB_PRODUTO on "
                                          "PRD_ID = PEVI_PRODUTO where PRD_IMPRIMIR_RESTAURANTE = 'S' and "
                                          "coalesce(PEVI_IMPRESSO, 'N') <> 'S'")
                                ->Values()[0]
                                .AsInt());
}

void Limpar(const sc::test::TestDatabase& database) {
    sc::LogSink::Instance().Clear();
    database.Run(
        "delete from TB_PEDIDO_VENDA_ITEM_COMP; delete from TB_PEDIDO_VENDA_ITEM; delete from "
        "TB_PEDIDO_VENDA;\n"
        "delete from TB_FILA_SERVIDOR_KZ; commit;\n");
}

void Rajada(const sc::test::TestDatabase& database, int itens, ImpressorasDePasta* impressoras) {
    Limpar(database);
    auto con = database.Connect();
    auto tx = con.Begin();
    for (int i = 0; i < itens; ++i)
        con.Execute(
            "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, COMPLEMENTOS, USUARIO, "
            "PRINT, "
            "IMPRESSO) values (:c, :p, 1, 0, :k, 'ana', 'S', 'N')",
            {{"c", "B" + std::to_string(i % 50)},
             {"p", 1 + i % 3},
             {"k", i % 3 == 0 ? sc::db::Value("1,2") : sc::db::Value()}});
    tx.Commit();

    sc::FilaItens fila;
    if (!impressoras) fila.SetImprimir([](int) {});
    // Time between two rows handled: a row's own cost (and now and then a pause between slices).
    QElapsedTimer linha;
    linha.start();
    qint64 maiorLinha = 0;
    std::vector<qint64> tempos;
    fila.SetAoTratarLinha([&](std::int64_t, const std::string&) {
        tempos.push_back(linha.nsecsElapsed());
        maiorLinha = std::max(maiorLinha, linha.nsecsElapsed());
        linha.restart();
    });
    Pulso pulso;
    const int ticketsAntes = impressoras ? impressoras->Trabalhos() : 0;
    const auto inicio = Clock::now();
    fila.TmGravaItensTimer();
    while (fila.PollEmCurso() || Pendentes() > 0 || !fila.ImpressaoOciosa())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double s = std::chrono::duration<double>(Clock::now() - inicio).count();
    std::printf(
        "burst of %d items, %s: %.2f s to the last one, %.2f ms per item (%.0f items/s), "
        "longest main-thread stretch %.1f ms\n",
        itens, impressoras ? "tickets printed to PDF files" : "no printing", s, s * 1000 / itens, itens / s,
        pulso.MaiorMs());
    if (impressoras)
        std::printf("  %d tickets, %d items not printed, %d failure lines in the log\n",
                    impressoras->Trabalhos() - ticketsAntes, ItensNaoImpressos(), OutrasLinhasDoLog());
    if (impressoras) return;
    std::sort(tempos.begin(), tempos.end());
    std::printf("  per row: median %.2f ms, p99 %.2f ms, slowest %.2f ms\n", tempos[tempos.size() / 2] / 1e6,
                tempos[tempos.size() * 99 / 100] / 1e6, maiorLinha / 1e6);
}

void Sustentado(const sc::test::TestDatabase& database, int porSegundo, int segundos,
                ImpressorasDePasta* impressoras) {
    Limpar(database);
    sc::http::RestServer servidor;
    servidor.SetAddress("127.0.0.1", 0);
    servidor.Start();
    sc::FilaItens fila;
    if (!impressoras) fila.SetImprimir([](int) {});
    Pulso pulso;
    const int ticketsAntes = impressoras ? impressoras->Trabalhos() : 0;
    std::atomic<bool> fim{false};
    std::atomic<int> recusados{0};
    const int total = porSegundo * segundos;
    std::thread app([&] {
        sc::test::HttpClient http(servidor.Port());
        const auto inicio = Clock::now();
        for (int n = 0; n < total; ++n) {
            std::this_thread::sleep_until(inicio + std::chrono::microseconds(1000000LL * n / porSegundo));
            const std::string alvo = "/AdicionarProdutoComanda?id_comanda=S" + std::to_string(n % 50) +
                                     "&id_produto=" + std::to_string(1 + n % 3) +
                                     "&qtd=1&vl_total=0&usuario=ana&mesa=&print=S";
            if (http.Get(alvo).body != R"({"retorno":"OK"})") ++recusados;
        }
        fim = true;
    });
    int maiorFila = 0;
    QElapsedTimer amostra;
    amostra.start();
    while (!fim) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (amostra.elapsed() >= 100) {
            maiorFila = std::max(maiorFila, Pendentes());
            amostra.restart();
        }
    }
    app.join();
    const auto ultimo = Clock::now();
    while (fila.PollEmCurso() || Pendentes() > 0 || !fila.ImpressaoOciosa())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double atraso = std::chrono::duration<double>(Clock::now() - ultimo).count();
    std::printf(
        "%d items/s over HTTP for %d s: largest backlog %d rows, last item drained %.2f s after the last "
        "request (the poll's 1 s interval included; with tickets: the last ticket), longest main-thread "
        "stretch %.1f ms, refused %d, failure lines in the log %d\n",
        porSegundo, segundos, maiorFila, atraso, pulso.MaiorMs(), recusados.load(), OutrasLinhasDoLog());
    if (impressoras)
        std::printf("  %d tickets, %d items not printed\n", impressoras->Trabalhos() - ticketsAntes,
                    ItensNaoImpressos());
    servidor.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    sc::LogSink::Instance().SetEchoToStderr(false);
    sc::test::TestDatabase database(sc::test::TestDatabase::Options{.sample = true});
    database.UseInSettings();
    sc::SettingsStore::Instance().Update([](sc::Settings& s) {
        s.edt_empresa = "1";
        s.UNIDADEPRINCIPAL = "N";
    });
    char pasta[] = "/tmp/sc-bench-fila-XXXXXX";
    const std::filesystem::path exe = mkdtemp(pasta);
    sc::SetExecutableDirForTests(exe);
    auto impressoras = std::make_shared<ImpressorasDePasta>();
    sc::SetPrinterSystem(impressoras);
    GuardarModelo(database, 1, "setor-item");
    GuardarModelo(database, 2, "setor-agrupado");
    sc::Dados().AbrirConexao(database.Params());
    sc::TGlobal::GetInstance().CarregarParametrosSistema(1, 1);

    Rajada(database, 1000, nullptr);
    Rajada(database, 1000, impressoras.get());
    Sustentado(database, 100, 10, nullptr);
    Sustentado(database, 100, 10, impressoras.get());
    sc::Dados().Fechar();
    sc::SetPrinterSystem(nullptr);
    std::filesystem::remove_all(exe);
    sc::db::Pool::Instance().Clear();
    return 0;
}
