#pragma once

#include <string>
#include <vector>

// What the operator is told of a ticket that did not go out as it should, by every ticket routine.
namespace sc::tickets {

// One line, whatever the printer system's text holds.
std::string UmaLinha(std::string s);
// " (item 3)", " (itens 3, 4)"; nothing for no item.
std::string DescricaoItens(const std::vector<int>& itens);
// The printer as the operator knows it: an empty name is the default printer.
std::string NomeImpressora(const std::string& impressora);

// The operator's line for a ticket that did not go out: which ticket, order, printer and why.
std::string LinhaFalha(const std::string& ticket, const std::vector<int>& itens, int pedido,
                       const std::string& impressora, const std::string& motivo);

// Told at once, held by nobody: the log line, and on a desktop a box that nobody waits on.
void AvisarFalha(const std::string& linha, bool registrar);

}  // namespace sc::tickets
