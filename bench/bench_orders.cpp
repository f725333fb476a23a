// Items inserted per second into open orders through TDM.InseriItem against the embedded engine:
// one thread on one order, and 8 threads on 8 orders, each without and with a service charge.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/Log.h"
#include "app/Settings.h"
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

double Run(int threads, int itemsPerThread) {
    std::vector<std::string> orders;
    for (int t = 0; t < threads; ++t)
        orders.push_back(sc::TDM().AbreComanda("B" + std::to_string(t), "", "1", 0, 1, ""));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            sc::TDM dm;
            for (int i = 0; i < itemsPerThread; ++i)
                dm.InseriItem(orders[t], "10", "", i % 2 ? "1" : "", "", "1", "", 1, 20, i % 2 ? 3 : 0, 0,
                              "S", "");
        });
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return threads * itemsPerThread / seconds;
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
    auto con = database.Connect();
    std::printf("items per order: %d (order rows grow as they fill: the rate covers the whole run)\n", items);
    for (const bool charge : {false, true}) {
        for (const int threads : {1, 8}) {
            Prepare(con, charge);
            const double rate = Run(threads, items);
            std::printf("%-22s %d thread%s on %d order%s: %8.0f items/s\n",
                        charge ? "with service charge," : "no service charge,", threads,
                        threads > 1 ? "s" : "", threads, threads > 1 ? "s" : "", rate);
        }
    }
    const auto failures = sc::LogSink::Instance().Lines().size();
    if (failures) std::printf("log lines (failures): %zu\n", failures);
    return 0;
}
