// The product's REST server for load drivers (wrk): the full pipeline, authentication included.
//   bench_rest_server PORT light           one event "Ping" that answers {"retorno":"OK"} without a database
//   bench_rest_server PORT db DATABASE     the real event table on the given database file
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Log.h"
#include "app/Settings.h"
#include "http/RestServer.h"
#include "json/ObjectWriter.h"

namespace {

const sc::http::EventTable& LightEvents() {
    static const sc::http::EventTable table = {
        {"Ping", {}, [](sc::TDM&, const sc::http::Params&) { return sc::json::Retorno("OK"); }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT light|db [DATABASE]\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sc::LogSink::Instance().SetEchoToStderr(false);
    const std::string mode = argv[2];
    if (mode == "db") {
        if (argc < 4) return 2;
        sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
            s.edt_banco = argv[3];
            s.edt_usuario = "SYSDBA";
            s.edt_senha = "masterkey";
            s.edt_empresa = "1";
        });
    }
    sc::http::RestServer server(mode == "light" ? LightEvents() : sc::http::DWEvents());
    server.SetAddress("0.0.0.0", std::atoi(argv[1]));
    const std::string error = server.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %d\n", server.Port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
    return 0;
}
