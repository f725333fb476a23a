// Placeholder until the ticket routines are in: every observation and closing ticket is reported as
// not printed, so no event takes a ticket for printed.
#include <stdexcept>

#include "orders/TDM.h"

namespace sc {

void TDM::ImprimirItensObs(int, int) {
    throw std::runtime_error("Impressão de tickets indisponível");
}

void TDM::ImprimirPedido(int, int) {
    throw std::runtime_error("Impressão de tickets indisponível");
}

}  // namespace sc
