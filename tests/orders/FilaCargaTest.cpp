#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FilaFixture.h"

namespace sc::test {
namespace {

using FilaCarga = FilaFixture;

// 16 apps send 2,000 items to 50 comandas as fast as they can while the main thread drains: every item is
// in its order exactly once, and every order's total is the sum of its items.
TEST_F(FilaCarga, SixteenClientsTwoThousandItemsFiftyComandas) {
    constexpr int kClientes = 16, kItens = 2000, kComandas = 50;
    Fila();  // draining while the apps send
    std::atomic<int> proximo{0}, recusados{0};
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c)
        clientes.emplace_back([&] {
            HttpClient http(server_->Port());
            for (int n = proximo++; n < kItens; n = proximo++) {
                const std::string alvo =
                    "/AdicionarProdutoComanda?id_comanda=C" + std::to_string(n % kComandas) +
                    "&id_produto=" + std::to_string(1 + n % 3) + "&qtd=" + (n % 2 ? "1" : "2,5") +
                    "&vl_total=" + (n % 4 ? "10.25" : "0") + "&vl_add=0&vl_ret=0&obs=carga-" +
                    std::to_string(n) + "&complementos=&modo=&usuario=" + (n % 2 ? "ana" : "beto") +
                    "&mesa=&print=S&cliente=";
                if (http.Get(alvo).body != R"({"retorno":"OK"})") ++recusados;
            }
        });
    // The requests' switches and the drain run on this thread's event loop meanwhile.
    std::atomic<bool> enviados{false};
    std::thread aguardar([&] {
        for (auto& c : clientes) c.join();
        enviados = true;
    });
    // Two thousand items under a sanitizer on a busy machine may take minutes (a minute was not enough
    // beside a dozen busy loops): the guards only bound a load that never ends.
    constexpr std::chrono::minutes kGuarda{5};
    ASSERT_TRUE(Esperar([&] { return enviados.load(); }, kGuarda));
    aguardar.join();
    EXPECT_EQ(recusados, 0);
    ASSERT_TRUE(Drenar(false, kGuarda));

    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'S'"), kItens);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), kItens);
    EXPECT_EQ(Contar("select count(distinct PEVI_OBSERVACAO) from TB_PEDIDO_VENDA_ITEM"), kItens);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), kComandas);
    // Each item in the order of its comanda.
    EXPECT_EQ(
        Contar(
            "select count(*) from TB_PEDIDO_VENDA_ITEM i join TB_PEDIDO_VENDA p on p.PEV_ID = "
            "i.PEVI_PEDIDO_VENDA where p.PEV_COMANDA <> 'C' || mod(cast(substring(i.PEVI_OBSERVACAO from 7) "
            "as integer), 50)"),
        0);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA p where p.PEV_VALOR_TOTAL <> (select "
                     "sum(i.PEVI_VALOR_TOTAL) "
                     "from TB_PEDIDO_VENDA_ITEM i where i.PEVI_PEDIDO_VENDA = p.PEV_ID)"),
              0);
    // Item numbers 1..n in every order.
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA p where (select max(PEVI_SEQUENCIA) from "
                     "TB_PEDIDO_VENDA_ITEM i where i.PEVI_PEDIDO_VENDA = p.PEV_ID) <> 40"),
              0);
}

// Items sent at once share transactions; a product that is not there, among them, is refused alone: every
// other item is answered "OK" and stored once, and the refused ones leave no row.
TEST_F(FilaCarga, RefusalsAmongItemsSentAtOnceTakeBackOnlyTheirOwnRows) {
    constexpr int kClientes = 16, kItens = 800;
    std::atomic<int> proximo{0}, aceitos{0}, recusados{0}, outros{0};
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c)
        clientes.emplace_back([&] {
            HttpClient http(server_->Port());
            for (int n = proximo++; n < kItens; n = proximo++) {
                const bool ausente = n % 4 == 3;
                const std::string alvo = "/AdicionarProdutoComanda?id_comanda=G" + std::to_string(n % 10) +
                                         "&id_produto=" + (ausente ? "-1" : "1") +
                                         "&qtd=1&vl_total=10&obs=grupo-" + std::to_string(n) +
                                         "&usuario=ana&mesa=&print=S";
                const std::string corpo = http.Get(alvo).body;
                if (corpo == R"({"retorno":"OK"})" && !ausente)
                    ++aceitos;
                else if (corpo ==
                             R"({"retorno":"Parametro id_produto inválido: produto '-1' não encontrado"})" &&
                         ausente)
                    ++recusados;
                else
                    ++outros;
            }
        });
    for (auto& c : clientes) c.join();
    EXPECT_EQ(aceitos, kItens / 4 * 3);
    EXPECT_EQ(recusados, kItens / 4);
    EXPECT_EQ(outros, 0);
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where OBS starting with 'grupo-'"),
              kItens / 4 * 3);
    EXPECT_EQ(
        Contar("select count(distinct OBS) from TB_FILA_SERVIDOR_KZ where OBS starting with 'grupo-' and "
               "ID_PRODUTO = 1"),
        kItens / 4 * 3);
}

}  // namespace
}  // namespace sc::test
