#pragma once

#include <chrono>
#include <compare>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace sc {

// A sector printing: the company, the sector and the printing's number within the sector.
struct Impressao {
    int empresa = 0, setor = 0, sequencia = 0;
    auto operator<=>(const Impressao&) const = default;
};

// One sector ticket as the ledger knows it: one printing of one order, for one item or, grouped, for
// several.
struct TicketSetor {
    int empresa = 0, pedido = 0;
    Impressao impressao;
    std::vector<int> itens;
};

// The ledger of sector tickets: what became of every sector printing of the items not yet marked
// printed. Its books change only under its lock (the turn, below, is a lock of its own that orders whole
// runs), and these rules hold:
//
// - Claim. A printing is claimed for one run before its ticket is rendered; a printing claimed, or
//   already out, is given to no other run. The order's waiting items are read under the same lock as
//   the claims, so that no item is marked (and forgotten) between the read and the claims.
// - Print each. The run that claimed a ticket prints it once and settles it once, printed or not;
//   a job whose end comes later is settled by whoever learns the end.
// - Settle. A printed ticket counts as out for each of its items; an item is marked printed once every
//   printing it needs is out, and then forgotten (its number may come back for a new item after a
//   removal). A failed ticket stays failed until it prints, so the operator is told once and the
//   retry knows its age; failed tickets go out a few per run (kAtrasadosPorVez).
// - An order owes nothing once none of its printings is on its way or failed.
//
// An item is therefore never printed twice by a printing (claimed once, out once) and never lost (it
// stays unmarked until each printing went out).
class LivroTickets {
public:
    using Relogio = std::chrono::steady_clock;
    // Marks one item printed in the database: false when it could not (the item then stays waiting).
    using Marcar = std::function<bool(int empresa, int pedido, int item)>;

    // Tickets that failed before, claimed by one run at most: a printer that comes back with a long
    // backlog must not hold the other printers' new tickets behind it.
    static constexpr int kAtrasadosPorVez = 8;

    explicit LivroTickets(Marcar marcar);
    LivroTickets(const LivroTickets&) = delete;
    LivroTickets& operator=(const LivroTickets&) = delete;

    // The process's ledger, marking through the database (orders/DesfechoTicket.cpp).
    static LivroTickets& Instance();

    // The right to run an order's sector tickets: one run at a time in the process, and none for a
    // call nested in a run of the same thread (a print dialog's event loop: the outer run still prints,
    // and what it leaves goes with the next run).
    class Vez {
    public:
        ~Vez();
        Vez(const Vez&) = delete;
        Vez& operator=(const Vez&) = delete;
        explicit operator bool() const { return lock_.owns_lock(); }

    private:
        friend class LivroTickets;
        explicit Vez(std::mutex& turno);
        std::unique_lock<std::mutex> lock_;
    };
    Vez TomarVez();

    // One row of the order's routing: an item waiting to be marked and one printing it needs.
    struct Necessidade {
        int item = 0;
        Impressao impressao;
    };
    struct Reivindicadas {
        std::vector<bool> minhas;  // per need, in order: claimed now by this run
        bool restantes = false;    // failed printings left for the order's next run
    };
    // Claims for this run the printings the order's waiting items need (read by `ler`, under the lock)
    // that are neither out nor on their way, and marks the waiting items whose every printing is out.
    Reivindicadas Reivindicar(int empresa, int pedido, const std::function<std::vector<Necessidade>()>& ler);
    // A job a former run of the process left on its way: claimed until its end is known.
    void ReivindicarTrabalho(const TicketSetor& t);

    struct Liquidacao {
        bool primeiraFalha = false;                   // failed, and not failed before
        std::optional<Relogio::time_point> falhouEm;  // printed after failing: its first failure
        std::vector<int> prontos;                     // items whose every printing is now out
    };
    // The end of a claimed ticket: printed or not.
    Liquidacao Liquidar(const TicketSetor& t, bool impresso);
    // Marks printed the items a settle found ready; true when the order then owes nothing.
    bool MarcarProntos(const TicketSetor& t, const std::vector<int>& prontos);

    // Nothing of the order is on its way or failed.
    bool Livre(int empresa, int pedido);
    // Forgets every printing (tests, between databases).
    void Esquecer();

private:
    struct Item {
        int empresa = 0, pedido = 0, item = 0;
        auto operator<=>(const Item&) const = default;
    };

    bool LivreSemTrava(int empresa, int pedido) const;
    bool EmCurso(const Item& item) const;
    bool Pronto(const Item& item);
    void MarcarSemTrava(const Item& item);
    void Podar(int empresa, int pedido, const std::set<int>& aguardando);

    Marcar marcar_;
    std::mutex turno_;  // one run at a time
    std::mutex mutex_;  // the maps below
    std::map<Item, std::set<Impressao>> feitas_, emCurso_, necessarias_;
    std::map<Item, std::map<Impressao, Relogio::time_point>> falhas_;  // when each first failed
};

// Forgets every sector ticket on its way, failed or waiting for its retry: the ledger, what is owed,
// the operator's notice and the retries (tests, between databases).
void EsquecerImpressoesPendentes();

// At start-up, on the print thread: learns the end of the jobs the last run left with the printer
// system (claimed in the ledger until then) and schedules the orders it still owed (TicketsDevidos)
// for their retry, oldest first; an order owed for longer than `validade` is not printed.
void RetomarImpressoesPendentes(std::chrono::seconds validade);

}  // namespace sc
