/*
 * Tracks, per order item, the sector printings that are done, in progress, needed and failed (with
 * the time of the first failure), all guarded by mutex_. A run takes the turn with TomarVez, then
 * Reivindicar reads the order's needs and claims printings. Each claimed ticket ends in Liquidar,
 * whose ready items go to MarcarProntos. That calls the marking callback and drops the item's
 * records only when the callback succeeds. Livre reports whether the order has anything in
 * progress or failed.
 */
#include "orders/LivroTickets.h"

#include <algorithm>
#include <climits>

namespace sc {
namespace {

// Set only by a Vez that actually locked turno_, so a nested TomarVez on the same thread returns
// an empty Vez instead of blocking on the non-recursive mutex it already holds.
thread_local bool g_emVez = false;  // this thread runs an order's sector tickets

// The entries of one order in a map keyed by item.
template <class Mapa, class F>
void DoPedido(Mapa& mapa, int empresa, int pedido, F f) {
    // Item compares empresa, pedido, item in that order, so INT_MIN finds the order's first key.
    // The callback returns the next iterator, which lets it erase as it walks.
    for (auto it = mapa.lower_bound({empresa, pedido, INT_MIN});
         it != mapa.end() && it->first.empresa == empresa && it->first.pedido == pedido;)
        it = f(it);
}

}  // namespace

LivroTickets::LivroTickets(Marcar marcar) : marcar_(std::move(marcar)) {}

LivroTickets::Vez::Vez(std::mutex& turno) {
    if (g_emVez) return;
    lock_ = std::unique_lock(turno);
    g_emVez = true;
}

LivroTickets::Vez::~Vez() {
    // A nested, empty Vez leaves the flag alone, so the outer run still counts as running.
    if (lock_.owns_lock()) g_emVez = false;
}

LivroTickets::Vez LivroTickets::TomarVez() {
    return Vez(turno_);
}

LivroTickets::Reivindicadas LivroTickets::Reivindicar(int empresa, int pedido,
                                                      const std::function<std::vector<Necessidade>()>& ler) {
    std::lock_guard lock(mutex_);
    const auto necessidades = ler();
    std::set<int> aguardando;
    for (const auto& n : necessidades) aguardando.insert(n.item);
    Podar(empresa, pedido, aguardando);
    // Needs are rebuilt from this read alone, so a printing no longer routed to the item stops
    // counting toward Pronto.
    for (int item : aguardando) necessarias_[{empresa, pedido, item}].clear();

    Reivindicadas out;
    out.minhas.reserve(necessidades.size());
    int atrasados = 0;
    for (const auto& [item, impressao] : necessidades) {
        const Item chave{empresa, pedido, item};
        necessarias_[chave].insert(impressao);
        // A need listed twice gets false the second time, because the first occurrence already put
        // it in emCurso_.
        bool minha = !feitas_[chave].count(impressao) && !emCurso_[chave].count(impressao);
        if (minha) {
            const auto f = falhas_.find(chave);
            // ++atrasados runs only for earlier failures. With 10 failed needs, the first 8 are
            // claimed and the 9th and 10th are left, with restantes set.
            if (f != falhas_.end() && f->second.count(impressao) && ++atrasados > kAtrasadosPorVez) {
                out.restantes = true;
                minha = false;
            }
        }
        if (minha) emCurso_[chave].insert(impressao);
        out.minhas.push_back(minha);
    }
    // Items whose every printing already went out (jobs of a former run that completed) are marked now.
    for (int item : aguardando) {
        const Item chave{empresa, pedido, item};
        if (!EmCurso(chave) && Pronto(chave)) MarcarSemTrava(chave);
    }
    return out;
}

void LivroTickets::ReivindicarTrabalho(const TicketSetor& t) {
    std::lock_guard lock(mutex_);
    // Inserted without checking feitas_, so the job counts as in progress for each of its items
    // until Liquidar settles it.
    for (int item : t.itens) emCurso_[{t.empresa, t.pedido, item}].insert(t.impressao);
}

LivroTickets::Liquidacao LivroTickets::Liquidar(const TicketSetor& t, bool impresso) {
    std::lock_guard lock(mutex_);
    Liquidacao out;
    for (int item : t.itens) {
        const Item chave{t.empresa, t.pedido, item};
        emCurso_[chave].erase(t.impressao);
        auto& falhas = falhas_[chave];
        if (!impresso) {
            // try_emplace keeps the first failure's time, so only a printing's first failure sets
            // primeiraFalha.
            if (falhas.try_emplace(t.impressao, Relogio::now()).second) out.primeiraFalha = true;
            continue;
        }
        feitas_[chave].insert(t.impressao);
        if (auto f = falhas.find(t.impressao); f != falhas.end()) {
            // Across several items, the earliest failure time is the one reported.
            if (!out.falhouEm || f->second < *out.falhouEm) out.falhouEm = f->second;
            falhas.erase(f);
        }
        // Needs unknown (a job of a former run, ended before the order's run): the order's run marks it.
        if (Pronto(chave)) out.prontos.push_back(item);
    }
    return out;
}

bool LivroTickets::MarcarProntos(const TicketSetor& t, const std::vector<int>& prontos) {
    std::lock_guard lock(mutex_);
    // An item whose mark fails keeps its records and stays waiting.
    for (int item : prontos) MarcarSemTrava({t.empresa, t.pedido, item});
    return LivreSemTrava(t.empresa, t.pedido);
}

bool LivroTickets::Livre(int empresa, int pedido) {
    std::lock_guard lock(mutex_);
    return LivreSemTrava(empresa, pedido);
}

void LivroTickets::Esquecer() {
    std::lock_guard lock(mutex_);
    feitas_.clear();
    emCurso_.clear();
    necessarias_.clear();
    falhas_.clear();
}

bool LivroTickets::LivreSemTrava(int empresa, int pedido) const {
    bool livre = true;
    const auto vazio = [&](const auto& mapa) {
        DoPedido(mapa, empresa, pedido, [&](auto it) {
            // Empty sets left behind by operator[] or erase do not count against the order.
            if (!it->second.empty()) livre = false;
            return std::next(it);
        });
    };
    vazio(emCurso_);
    vazio(falhas_);
    return livre;
}

bool LivroTickets::EmCurso(const Item& item) const {
    const auto it = emCurso_.find(item);
    return it != emCurso_.end() && !it->second.empty();
}

// Every printing the item needs is out (and its needs are known).
bool LivroTickets::Pronto(const Item& item) {
    const auto& precisa = necessarias_[item];
    const auto& feitas = feitas_[item];
    // std::includes needs both ranges sorted, which std::set gives by Impressao's ordering. With
    // needs {A,B}: done {A} gives false, done {A,B,C} gives true. An item with no recorded needs
    // is never ready.
    return !precisa.empty() && std::includes(feitas.begin(), feitas.end(), precisa.begin(), precisa.end());
}

void LivroTickets::MarcarSemTrava(const Item& item) {
    // emCurso_ is left as it is; only the done, needed and failed records are dropped.
    if (!marcar_(item.empresa, item.pedido, item.item)) return;
    feitas_.erase(item);
    necessarias_.erase(item);
    falhas_.erase(item);
}

// Items of the order that are no longer waiting (marked printed, or gone) are forgotten.
void LivroTickets::Podar(int empresa, int pedido, const std::set<int>& aguardando) {
    const auto podar = [&](auto& mapa) {
        DoPedido(mapa, empresa, pedido, [&](auto it) {
            // Entries of waiting items, or of items with a printing still in progress, are kept;
            // map::erase returns the following iterator.
            return aguardando.count(it->first.item) || EmCurso(it->first) ? std::next(it) : mapa.erase(it);
        });
    };
    podar(feitas_);
    podar(necessarias_);
    podar(falhas_);
}

}  // namespace sc
