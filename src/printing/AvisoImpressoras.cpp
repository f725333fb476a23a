/*
 * Keeps, for each printer name, the set of (order, ticket) pairs whose prints failed, along with
 * the latest reason, and republishes the notice as a status message after each change. Falhou adds
 * a pair. Saiu and Esquecer remove pairs and drop any printer whose set becomes empty, and Limpar
 * drops them all. Each of these changes the map under mutex_ and then passes its lock to Publicar,
 * which releases it before building and sending the text.
 */
#include "printing/AvisoImpressoras.h"

#include "core/Messages.h"

namespace sc {
namespace {

// An empty name reads as the default printer. For example, ("", 2, "") gives "Impressora padrão: 2
// tickets aguardando", and ("Cozinha", 1, "sem papel") gives "Impressora Cozinha: 1 ticket
// aguardando: sem papel".
std::string Linha(const std::string& impressora, std::size_t tickets, const std::string& motivo) {
    return "Impressora " + (impressora.empty() ? std::string("padrão") : impressora) + ": " +
           std::to_string(tickets) + (tickets == 1 ? " ticket aguardando" : " tickets aguardando") +
           (motivo.empty() ? "" : ": " + motivo);
}

}  // namespace

AvisoImpressoras& AvisoImpressoras::Instance() {
    static AvisoImpressoras instancia;
    return instancia;
}

void AvisoImpressoras::Falhou(const std::string& impressora, int pedido, const std::string& ticket,
                              const std::string& motivo) {
    std::unique_lock lock(mutex_);
    auto& i = impressoras_[impressora];
    // The set ignores a pair it already holds, so a ticket that fails again is counted once, while
    // the reason is always replaced by the newest one.
    i.tickets.insert({pedido, ticket});
    i.motivo = motivo;
    Publicar(lock);
}

void AvisoImpressoras::Saiu(const std::string& impressora, int pedido, const std::string& ticket) {
    std::unique_lock lock(mutex_);
    auto it = impressoras_.find(impressora);
    // A printer with no failed tickets has nothing to remove, and nothing is republished.
    if (it == impressoras_.end()) return;
    it->second.tickets.erase({pedido, ticket});
    if (it->second.tickets.empty()) impressoras_.erase(it);
    Publicar(lock);
}

void AvisoImpressoras::Esquecer(int pedido) {
    std::unique_lock lock(mutex_);
    for (auto it = impressoras_.begin(); it != impressoras_.end();) {
        std::erase_if(it->second.tickets, [&](const auto& t) { return t.first == pedido; });
        // erase returns the next element, so the loop advances the same way whether the printer
        // was dropped or kept.
        it = it->second.tickets.empty() ? impressoras_.erase(it) : std::next(it);
    }
    Publicar(lock);
}

void AvisoImpressoras::Limpar() {
    std::unique_lock lock(mutex_);
    impressoras_.clear();
    Publicar(lock);
}

std::string AvisoImpressoras::Texto() const {
    std::lock_guard lock(mutex_);
    std::string texto;
    for (const auto& [nome, i] : impressoras_)
        texto += (texto.empty() ? "" : "\n") + Linha(nome, i.tickets.size(), i.motivo);
    return texto;
}

void AvisoImpressoras::Publicar(std::unique_lock<std::mutex>& lock) {
    // The lock must be released first because Texto takes mutex_ itself, and std::mutex cannot be
    // locked twice by the same thread.
    lock.unlock();
    // One publisher at a time, each reading the state anew: the last text shown is the current one.
    std::lock_guard publicar(publicarMutex_);
    const std::string texto = Texto();
    // An unchanged text is not sent again, so repeated calls with no visible change stay quiet.
    if (texto == publicado_) return;
    publicado_ = texto;
    Messages()->Status(texto);
}

}  // namespace sc
