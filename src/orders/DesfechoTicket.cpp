#include "orders/DesfechoTicket.h"

#include <chrono>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/AvisosTicket.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Itens.h"
#include "printing/AvisoImpressoras.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"
#include "util/Convert.h"

namespace sc {

namespace tickets {

namespace {

using Relogio = LivroTickets::Relogio;

// The ticket as the operator's notice counts it: one per item, or one per grouped printing.
std::string ChaveAviso(const Ticket& t) {
    std::string chave = std::to_string(t.impressao.setor) + "/" + std::to_string(t.impressao.sequencia);
    if (!t.agrupado && !t.itens.empty()) chave += "/" + std::to_string(t.itens.front());
    return chave;
}

}  // namespace

bool MarcarImpresso(int empresa, int pedido, int item) {
    try {
        auto con = ConexaoPrivada();
        // The item queue may be writing another item of this order (its service-charge shares touch
        // every item) while the print thread marks it: a clash is retried, not reported.
        orders::EmUnidade(*con, [&] {
            tabelas::Itens(*con).MarcarImpresso(empresa, orders::IdPedido(pedido), orders::IdItem(item));
        });
        return true;
    } catch (const std::exception& e) {
        LogMemo(e.what());
        return false;
    }
}

void Concluir(const Ticket& t, const std::string& titulo, bool impresso, const std::string& motivo,
              bool avisar) {
    auto& livro = LivroTickets::Instance();
    const auto fim = livro.Liquidar(t, impresso);
    auto& devidos = TicketsDevidos::Instance();
    if (!impresso) {
        if (fim.primeiraFalha && avisar) LogMemo(LinhaFalha(titulo, t.itens, t.pedido, t.impressora, motivo));
        AvisoImpressoras::Instance().Falhou(t.impressora, t.pedido, ChaveAviso(t), UmaLinha(motivo));
        devidos.Falhou(t.pedido);
        devidos.Terminado(t.devido);
        ReimpressaoSetor::Instance().Falhou(t.pedido);
        return;
    }
    if (!motivo.empty()) {
        // It may have come out, or half of it: reprinting it blindly could double the dish.
        AvisarFalha("Ticket talvez impresso: " + titulo + DescricaoItens(t.itens) + " do pedido " +
                        std::to_string(t.pedido) + " na impressora " + NomeImpressora(t.impressora) + ": " +
                        UmaLinha(motivo) + ". Confira na impressora; ele não será reimpresso",
                    true);
    }
    if (fim.falhouEm) {
        const auto segundos =
            std::chrono::duration_cast<std::chrono::seconds>(Relogio::now() - *fim.falhouEm).count();
        LogMemo("Ticket impresso após falha: " + titulo + DescricaoItens(t.itens) + " do pedido " +
                std::to_string(t.pedido) + " na impressora " + NomeImpressora(t.impressora) + " (" +
                std::to_string(segundos) + " s depois da falha)");
    }
    // Marked after the lines above: whoever sees the item marked finds them in the log.
    const bool livre = livro.MarcarProntos(t, fim.prontos);
    devidos.Terminado(t.devido);
    AvisoImpressoras::Instance().Saiu(t.impressora, t.pedido, ChaveAviso(t));
    if (livre) {
        if (ReimpressaoSetor::Instance().Aguardando(t.pedido))
            ReimpressaoSetor::Instance().Resolvido(t.pedido);
        devidos.Quitado(t.pedido);
    }
}

void AoTerminar(const std::shared_ptr<PrintOutcome>& trabalho, Ticket t, std::string titulo) {
    std::weak_ptr<PrintOutcome> fraco = trabalho;
    trabalho->OnDone(
        [fraco, t = std::move(t), titulo = std::move(titulo)](bool impresso, const std::string& motivo) {
            const auto trabalho = fraco.lock();
            if (trabalho && trabalho->Interrupted()) return;
            Concluir(t, titulo, impresso, motivo, true);
        });
}

}  // namespace tickets

LivroTickets& LivroTickets::Instance() {
    static LivroTickets livro(tickets::MarcarImpresso);
    return livro;
}

bool TDM::AtualizarItemImpresso(int pPedido, int pItem) {
    return tickets::MarcarImpresso(StrToInt(SettingsStore::Instance().Snapshot().edt_empresa), pPedido,
                                   pItem);
}

}  // namespace sc
