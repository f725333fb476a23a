// What the sector tickets owe across a restart: forgotten between test databases, resumed at start-up.
#include <algorithm>
#include <ctime>

#include "core/Log.h"
#include "orders/DesfechoTicket.h"
#include "orders/LivroTickets.h"
#include "printing/AvisoImpressoras.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"

namespace sc {

namespace {

// Formats a stored seconds count as local "HH:MM" for the log line; 16 bytes hold those five
// characters and the terminator.
std::string HoraDe(TicketsDevidos::Segundos quando) {
    const std::time_t t = static_cast<std::time_t>(quando);
    std::tm local{};
    localtime_r(&t, &local);
    char texto[16];
    std::strftime(texto, sizeof texto, "%H:%M", &local);
    return texto;
}

}  // namespace

// Clears the pending-ticket state of four singletons: the due tickets, the printer warnings, the
// ticket ledger and the sector reprints.
void EsquecerImpressoesPendentes() {
    TicketsDevidos::Instance().Fechar();
    AvisoImpressoras::Instance().Limpar();
    LivroTickets::Instance().Esquecer();
    ReimpressaoSetor::Instance().Limpar();
}

// Works in three passes over the due-ticket record. Orders whose last due ticket is older than
// validade are dropped, each with a log line. Every recorded job is then followed again, so that
// its end settles its ticket. Finally the remaining orders resume their sector reprint, oldest
// first.
void RetomarImpressoesPendentes(std::chrono::seconds validade) {
    auto& devidos = TicketsDevidos::Instance();
    const auto agora = TicketsDevidos::Agora();
    auto pedidos = devidos.Pedidos();
    for (auto it = pedidos.begin(); it != pedidos.end();) {
        // Example: with validade 600 s, an order last due 700 s ago is dropped and logged as "mais
        // de 10 min".
        if (agora - it->second.ultima <= validade.count()) {
            ++it;
            continue;
        }
        LogMemo("Pedido " + std::to_string(it->first) + ": tickets devidos desde as " +
                HoraDe(it->second.ultima) + " não serão impressos (mais de " +
                std::to_string(validade.count() / 60) + " min)");
        devidos.Esquecer(it->first);
        // Removed from the local copy as well, so the reprint pass below skips it.
        it = pedidos.erase(it);
    }

    auto sistema = Impressoras();
    for (const auto& trabalho : devidos.Trabalhos()) {
        int id = trabalho.id;
        if (id == 0) {
            // The last run stopped between writing it down and learning its id: the printer system may
            // have it all the same.
            try {
                id = sistema->FindJob(trabalho.impressora, trabalho.titulo, trabalho.enviado - 1);
            } catch (const std::exception& e) {
                LogMemo(e.what());
            }
        }
        if (id == 0) {
            // Never accepted: the order's run prints it.
            devidos.Terminado(trabalho.chave);
            continue;
        }
        // The found id is recorded against the due key before the job is followed.
        devidos.Aceito(trabalho.chave, id);
        tickets::Ticket t;
        t.pedido = trabalho.pedido;
        t.empresa = trabalho.empresa;
        t.impressora = trabalho.impressora;
        t.impressao = {trabalho.empresa, trabalho.setor, trabalho.sequencia};
        t.itens = trabalho.itens;
        t.agrupado = trabalho.agrupado;
        t.devido = trabalho.chave;
        // Claimed until its end is known: the order's run does not print it meanwhile.
        LivroTickets::Instance().ReivindicarTrabalho(t);
        // The title's last word is cut before it goes to AoTerminar, so "Cozinha 12" passes as
        // "Cozinha"; a title without a space passes whole.
        const auto espaco = trabalho.titulo.rfind(' ');
        tickets::AoTerminar(
            sistema->Follow(id, trabalho.impressora), t,
            espaco == std::string::npos ? trabalho.titulo : trabalho.titulo.substr(0, espaco));
    }

    std::vector<std::pair<TicketsDevidos::Segundos, int>> ordem;
    for (const auto& [pedido, p] : pedidos) ordem.emplace_back(p.primeira, pedido);
    // Pairs sort by first due time, with the order id breaking ties. A negative age (a clock moved
    // back) is clamped to 0.
    std::sort(ordem.begin(), ordem.end());
    for (const auto& [primeira, pedido] : ordem)
        ReimpressaoSetor::Instance().Retomar(
            pedido, std::chrono::seconds(std::max<std::int64_t>(0, agora - primeira)));
    if (!ordem.empty())
        LogMemo("Retomando os tickets devidos de " + std::to_string(ordem.size()) +
                (ordem.size() == 1 ? " pedido" : " pedidos"));
}

}  // namespace sc
