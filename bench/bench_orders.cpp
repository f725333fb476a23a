// Items inserted per second into open orders through TDM.InseriItem against the embedded engine:
// one thread on one order, and 8 threads on 8 orders, each without and with a service charge; then one
// item into an order that already holds 500 against one into a small order, the charge on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "orders/TDM.h"
#include "support/TestDatabase.h"

namespace {

void Prepare(sc::db::Connection& con, bool serviceCharge) {
    con.RunScript(R"(
        delete from TB_PEDIDO_VENDA_ITEM_COMP;
        delete from TB_PEDIDO_VENDA_ITEM;
        delete from TB_PEDIDO_VENDA;
        delete from TB_MESA_CONF;
        delete from TB_PROD_COMPLEMENTO;
        delete from TB_COMPLEMENTO;
        delete from TB_PRODUTO;
        delete from TB_PEDIDO_VENDA_CONFIG;
        insert into TB_PEDIDO_VENDA_CONFIG (PVC_EMPRESA, PVC_NAT_OP_PDV, PVC_CONSUMIDOR_FINAL) values (1, null, 900);
        insert into TB_PRODUTO (PRD_ID, PRD_EMPRESA, PRD_DESCRICAO, PRD_UN_VENDA, PRD_PRECO_VENDA, PRD_APLICA_DESCONTO,
          PRD_PESO_LIQUIDO, PRD_PESO_BRUTO) values (10, 1, 'X-BURGER', 'UN', 20, 'S', 0.25, 0.3);
        insert into TB_COMPLEMENTO (COM_ID, COM_EMPRESA, COM_DESCRICAO, COM_STATUS, COM_VALOR, COM_TIPO)
          values (1, 1, 'BACON', 'A', 3, 'A');
        insert into TB_PROD_COMPLEMENTO (PCO_EMPRESA, PCO_PRODUTO, PCO_COMPLEMENTO) values (1, 10, 1);
    )");
    con.Execute(
        "insert into TB_MESA_CONF (MSC_EMPRESA, MSC_TX_FINALIZAR, MSC_TIPO_ATENDIMENTO, "
        "MSC_VALOR_ATENDIMENTO) "
        "values (1, :f, 'P', 10)",
        {{"f", serviceCharge ? "N" : "S"}});
}

// The i-th item of a run: a burger, every other one with its complement.
sc::orders::NovoItem Item(const std::string& order, int i) {
    return {.pedido = sc::orders::IdPedido(std::stoll(order)),
            .produto = sc::orders::IdProduto(10),
            .complementos = i % 2 ? "1" : "",
            .vendedor = sc::orders::IdVendedor(1),
            .quantidade = 1,
            .total = 20,
            .vlAdd = i % 2 ? 3.0 : 0.0,
            .print = "S"};
}

double Run(int threads, int itemsPerThread) {
    std::vector<std::string> orders;
    for (int t = 0; t < threads; ++t)
        orders.push_back(sc::TDM().AbreComanda("B" + std::to_string(t), "", "1", 0, 1, "").value().Texto());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            sc::TDM dm;
            for (int i = 0; i < itemsPerThread; ++i) dm.InseriItem(Item(orders[t], i));
        });
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return threads * itemsPerThread / seconds;
}

void ServiceCharge(sc::db::Connection& con, bool on) {
    con.Execute("update TB_MESA_CONF set MSC_TX_FINALIZAR = :f", {{"f", on ? "N" : "S"}});
}

// An open order filled by `items` insertions one by one, the charge on or off all along: the rows carry
// the history (record versions) of every spread the order went through.
std::string BigOrder(sc::db::Connection& con, const std::string& code, int items, bool charge) {
    const std::string id = sc::TDM().AbreComanda(code, "", "1", 0, 1, "").value().Texto();
    ServiceCharge(con, charge);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    for (int i = 0; i < items; ++i) {
        sc::TDM().InseriItem(Item(id, i));
        if ((i + 1) % 100 == 0) {
            const auto now = std::chrono::steady_clock::now();
            std::printf("    items %d-%d: %.2f ms each\n", i - 98, i + 1,
                        std::chrono::duration<double, std::milli>(now - last).count() / 100);
            last = now;
        }
    }
    std::printf("  %d-item order filled with the charge %s in %.2f s\n", items, charge ? "on" : "off",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return id;
}

// Milliseconds per insertion of one item into a 500-item order against one into a small order (ten of
// them, 10 items each when the run starts, 20 when it ends), the charge on, taking turns.
void OneItemIntoBigOrder(sc::db::Connection& con, int size, int samples) {
    Prepare(con, true);
    const std::string big = BigOrder(con, "BIG", size, true);
    std::vector<std::string> small;
    for (int o = 0; o < 10; ++o) small.push_back(BigOrder(con, "SMALL" + std::to_string(o), 10, true));
    std::vector<double> inBig, inSmall;
    auto timed = [&](const std::string& order, int i) {
        const auto start = std::chrono::steady_clock::now();
        sc::TDM().InseriItem(Item(order, i));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < samples; ++i) {
        inBig.push_back(timed(big, i));
        inSmall.push_back(timed(small[i % small.size()], i));
    }
    auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(p * (v.size() - 1))];
    };
    std::printf("one item, service charge on (%d samples each, taking turns):\n", samples);
    std::printf("  into a %d-item order:     median %6.3f ms, p90 %6.3f ms, worst %6.3f ms\n", size,
                pct(inBig, 0.5), pct(inBig, 0.9), pct(inBig, 1.0));
    std::printf("  into 10-20-item orders:   median %6.3f ms, p90 %6.3f ms, worst %6.3f ms\n",
                pct(inSmall, 0.5), pct(inSmall, 0.9), pct(inSmall, 1.0));
    std::printf("  ratio big/small: median %.2fx, p90 %.2fx\n", pct(inBig, 0.5) / pct(inSmall, 0.5),
                pct(inBig, 0.9) / pct(inSmall, 0.9));
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::stoi(argv[1]) : 500;
    sc::LogSink::Instance().SetEchoToStderr(true);
    sc::test::TestDatabase database;
    database.UseInSettings();
    sc::SettingsStore::Instance().Update([](sc::Settings& s) {
        s.edt_empresa = "1";
        s.UNIDADEPRINCIPAL = "N";
    });
    // Start-up's own work on the database (the queue table, the index the release of held-back items uses).
    sc::Dados().AbrirConexao(database.Params());
    sc::Dados().Fechar();
    sc::LogSink::Instance().Clear();
    auto con = database.Connect();
    std::printf("items per order: %d (order rows grow as they fill: the rate covers the whole run)\n", items);
    for (const bool charge : {false, true}) {
        if (items <= 0) break;  // "0": only the big order
        for (const int threads : {1, 8}) {
            Prepare(con, charge);
            const double rate = Run(threads, items);
            std::printf("%-22s %d thread%s on %d order%s: %8.0f items/s\n",
                        charge ? "with service charge," : "no service charge,", threads,
                        threads > 1 ? "s" : "", threads, threads > 1 ? "s" : "", rate);
        }
    }
    OneItemIntoBigOrder(con, 500, 200);
    const auto failures = sc::LogSink::Instance().Lines().size();
    if (failures) std::printf("log lines (failures): %zu\n", failures);
    return 0;
}
