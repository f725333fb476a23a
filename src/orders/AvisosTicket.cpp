/*
 * Builds the operator's one-line notice for a ticket that did not print: LinhaFalha joins ticket,
 * item list, order, printer name and the flattened reason, and AvisarFalha writes it to the log
 * only when asked but shows it every time.
 */
#include "orders/AvisosTicket.h"

#include "core/Log.h"
#include "core/Messages.h"

namespace sc::tickets {

std::string UmaLinha(std::string s) {
    // Each CR and each LF becomes one space, so "\r\n" turns into two spaces and the length never
    // changes.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string DescricaoItens(const std::vector<int>& itens) {
    if (itens.empty()) return {};
    std::string out = itens.size() == 1 ? " (item " : " (itens ";
    // The separator goes before every entry except the first.
    for (std::size_t i = 0; i < itens.size(); ++i) out += (i ? ", " : "") + std::to_string(itens[i]);
    return out + ")";
}

std::string NomeImpressora(const std::string& impressora) {
    return impressora.empty() ? "padrão" : impressora;
}

std::string LinhaFalha(const std::string& ticket, const std::vector<int>& itens, int pedido,
                       const std::string& impressora, const std::string& motivo) {
    return "Ticket não impresso: " + ticket + DescricaoItens(itens) + " do pedido " + std::to_string(pedido) +
           " na impressora " + NomeImpressora(impressora) + ": " + UmaLinha(motivo);
}

void AvisarFalha(const std::string& linha, bool registrar) {
    if (registrar) LogMemo(linha);
    Messages()->Notice(linha);
}

}  // namespace sc::tickets
