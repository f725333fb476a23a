// The item queue of a server alone, for the crash test: drains the queue of the database named on the
// command line (database user password [host [port]]), tells each row it handled on standard output
// ("S <id>" or "E <id>"), and ends when no row waits.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/FilaItens.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s banco usuario senha [host [porta]]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QCoreApplication app(argc, argv);
    sc::LogSink::Instance().SetEchoToStderr(false);
    sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
        s.edt_banco = argv[1];
        s.edt_usuario = argv[2];
        s.edt_senha = argv[3];
        s.edt_host = argc > 4 ? argv[4] : "";
        s.edt_porta = argc > 5 ? argv[5] : "";
        s.edt_empresa = "1";
        s.UNIDADEPRINCIPAL = "N";
    });

    sc::FilaItens fila;
    fila.SetImprimir([](int) {});
    fila.SetAoTratarLinha([](std::int64_t id, const std::string& estado) {
        std::printf("%s %lld\n", estado.c_str(), static_cast<long long>(id));
        std::fflush(stdout);
    });
    QTimer vazia;
    QObject::connect(&vazia, &QTimer::timeout, [&] {
        if (fila.PollEmCurso()) return;
        auto con = sc::ConexaoPrivada();
        if (con->QueryOne("select first 1 ID from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'")) return;
        QCoreApplication::quit();
    });
    vazia.start(100);
    return app.exec();
}
