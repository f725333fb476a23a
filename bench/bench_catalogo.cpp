// The catalogue under load (driven by bench/bench_catalogo.sh with wrk): a fresh sample database with
// PRODUCTS more products, each with a picture of PICTURE_BYTES bytes, served by
//   the product's REST server (the whole pipeline, authentication included) on REST_PORT, and
//   a minimal cpp-httplib server that runs the same ListarProduto handler, and so the same SQL and
//   row encoding, with nothing else around it, on RAW_PORT.
//   bench_catalogo REST_PORT RAW_PORT [PRODUCTS=5000] [PICTURE_BYTES=10240]
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "app/Log.h"
#include "app/Settings.h"
#include "db/Connection.h"
#include "http/Params.h"
#include "http/RestServer.h"
#include "orders/TDM.h"
#include "support/TestDatabase.h"

namespace {

// Inserts the products in one transaction, with ids from 1001 and codes from 100001, each with its
// own random picture. For example, i = 7 gives id 1007, code "100007", price 8.0 and group 2.
void FillCatalogue(const sc::test::TestDatabase& database, int products, int pictureBytes) {
    sc::db::Connection con = database.Connect();
    // The fixed seed makes every run build the same pictures, so results from different runs can
    // be compared.
    std::mt19937 rng(42);
    std::string picture(static_cast<std::size_t>(pictureBytes), '\0');
    auto tx = con.Begin();
    for (int i = 1; i <= products; ++i) {
        // The buffer is refilled for each product, so no two pictures match. Each rng() value is
        // cut down to one char.
        for (char& c : picture) c = static_cast<char>(rng());
        con.Execute(
            "insert into TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_CODIGO, PRD_DESCRICAO, PRD_UN_VENDA, "
            "PRD_PRECO_VENDA, "
            "PRD_GRUPO, PRD_EXPORTAR, PRD_STATUS, PRD_IMAGEM) values (:id, 1, :codigo, :descricao, 'UN', "
            ":preco, "
            ":grupo, 'S', 'A', :imagem)",
            {{"id", 1000 + i},
             {"codigo", std::to_string(100000 + i)},
             {"descricao", "Produto de teste " + std::to_string(100000 + i)},
             {"preco", 1.0 + i % 100},
             {"grupo", 1 + i % 3},
             {"imagem", sc::db::Bytes{picture}}});
    }
    tx.Commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REST_PORT RAW_PORT [PRODUCTS] [PICTURE_BYTES]\n", argv[0]);
        return 2;
    }
    // SIGINT and SIGTERM are blocked before any thread starts. The server threads inherit the
    // mask, so the signals wait for the sigwait below on this thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    sc::LogSink::Instance().SetEchoToStderr(false);

    // A non-numeric argument gives 0 through atoi, so that case fills no products and uses empty
    // pictures.
    const int products = argc > 3 ? std::atoi(argv[3]) : 5000;
    const int pictureBytes = argc > 4 ? std::atoi(argv[4]) : 10240;
    sc::test::TestDatabase database(sc::test::TestDatabase::Options{.schema = true, .sample = true});
    FillCatalogue(database, products, pictureBytes);
    database.UseInSettings();
    sc::SettingsStore::Instance().Update([](sc::Settings& s) {
        // Company "1" is the PRD_EMPRESA the rows were inserted with.
        s.edt_empresa = "1";
        s.ORDEM = "A";
    });

    sc::http::RestServer rest;
    rest.SetAddress("127.0.0.1", std::atoi(argv[1]));
    // Start returns an error text; an empty one means the server is listening.
    if (const std::string error = rest.Start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    httplib::Server raw;
    raw.set_tcp_nodelay(true);
    raw.set_keep_alive_max_count(100000);
    // The raw server handles requests on 64 worker threads.
    raw.new_task_queue = [] { return new httplib::ThreadPool(64); };
    raw.Get("/ListarProduto", [](const httplib::Request& req, httplib::Response& res) {
        sc::http::Params params;
        // A missing parameter goes in as an empty string, so the handler always gets all three
        // names.
        for (const char* name : {"id_categoria", "termo_busca", "pagina"})
            params.Add({name, req.has_param(name) ? req.get_param_value(name) : std::string()});
        sc::TDM module;
        res.set_content(module.DWEventsEventsListarProdutoReplyEvent(params),
                        "application/json; charset=utf-8");
    });
    // Binding here, before the listener thread exists, lets a busy port fail with exit code 1, and
    // "ready" is printed only once both servers have ports.
    if (!raw.bind_to_port("127.0.0.1", std::atoi(argv[2]))) return 1;
    std::thread listener([&] { raw.listen_after_bind(); });

    std::printf("ready: %d products, %d-byte pictures; rest %d raw %s\n", products, pictureBytes, rest.Port(),
                argv[2]);
    // The ready line is flushed at once, since stdout may be a pipe that the driving script reads.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    // listen_after_bind returns only after stop, so stop must come before the join.
    raw.stop();
    listener.join();
    rest.Stop();
    return 0;
}
