// The print thread's retries of orders whose sector tickets did not go out: when they fall due, in which
// order, and what becomes of an order that is no longer open.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "PrintDb.h"
#include "core/Log.h"
#include "orders/FilaImpressao.h"
#include "printing/TicketsPendentes.h"

namespace sc {
namespace {

using namespace std::chrono_literals;

class Reimpressao : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [pedido, status] : {std::pair{60, "A"}, {61, "A"}, {62, "A"}, {63, "F"}})
            env.Exec("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS) values (" +
                     std::to_string(pedido) + ", 1, 2, '" + status + "')");
    }
    void TearDown() override {
        fila.reset();
        ReimpressaoSetor::Instance().SetIntervalos(ReimpressaoSetor::kPrimeira, ReimpressaoSetor::kSeguintes);
    }
    // Every attempt fails again, as a printer that stays down.
    void Iniciar() {
        fila = std::make_unique<FilaImpressao>([this](int pedido) {
            {
                std::lock_guard lock(mutex);
                tentativas.push_back(pedido);
            }
            ReimpressaoSetor::Instance().Falhou(pedido);
        });
    }
    std::vector<int> Tentativas() {
        std::lock_guard lock(mutex);
        return tentativas;
    }
    bool Esperar(std::size_t n) {
        const auto limite = std::chrono::steady_clock::now() + 30s;
        while (Tentativas().size() < n)
            if (std::chrono::steady_clock::now() > limite)
                return false;
            else
                std::this_thread::sleep_for(10ms);
        return true;
    }

    testing::PrintDb env;
    test::CapturedMessages messages;
    std::mutex mutex;
    std::vector<int> tentativas;
    std::unique_ptr<FilaImpressao> fila;
};

// A failed attempt waits the longer interval; a new failure of another order falls due sooner and is
// tried at its own time, not after the wait already under way.
TEST_F(Reimpressao, ANewFailureIsTriedAtItsOwnTimeWhileAnotherOrderWaitsLonger) {
    ReimpressaoSetor::Instance().SetIntervalos(100ms, 4000ms);
    Iniciar();
    ReimpressaoSetor::Instance().Falhou(60);
    ASSERT_TRUE(Esperar(1));
    ReimpressaoSetor::Instance().Falhou(61);
    ASSERT_TRUE(Esperar(2));
    EXPECT_EQ(Tentativas(), (std::vector<int>{60, 61}));
    ASSERT_TRUE(Esperar(3));
    EXPECT_EQ(Tentativas()[2], 60);  // its minute-like wait came after 61's short one
    EXPECT_TRUE(ReimpressaoSetor::Instance().Aguardando(60));
}

// Orders due at once go oldest failure first; an order no longer open is given up with a log line.
TEST_F(Reimpressao, OldestFailureFirstAndAClosedOrderIsGivenUp) {
    ReimpressaoSetor::Instance().SetIntervalos(300ms, 60000ms);
    ReimpressaoSetor::Instance().Falhou(62);
    ReimpressaoSetor::Instance().Falhou(63);
    std::this_thread::sleep_for(5ms);
    ReimpressaoSetor::Instance().Falhou(60);
    Iniciar();
    ASSERT_TRUE(Esperar(2));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Tentativas(), (std::vector<int>{62, 60}));
    EXPECT_FALSE(ReimpressaoSetor::Instance().Aguardando(63));
    EXPECT_EQ(messages.LogLines(),
              (std::vector<std::string>{
                  "Pedido 63 não está mais aberto: seus tickets que não saíram não serão reimpressos"}));
}

}  // namespace
}  // namespace sc
