// The item queue's drain into big orders with a 10 % service charge (the sample database's settings),
// against the embedded engine, without printing:
//   - 50 open orders of 100 items each, then a burst of queued items spread over them: items per second;
//   - (with "http") 32 waiter clients offering 500 items/s over HTTP for 120 s into the same orders: the
//     time from each request being sent to its item being written into its order (median, p99, worst),
//     and the longest stretch the main thread was busy (the gap between two ticks of a 1 ms timer).
//   - (with "remote") on a Firebird server over TCP (SC_TEST_FB_HOST and the others, as for the tests)
//     reached through a relay that holds every packet for the given time each way: a burst of queued
//     items into 10 orders of 20 items drained, without and with the delay: items per second, and packets
//     sent to the server and round trips (the client speaking again after the server answered) per item.
//     With a last argument, a back-office transaction holds comanda B0's order row locked from the 10th
//     second for that many seconds: the other orders' figures, and B0's apart.
// Usage: bench_orders_fila [burst items = 3000] [http] [clients = 32] [items/s = 500] [seconds = 120]
//                          [lock s]
//        bench_orders_fila remote [delay ms each way = 10] [items = 200]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "BenchApoio.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Pool.h"
#include "http/RestServer.h"
#include "orders/DWEvents.h"
#include "orders/FilaItens.h"
#include "orders/TDM.h"
#include "support/HttpClient.h"
#include "support/TcpProxy.h"
#include "support/TestDatabase.h"

namespace {

using bench::Pendentes;
using bench::Pulso;

using Clock = std::chrono::steady_clock;
constexpr int kOrders = 50;
constexpr int kItemsPerOrder = 100;

// The main thread waits for its next event (the drain's word, a timer) instead of spinning: a spinning
// main thread takes a core from the drain and the HTTP threads it is measuring.
void Esperar() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A comanda code: the letter and the number (appended, which spares GCC 12's false -Wrestrict alarm on
// a literal + std::string).
std::string Codigo(const char* letra, int numero) {
    std::string codigo = letra;
    codigo += std::to_string(numero);
    return codigo;
}

// The moment a database timestamp (local time, to 1/10000 s) names, on the system clock.
std::chrono::system_clock::time_point Momento(const sc::db::Value& valor) {
    const auto& t = std::get<sc::db::Timestamp>(valor.Raw());
    std::tm tm{};
    tm.tm_year = t.date.year - 1900;
    tm.tm_mon = t.date.month - 1;
    tm.tm_mday = t.date.day;
    tm.tm_hour = t.time.hour;
    tm.tm_min = t.time.minute;
    tm.tm_sec = t.time.second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
           std::chrono::microseconds(100LL * t.time.fraction);
}

// Log lines other than the items' and the tickets' own (failures of the drain).
int Falhas() {
    int n = 0;
    for (const auto& l : sc::LogSink::Instance().Lines())
        if (l.rfind("Imprimindo Itens d", 0) != 0 && l.rfind("Recebendo Item:", 0) != 0 && ++n <= 3)
            std::fprintf(stderr, "  log: %s\n", l.c_str());
    return n;
}

// 50 open comandas "B0".."B49" of 100 items each, as their insertions one by one would have left them:
// the rows are written directly and one last insertion spreads the charge and sums the totals.
void OpenBigOrders(const sc::test::TestDatabase& database) {
    database.Run(
        "delete from TB_PEDIDO_VENDA_ITEM_COMP; delete from TB_PEDIDO_VENDA_ITEM; delete from "
        "TB_PEDIDO_VENDA;\ndelete from TB_FILA_SERVIDOR_KZ; commit;\n");
    auto con = database.Connect();
    for (int o = 0; o < kOrders; ++o) {
        const std::string id = sc::TDM().AbreComanda(Codigo("B", o), "", "10", 0, 1, "").value().Texto();
        auto tx = con.Begin();
        for (int i = 1; i < kItemsPerOrder; ++i)
            con.Execute(
                "insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
                "PEVI_PRODUTO, PEVI_DESCRICAO, PEVI_QUANTIDADE, PEVI_UN_VENDA, PEVI_VALOR_UNITARIO, "
                "PEVI_SUB_TOTAL, PEVI_VALOR_COMPL_ADD, PEVI_VALOR_COMPL_RET, PEVI_VALOR_TOTAL, "
                "PEVI_VALOR_DESCONTO, PEVI_VALOR_ACRESCIMO, PEVI_IMPRESSO, PEVI_STATUS_PREPARO) values "
                "(1, :p, :s, 2, 'Suco', 1, 'UN', 9, 9, 0, 0, 9, 0, 0, 'S', 'A')",
                {{"p", id}, {"s", i}});
        tx.Commit();
        sc::TDM().InseriItem({.pedido = sc::orders::IdPedido(std::stoll(id)),
                              .produto = sc::orders::IdProduto(1),
                              .vendedor = sc::orders::IdVendedor(10),
                              .quantidade = 1,
                              .total = 12.5,
                              .print = "N"});
    }
    sc::LogSink::Instance().Clear();
}

void Burst(const sc::test::TestDatabase& database, int items) {
    OpenBigOrders(database);
    {
        auto con = database.Connect();
        auto tx = con.Begin();
        for (int i = 0; i < items; ++i)
            con.Execute(
                "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, VL_ADD, "
                "COMPLEMENTOS, "
                "USUARIO, PRINT, IMPRESSO) values (:c, :p, 1, 0, :a, :k, 'ana', 'S', 'N')",
                {{"c", Codigo("B", i % kOrders)},
                 {"p", 1 + i % 3},
                 {"a", i % 3 == 0 ? 2.0 : 0.0},
                 {"k", i % 3 == 0 ? sc::db::Value("1,2") : sc::db::Value()}});
        tx.Commit();
    }
    sc::FilaItens fila;
    fila.SetImprimir([](int) {});
    int drained = 0;
    fila.SetAoTratarLinha([&](std::int64_t, const std::string&) { ++drained; });
    Pulso pulso;
    const auto inicio = Clock::now();
    fila.TmGravaItensTimer();
    while (fila.PollEmCurso() || Pendentes() > 0) Esperar();
    const double s = std::chrono::duration<double>(Clock::now() - inicio).count();
    std::printf(
        "drain of %d queued items into %d orders of %d+ items with a service charge: %.2f s, %.0f items/s, "
        "%.2f ms per item, longest main-thread stretch %.1f ms, failure lines in the log %d\n",
        drained, kOrders, kItemsPerOrder, s, drained / s, s * 1000 / std::max(drained, 1), pulso.MaiorMs(),
        Falhas());
}

double Pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

void Waiters(const sc::test::TestDatabase& database, int clients, int perSecond, int seconds,
             int lockSeconds) {
    OpenBigOrders(database);
    sc::http::RestServer servidor(sc::DWEvents());
    servidor.SetAddress("127.0.0.1", 0);
    servidor.Start();
    sc::FilaItens fila;
    fila.SetImprimir([](int) {});
    // Queue row id -> when the drain's word that its item is in its order reached this thread (the drain
    // tells at the end of each slice of its work, so this comes up to a slice late).
    std::map<std::int64_t, Clock::time_point> drained;
    fila.SetAoTratarLinha([&](std::int64_t id, const std::string&) { drained[id] = Clock::now(); });
    Pulso pulso;

    std::mutex acksMutex;
    // The request's note -> when it was sent, and when it was acknowledged.
    std::map<std::string, std::pair<std::chrono::system_clock::time_point, Clock::time_point>> acks;
    std::atomic<int> clientsLeft{clients};
    std::atomic<int> refused{0};
    std::mutex recusaMutex;
    std::string primeiraRecusa;
    const int total = perSecond * seconds;
    const auto inicio = Clock::now();
    std::vector<std::thread> apps;
    for (int c = 0; c < clients; ++c)
        apps.emplace_back([&, c] {
            sc::test::HttpClient http(servidor.Port());
            for (int n = c; n < total; n += clients) {
                std::this_thread::sleep_until(inicio + std::chrono::microseconds(1000000LL * n / perSecond));
                const std::string obs = "w" + std::to_string(n);
                const std::string alvo = "/AdicionarProdutoComanda?id_comanda=B" +
                                         std::to_string(n % kOrders) +
                                         "&id_produto=" + std::to_string(1 + n % 3) +
                                         "&qtd=1&vl_total=0&usuario=ana&mesa=&print=S&obs=" + obs;
                const auto enviado = std::chrono::system_clock::now();
                const sc::test::HttpReply reply = http.Get(alvo);
                if (reply.body != R"({"retorno":"OK"})") {
                    if (++refused == 1) {
                        std::lock_guard lock(recusaMutex);
                        primeiraRecusa = std::to_string(reply.status) + " " + reply.body;
                    }
                    continue;
                }
                const auto ack = Clock::now();
                std::lock_guard lock(acksMutex);
                acks[obs] = {enviado, ack};
            }
            --clientsLeft;
        });
    // A back-office screen that holds comanda B0's order row from the 10th second for lockSeconds.
    std::thread tela;
    if (lockSeconds > 0)
        tela = std::thread([&] {
            std::this_thread::sleep_until(inicio + std::chrono::seconds(10));
            auto outra = database.Connect();
            auto tx = outra.Begin();
            outra.QueryOne(
                "select PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = 'B0' and PEV_STATUS = 'A' with lock");
            std::this_thread::sleep_for(std::chrono::seconds(lockSeconds));
            tx.Commit();
        });
    while (clientsLeft > 0) Esperar();
    for (auto& a : apps) a.join();
    while (tela.joinable() && Pendentes() > 0) Esperar();
    if (tela.joinable()) tela.join();
    const double offered = std::chrono::duration<double>(Clock::now() - inicio).count();
    while (fila.PollEmCurso() || Pendentes() > 0) Esperar();
    servidor.Stop();

    // The lag of an item: from its request being sent to its row being written into its order (the
    // row's own PEVI_DT_LANCAMENTO, taken just before its insert; its unit commits within a millisecond).
    std::vector<double> lag, travado;              // the other orders' lags; with a lock, the locked order's
    std::vector<double> aviso;                     // acknowledgement to the drain's word, the other orders
    std::map<int, std::vector<double>> porJanela;  // lags by the 10 s window of their acknowledgement
    int missing = 0;
    auto con = database.Connect();
    std::map<std::string, std::chrono::system_clock::time_point> escritos;  // note -> item written
    for (const sc::db::Row& row :
         con.Query("select PEVI_OBSERVACAO, PEVI_DT_LANCAMENTO from TB_PEDIDO_VENDA_ITEM where "
                   "PEVI_OBSERVACAO starting with 'w'"))
        escritos[row[0].AsString()] = Momento(row[1]);
    for (const sc::db::Row& row : con.Query("select ID, OBS, ID_COMANDA from TB_FILA_SERVIDOR_KZ")) {
        const auto ack = acks.find(row[1].AsString());
        const auto done = drained.find(row[0].AsInt());
        const auto escrito = escritos.find(row[1].AsString());
        if (ack == acks.end()) continue;
        if (done == drained.end() || escrito == escritos.end()) {
            ++missing;
            continue;
        }
        const double l = std::chrono::duration<double>(escrito->second - ack->second.first).count();
        if (lockSeconds > 0 && row[2].AsString() == "B0") {
            travado.push_back(l);
            continue;
        }
        lag.push_back(l);
        aviso.push_back(std::chrono::duration<double>(done->second - ack->second.second).count());
        porJanela[static_cast<int>(std::chrono::duration<double>(ack->second.second - inicio).count() / 10)]
            .push_back(lag.back());
    }
    std::printf(
        "%d waiter clients offering %d items/s over HTTP for %d s (%.1f s to offer them): %zu items; "
        "request to item in its order: median %.3f s, p90 %.3f s, p99 %.3f s, worst %.3f s, %.1f %% over 1 s "
        "(acknowledgement to the drain's word: median %.3f s, p99 %.3f s); "
        "longest main-thread stretch %.1f ms; refused %d, not drained %d, failure lines in the log %d\n",
        clients, perSecond, seconds, offered, lag.size(), Pct(lag, 0.5), Pct(lag, 0.9), Pct(lag, 0.99),
        Pct(lag, 1.0),
        100.0 * std::count_if(lag.begin(), lag.end(), [](double l) { return l > 1.0; }) /
            std::max<std::size_t>(lag.size(), 1),
        Pct(aviso, 0.5), Pct(aviso, 0.99), pulso.MaiorMs(), refused.load(), missing, Falhas());
    if (lockSeconds > 0)
        std::printf(
            "  (the figures above: the orders other than B0, whose row was locked from 10 s for %d s; B0's "
            "%zu "
            "items: median %.3f s, p99 %.3f s, worst %.3f s)\n",
            lockSeconds, travado.size(), Pct(travado, 0.5), Pct(travado, 0.99), Pct(travado, 1.0));
    for (const auto& [janela, lags] : porJanela)
        std::printf("  acknowledged in %3d-%3d s: median %.3f s, p99 %.3f s, worst %.3f s\n", janela * 10,
                    janela * 10 + 10, Pct(lags, 0.5), Pct(lags, 0.99), Pct(lags, 1.0));
    // Refused items measure nothing: the run does not count.
    if (refused > 0) {
        std::fprintf(stderr, "FAILED: %d requests not answered {\"retorno\":\"OK\"}; the first: %s\n",
                     refused.load(), primeiraRecusa.c_str());
        std::exit(1);
    }
}

// Drains `items` queued rows through a relay that holds each packet `atraso` each way.
void DrenoRemoto(const sc::test::TestDatabase& database, int items, std::chrono::milliseconds atraso) {
    database.Run(
        "delete from TB_PEDIDO_VENDA_ITEM_COMP; delete from TB_PEDIDO_VENDA_ITEM; delete from "
        "TB_PEDIDO_VENDA;\ndelete from TB_FILA_SERVIDOR_KZ; commit;\n");
    database.UseInSettings();
    sc::db::Pool::Instance().Clear();
    auto con = database.Connect();
    for (int o = 0; o < 10; ++o) {
        const std::string id = sc::TDM().AbreComanda(Codigo("R", o), "", "10", 0, 1, "").value().Texto();
        for (int i = 0; i < 20; ++i)
            sc::TDM().InseriItem({.pedido = sc::orders::IdPedido(std::stoll(id)),
                                  .produto = sc::orders::IdProduto(2),
                                  .vendedor = sc::orders::IdVendedor(10),
                                  .quantidade = 1,
                                  .total = 9,
                                  .print = "N"});
    }
    {
        auto tx = con.Begin();
        for (int i = 0; i < items; ++i)
            con.Execute(
                "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, VL_ADD, "
                "COMPLEMENTOS, "
                "USUARIO, PRINT, IMPRESSO) values (:c, :p, 1, 0, :a, :k, 'ana', 'S', 'N')",
                {{"c", "R" + std::to_string(i % 10)},
                 {"p", 1 + i % 3},
                 {"a", i % 3 == 0 ? 2.0 : 0.0},
                 {"k", i % 3 == 0 ? sc::db::Value("1,2") : sc::db::Value()}});
        tx.Commit();
    }
    const std::string porta = database.Params().port.empty() ? "3050" : database.Params().port;
    sc::testing::TcpProxy relay(database.Params().host, static_cast<std::uint16_t>(std::stoi(porta)));
    relay.SetAtraso(atraso, atraso);
    sc::SettingsStore::Instance().Update(
        [&](sc::Settings& s) { s.edt_porta = std::to_string(relay.Porta()); });
    sc::db::Pool::Instance().Clear();
    sc::LogSink::Instance().Clear();
    {
        sc::FilaItens fila;
        fila.SetImprimir([](int) {});
        int drained = 0;
        fila.SetAoTratarLinha([&](std::int64_t, const std::string&) { ++drained; });
        const auto inicio = Clock::now();
        const auto pacotes = relay.PedacosAoServidor();
        const auto idas = relay.IdasEVoltas();
        fila.TmGravaItensTimer();
        while (drained < items) Esperar();
        const double s = std::chrono::duration<double>(Clock::now() - inicio).count();
        std::printf(
            "drain through a relay holding packets %lld ms each way: %d items in %.2f s, %.1f items/s, "
            "%.1f packets to the server and %.1f round trips per item, failure lines in the log %d\n",
            static_cast<long long>(atraso.count()), drained, s, drained / s,
            static_cast<double>(relay.PedacosAoServidor() - pacotes) / std::max(drained, 1),
            static_cast<double>(relay.IdasEVoltas() - idas) / std::max(drained, 1), Falhas());
        while (fila.PollEmCurso()) Esperar();
    }
    sc::db::Pool::Instance().Clear();
    database.UseInSettings();
}

// The sample database as the server's own, with the settings every run here uses.
void Preparar(const sc::test::TestDatabase& database) {
    sc::LogSink::Instance().SetEchoToStderr(false);
    database.UseInSettings();
    sc::SettingsStore::Instance().Update([](sc::Settings& s) {
        s.edt_empresa = "1";
        s.UNIDADEPRINCIPAL = "N";
    });
    sc::Dados().AbrirConexao(database.Params());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "remote") {
        if (!sc::test::TestDatabase::OnServer()) {
            std::fprintf(stderr,
                         "remote: set SC_TEST_FB_HOST (and SC_TEST_FB_PASSWORD...) to a Firebird server\n");
            return 2;
        }
        const int atraso = argc > 2 ? std::stoi(argv[2]) : 10;
        const int itens = argc > 3 ? std::stoi(argv[3]) : 200;
        sc::test::TestDatabase database(sc::test::TestDatabase::Options{.sample = true});
        Preparar(database);
        sc::Dados().Fechar();
        for (const int ms : {0, atraso}) DrenoRemoto(database, itens, std::chrono::milliseconds(ms));
        sc::db::Pool::Instance().Clear();
        return 0;
    }
    const int burst = argc > 1 ? std::stoi(argv[1]) : 3000;
    const bool http = argc > 2 && std::string(argv[2]) == "http";
    const int clients = argc > 3 ? std::stoi(argv[3]) : 32;
    const int perSecond = argc > 4 ? std::stoi(argv[4]) : 500;
    const int seconds = argc > 5 ? std::stoi(argv[5]) : 120;
    const int lockSeconds = argc > 6 ? std::stoi(argv[6]) : 0;
    sc::test::TestDatabase database(sc::test::TestDatabase::Options{.sample = true});
    Preparar(database);
    if (burst > 0) Burst(database, burst);
    if (http) Waiters(database, clients, perSecond, seconds, lockSeconds);
    sc::Dados().Fechar();
    sc::db::Pool::Instance().Clear();
    return 0;
}
