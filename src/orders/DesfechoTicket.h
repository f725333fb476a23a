#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orders/LivroTickets.h"

namespace sc {
class PrintOutcome;
}

// How a sector ticket ends, whoever learns it: settled in the ledger, its items marked printed once
// every printing they need is out, what is owed struck out, and the operator told of a failure once.
namespace sc::tickets {

// A sector ticket with what printing it takes.
struct Ticket : TicketSetor {
    int rel = 0, id2 = 0;
    bool dialog = false, agrupado = false;
    std::string impressora;
    int vias = 1;
    std::int64_t devido = 0;  // its job in TicketsDevidos, once on its way
};

// The end of one sector ticket: printed, or not and why. Runs on the thread that learnt it (the
// print thread, or the printer system's watcher for a job that took its time). `avisar`: the failure
// goes to the log here (else its caller logs it).
void Concluir(const Ticket& t, const std::string& titulo, bool impresso, const std::string& motivo,
              bool avisar);

// Settles the ticket when the printer system reports its job's end; a job left behind by a process
// that stops is not decided here (the next start learns it).
void AoTerminar(const std::shared_ptr<PrintOutcome>& trabalho, Ticket t, std::string titulo);

// Marks one item printed in the database; a failure goes to the log and gives false (the item then
// stays waiting).
bool MarcarImpresso(int empresa, int pedido, int item);

}  // namespace sc::tickets
