/*
 * Tests drive a LivroTickets through its cycle: claim a printing with Reivindicar, settle the
 * ticket with Liquidar as printed or failed, then hand the items it made ready to MarcarProntos.
 * The fixture's marking callback records each item number it is given, and can be made to refuse.
 * The tests cover which run may print a ticket, when an item counts as ready, how failed tickets
 * are spread over later runs, when an order is free, and the per-thread turn from TomarVez.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "orders/LivroTickets.h"

namespace sc {
namespace {

constexpr int kEmpresa = 1;
constexpr int kPedido = 42;
// Two printings of one company that differ only in their second field; the tests use them as the
// kitchen and the bar.
const Impressao kCozinha{kEmpresa, 1, 1};
const Impressao kBar{kEmpresa, 2, 1};

using Necessidades = std::vector<LivroTickets::Necessidade>;

class LivroTicketsTest : public ::testing::Test {
protected:
    // Every claim is for the same company and order; the needs reach the book through a lambda
    // rather than as a plain value.
    LivroTickets::Reivindicadas Reivindicar(const Necessidades& necessidades) {
        return livro.Reivindicar(kEmpresa, kPedido, [&] { return necessidades; });
    }
    static TicketSetor Ticket(const Impressao& impressao, std::vector<int> itens) {
        return {kEmpresa, kPedido, impressao, std::move(itens)};
    }
    // Settles a ticket and marks what it made ready, as the print routine does.
    bool Imprimiu(const TicketSetor& t) { return livro.MarcarProntos(t, livro.Liquidar(t, true).prontos); }

    // Items handed to the callback, in the order it got them, counting only calls where it
    // returned true.
    std::vector<int> marcados;
    // While set, the callback returns false and records nothing, as a marking that could not be
    // saved would.
    bool bancoFora = false;
    LivroTickets livro{[this](int, int, int item) {
        if (bancoFora) return false;
        marcados.push_back(item);
        return true;
    }};
};

// First claim wins (true). A second claim gets false because the ticket is still on its way. A
// failed settle releases it, so the next claim wins again.
TEST_F(LivroTicketsTest, APrintingOnItsWayIsClaimedByNoOtherRunUntilItSettles) {
    EXPECT_EQ(Reivindicar({{1, kCozinha}}).minhas, std::vector<bool>{true});
    EXPECT_EQ(Reivindicar({{1, kCozinha}}).minhas, std::vector<bool>{false}) << "on its way";
    livro.Liquidar(Ticket(kCozinha, {1}), false);
    EXPECT_EQ(Reivindicar({{1, kCozinha}}).minhas, std::vector<bool>{true}) << "failed: claimed again";
    Imprimiu(Ticket(kCozinha, {1}));
    EXPECT_EQ(marcados, std::vector<int>{1});
}

// Item 1 needs both printings. Settling the kitchen alone leaves it not ready; settling the bar
// makes items 1 and 2 ready, and nothing is marked until MarcarProntos.
TEST_F(LivroTicketsTest, AnItemIsMarkedOnceEveryPrintingItNeedsWentOut) {
    EXPECT_EQ(Reivindicar({{1, kCozinha}, {1, kBar}, {2, kBar}}).minhas,
              (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(livro.Liquidar(Ticket(kCozinha, {1}), true).prontos.empty()) << "the bar's ticket is not out";
    const auto fim = livro.Liquidar(Ticket(kBar, {1, 2}), true);
    EXPECT_EQ(fim.prontos, (std::vector<int>{1, 2}));
    EXPECT_TRUE(marcados.empty()) << "marked only when asked";
    EXPECT_TRUE(livro.MarcarProntos(Ticket(kBar, {1, 2}), fim.prontos));
    EXPECT_EQ(marcados, (std::vector<int>{1, 2}));
}

// Once marked, item 1 is dropped from the book, so a later claim for a new item 1 wins.
TEST_F(LivroTicketsTest, AMarkedItemIsForgottenSoItsNumberMayComeBackForANewItem) {
    Reivindicar({{1, kCozinha}});
    Imprimiu(Ticket(kCozinha, {1}));
    EXPECT_EQ(Reivindicar({{1, kCozinha}}).minhas, std::vector<bool>{true});
}

// Three settles of one ticket: failed, failed, printed. Only the first failure sets primeiraFalha.
// The second sets neither flag, and falhouEm is set only on the success that ends the failures.
TEST_F(LivroTicketsTest, AFailureIsToldOnceAndItsAgeIsKnownWhenTheTicketFinallyPrints) {
    const auto t = Ticket(kCozinha, {1});
    Reivindicar({{1, kCozinha}});
    EXPECT_TRUE(livro.Liquidar(t, false).primeiraFalha);
    Reivindicar({{1, kCozinha}});
    const auto segunda = livro.Liquidar(t, false);
    EXPECT_FALSE(segunda.primeiraFalha);
    EXPECT_FALSE(segunda.falhouEm);
    Reivindicar({{1, kCozinha}});
    EXPECT_TRUE(livro.Liquidar(t, true).falhouEm);
}

// With kAtrasadosPorVez + 2 failed tickets, one claim wins exactly kAtrasadosPorVez of them and
// reports restantes; the next claim wins the other 2 and reports none left.
TEST_F(LivroTicketsTest, FailedTicketsGoOutAFewPerRunAndTheRestWaitsForTheNextRun) {
    const int total = LivroTickets::kAtrasadosPorVez + 2;
    Necessidades necessidades;
    for (int item = 1; item <= total; ++item) necessidades.push_back({item, kCozinha});
    Reivindicar(necessidades);
    for (int item = 1; item <= total; ++item) livro.Liquidar(Ticket(kCozinha, {item}), false);

    const auto primeira = Reivindicar(necessidades);
    EXPECT_EQ(std::count(primeira.minhas.begin(), primeira.minhas.end(), true),
              LivroTickets::kAtrasadosPorVez);
    EXPECT_TRUE(primeira.restantes);
    const auto segunda = Reivindicar(necessidades);
    EXPECT_EQ(std::count(segunda.minhas.begin(), segunda.minhas.end(), true), 2);
    EXPECT_FALSE(segunda.restantes);
}

// Livre is true for an untouched order. While the kitchen ticket has failed, marking the bar's
// item returns false; once the kitchen prints, marking returns true.
TEST_F(LivroTicketsTest, AnOrderOwesNothingOnlyWhenNothingOfItIsOnItsWayOrFailed) {
    EXPECT_TRUE(livro.Livre(kEmpresa, kPedido));
    Reivindicar({{1, kCozinha}, {2, kBar}});
    EXPECT_FALSE(livro.Livre(kEmpresa, kPedido)) << "on its way";
    livro.Liquidar(Ticket(kCozinha, {1}), false);
    EXPECT_FALSE(Imprimiu(Ticket(kBar, {2}))) << "the kitchen's ticket failed";
    Reivindicar({{1, kCozinha}});
    EXPECT_TRUE(Imprimiu(Ticket(kCozinha, {1})));
}

// The callback refuses while the ticket prints, so item 1 stays unmarked. The next claim does not
// win it again, but marks it without a second print.
TEST_F(LivroTicketsTest, AnItemThatCouldNotBeMarkedStaysOutAndIsMarkedByTheNextRunWithoutPrinting) {
    Reivindicar({{1, kCozinha}});
    bancoFora = true;
    Imprimiu(Ticket(kCozinha, {1}));
    EXPECT_TRUE(marcados.empty());
    bancoFora = false;
    EXPECT_EQ(Reivindicar({{1, kCozinha}}).minhas, std::vector<bool>{false}) << "never printed twice";
    EXPECT_EQ(marcados, std::vector<int>{1});
}

// ReivindicarTrabalho claims a job outside an order run; an order run's claim for the same
// printing then loses.
TEST_F(LivroTicketsTest, AJobAFormerRunLeftOnItsWayIsNotPrintedAgainAndItsItemIsMarkedByTheOrdersRun) {
    livro.ReivindicarTrabalho(Ticket(kCozinha, {1}));
    EXPECT_EQ(Reivindicar({{1, kCozinha}}).minhas, std::vector<bool>{false});
    EXPECT_EQ(livro.Liquidar(Ticket(kCozinha, {1}), true).prontos, std::vector<int>{1});

    // Ended before the order's run knew what its item needs: that run marks it.
    livro.ReivindicarTrabalho(Ticket(kBar, {7}));
    // Item 7's needs were never claimed by an order run, so this settle readies nothing. The later
    // claim for item 7 marks it.
    EXPECT_TRUE(livro.Liquidar(Ticket(kBar, {7}), true).prontos.empty());
    EXPECT_EQ(Reivindicar({{7, kBar}}).minhas, std::vector<bool>{false});
    EXPECT_EQ(marcados, std::vector<int>{7});
}

// TomarVez returns a turn that tests as false while this thread already holds one.
TEST_F(LivroTicketsTest, ARunAskedForAgainOnTheSameThreadGetsNoTurnWhileAnotherThreadGetsItOnceFree) {
    bool outraTeveVez = false;
    std::thread outra;
    {
        const auto vez = livro.TomarVez();
        ASSERT_TRUE(vez);
        EXPECT_FALSE(livro.TomarVez()) << "nested in the same run";
        // This thread starts while vez is still held; the test expects it to end with the turn
        // once the scope releases vez.
        outra = std::thread([&] { outraTeveVez = static_cast<bool>(livro.TomarVez()); });
    }
    outra.join();
    EXPECT_TRUE(outraTeveVez);
    EXPECT_TRUE(livro.TomarVez()) << "the turn is free again on this thread";
}

}  // namespace
}  // namespace sc
