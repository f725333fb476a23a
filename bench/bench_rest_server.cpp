// The product's REST server for load drivers (wrk): the full pipeline, authentication included.
//   bench_rest_server make-db DATABASE     creates the benchmark restaurant: 200 dining tables,
//                                          150 open orders with 3,000 items, a catalogue of 5,000
//                                          products with a 10 KB picture each, the item queue
//                                          (embedded engine)
//   bench_rest_server PORT light           one event "Ping" that answers {"retorno":"OK"} without a database
//   bench_rest_server PORT db DATABASE     the real event table on the given database file (refused
//                                          when it has no item queue)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "http/RestServer.h"
#include "json/ObjectWriter.h"
#include "orders/DWEvents.h"
#include "support/TestDatabase.h"

namespace {

const sc::http::EventTable& LightEvents() {
    static const sc::http::EventTable table = {
        {"Ping", {}, [](const sc::http::Params&) { return sc::json::Retorno("OK"); }},
    };
    return table;
}

sc::db::ConnectionParams BenchParams(const std::string& path) {
    return {path, "SYSDBA", "masterkey", "", ""};
}

int MakeDatabase(const std::string& path) {
    const auto params = BenchParams(path);
    sc::db::CreateDatabase(params, {.charset = "WIN1252", .forcedWrites = false});
    sc::db::Connection con(params);
    std::ifstream in(sc::test::TestDatabase::FixturesDir() + "/schema.sql");
    std::ostringstream schema;
    schema << in.rdbuf();
    con.RunScript(schema.str());

    auto tx = con.Begin();
    con.Execute(
        "INSERT INTO TB_MESA_CONF (MSC_EMPRESA, MSC_USAR_MESA, MSC_USAR_COMANDA, MSC_ORDENAR) VALUES (1, "
        "'S', 'S', 'M')");
    for (int mesa = 1; mesa <= 200; ++mesa)
        con.Execute(
            "INSERT INTO TB_MESA (MSA_ID, MSA_EMPRESA, MSA_CODIGO, MSA_STATUS) VALUES (:id, 1, :codigo, 'A')",
            {{"id", mesa}, {"codigo", std::to_string(100 + mesa)}});
    for (int pedido = 1; pedido <= 150; ++pedido) {
        con.Execute(
            "INSERT INTO TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_ABERTO, "
            "PEV_AGUARDANDO,"
            " PEV_VALOR_TOTAL, PEV_VALOR_TOTAL_RECEBER, PEV_VALOR_TOTAL_RECEBIDO, PEV_VALOR_TOTAL_PARCELADO,"
            " PEV_DT_LANCAMENTO, PEV_DT_HR_ATEDIMENTO)"
            " VALUES (:id, 1, :mesa, 'A', 'S', :aguardando, 200, 200, 0, 0, CURRENT_TIMESTAMP, "
            "CURRENT_TIMESTAMP)",
            {{"id", pedido}, {"mesa", pedido}, {"aguardando", pedido % 7 == 0 ? "S" : "N"}});
        for (int item = 1; item <= 20; ++item)
            con.Execute(
                "INSERT INTO TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
                "PEVI_PRODUTO,"
                " PEVI_DESCRICAO, PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_VALOR_TOTAL, "
                "PEVI_STATUS_PREPARO,"
                " PEVI_IMPRESSO) VALUES (1, :pedido, :item, 1, 'X-Burguer', 1, 10, 10, 'A', 'S')",
                {{"pedido", pedido}, {"item", item}});
    }
    // Pictures of random bytes: they do not compress, like the JPEG files of a real catalogue.
    std::mt19937 rng(42);
    std::string picture(10240, '\0');
    for (int produto = 1; produto <= 5000; ++produto) {
        for (char& c : picture) c = static_cast<char>(rng());
        con.Execute(
            "INSERT INTO TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_CODIGO, PRD_DESCRICAO, PRD_UN_VENDA, "
            "PRD_PRECO_VENDA, PRD_GRUPO, PRD_EXPORTAR, PRD_STATUS, PRD_IMAGEM) VALUES (:id, 1, :codigo, "
            ":descricao, 'UN', :preco, :grupo, 'S', 'A', :imagem)",
            {{"id", produto},
             {"codigo", std::to_string(100000 + produto)},
             {"descricao", "Produto " + std::to_string(100000 + produto)},
             {"preco", 1.0 + produto % 100},
             {"grupo", 1 + produto % 3},
             {"imagem", sc::db::Bytes{picture}}});
    }
    tx.Commit();
    // The server makes its item queue at start-up; the benchmark's database gets it the same way.
    sc::TDados dados;
    dados.AbrirConexao(params);
    dados.Fechar();
    return 0;
}

// The enqueue event answers an error with HTTP 200 on a database without the item queue: a benchmark of
// it would measure refusals. Say so and do not start.
bool TemFila(const std::string& path) {
    try {
        sc::db::Connection con(BenchParams(path));
        con.Execute("select first 1 ID from TB_FILA_SERVIDOR_KZ");
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s has no item queue TB_FILA_SERVIDOR_KZ (%s): make it with make-db\n",
                     path.c_str(), e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make-db") return MakeDatabase(argv[2]);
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
        if (!TemFila(argv[3])) return 1;
        sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
            s.edt_banco = argv[3];
            s.edt_usuario = "SYSDBA";
            s.edt_senha = "masterkey";
            s.edt_empresa = "1";
        });
    }
    sc::http::RestServer server(mode == "light" ? LightEvents() : sc::DWEvents());
    server.SetAddress("0.0.0.0", std::atoi(argv[1]));
    // The load generator opens all its connections from one host.
    sc::http::TransportLimits limits;
    limits.maxConnectionsPerAddress = limits.maxConnections;
    server.SetLimits(limits);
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
