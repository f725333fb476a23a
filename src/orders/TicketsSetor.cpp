// The sector tickets of an order's new items, TDM.ImprimirItensPedido: the printings claimed in the
// ticket ledger (orders/LivroTickets.h), each printed through PrepararRelatorio and settled once
// (orders/DesfechoTicket.h).
#include <map>
#include <tuple>

#include "core/Dados.h"
#include "core/Settings.h"
#include "orders/DesfechoTicket.h"
#include "orders/LivroTickets.h"
#include "orders/TDM.h"
#include "orders/tabelas/ImpressoesSetor.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"
#include "util/Convert.h"

namespace sc {

namespace {

using tickets::Concluir;
using tickets::Ticket;

std::string ListaItens(const std::vector<int>& itens) {
    std::string lista = ",";
    for (int i : itens) lista += std::to_string(i) + ",";
    return lista;
}

// The tickets of the printings this run claimed, in the order of the routing; a grouped printing makes
// one ticket, on the row of its lowest new item, for all of the order's new items that it prints.
std::vector<Ticket> TicketsReivindicados(const std::vector<tabelas::Roteamento>& rotas,
                                         const std::vector<bool>& minhas, int empresa) {
    std::vector<Ticket> tickets;
    std::map<Impressao, std::size_t> agrupados;
    for (std::size_t i = 0; i < rotas.size(); ++i) {
        if (!minhas[i]) continue;
        const auto& r = rotas[i];
        const int item = static_cast<int>(r.item.valor);
        Ticket t;
        t.rel = r.arquivo;
        t.pedido = static_cast<int>(r.pedido.valor);
        t.empresa = empresa;
        t.dialog = r.dialog;
        t.impressora = r.impressora;
        t.vias = r.vias;
        t.impressao = {empresa, r.setor, r.sequencia};
        t.agrupado = r.agrupar;
        if (t.agrupado) {
            auto found = agrupados.find(t.impressao);
            if (found != agrupados.end()) {
                tickets[found->second].itens.push_back(item);
                continue;
            }
            t.id2 = r.setor;
            agrupados[t.impressao] = tickets.size();
        } else {
            t.id2 = item;
        }
        t.itens.push_back(item);
        tickets.push_back(std::move(t));
    }
    return tickets;
}

// One run's printing of the tickets it claimed, each settled once: at once, or when its job ends.
class Rodada {
public:
    void Imprimir(Ticket& t);

    // The first template that could not be fetched (the run raises it once the others were handed over).
    std::string primeiraFalha;
    // A printer that refused a ticket of this run refuses the next ones as well: they fail with its
    // reason without being rendered, so a printer that is down costs one ticket's work per run.
    std::map<std::string, std::tuple<std::string, int, std::string>> recusadas;  // printer -> why, template

private:
    TicketsDevidos& devidos_ = TicketsDevidos::Instance();
};

void Rodada::Imprimir(Ticket& t) {
    if (auto rec = recusadas.find(t.impressora); rec != recusadas.end()) {
        const auto& [motivo, rel, titulo] = rec->second;
        Concluir(t, rel == t.rel ? titulo : "Rel-" + std::to_string(t.rel), false, motivo, true);
        return;
    }
    ResultadoImpressao r;
    try {
        r = PrepararRelatorio({.rel = t.rel,
                               .id = t.pedido,
                               .id2 = t.id2,
                               .dialog = t.dialog,
                               .impressora = t.impressora,
                               .vias = t.vias,
                               .variaveis = {{"ITENS", ListaItens(t.itens)}},
                               // Written down before it goes, so that a crash at any point leaves it known.
                               .antesDeEnviar = [&](const PrintJob& job) {
                                   t.devido = devidos_.Enviando({.empresa = t.empresa,
                                                                 .pedido = t.pedido,
                                                                 .setor = t.impressao.setor,
                                                                 .sequencia = t.impressao.sequencia,
                                                                 .itens = t.itens,
                                                                 .agrupado = t.agrupado,
                                                                 .impressora = job.printer,
                                                                 .titulo = job.title});
                               }});
    } catch (const std::exception& e) {
        // The template could not be fetched: this ticket did not go out; the others still print.
        // The failure travels to the caller, which logs it.
        if (primeiraFalha.empty()) primeiraFalha = e.what();
        Concluir(t, "Rel-" + std::to_string(t.rel), false, e.what(), false);
        return;
    }
    Ticket comImpressora = t;
    if (!r.impressora.empty()) comImpressora.impressora = r.impressora;
    if (r.estado == ResultadoImpressao::Estado::Enviado) {
        // The job is on its way: its end is heard later, and this thread goes on with the next.
        devidos_.Aceito(t.devido, r.trabalho->JobId());
        tickets::AoTerminar(r.trabalho, comImpressora, r.titulo);
        return;
    }
    if (r.estado == ResultadoImpressao::Estado::Falhou && r.recusado)
        recusadas[t.impressora] = {r.erro, t.rel, r.titulo};
    Concluir(comImpressora, r.titulo, r.Concluido(), r.erro, true);
}

}  // namespace

void TDM::ImprimirItensPedido(int pPedido) {
    auto& livro = LivroTickets::Instance();
    const auto vez = livro.TomarVez();
    if (!vez) return;
    const int empresa = StrToInt(SettingsStore::Instance().Snapshot().edt_empresa);

    std::vector<tabelas::Roteamento> rotas;
    const auto reivindicadas = livro.Reivindicar(empresa, pPedido, [&] {
        {
            auto con = ConexaoPrivada();
            rotas = tabelas::ImpressoesSetor(*con).DosItensNovos(empresa, orders::IdPedido(pPedido));
        }
        std::vector<LivroTickets::Necessidade> necessidades;
        for (const auto& r : rotas)
            necessidades.push_back({static_cast<int>(r.item.valor), {empresa, r.setor, r.sequencia}});
        return necessidades;
    });
    Rodada rodada;
    for (auto& t : TicketsReivindicados(rotas, reivindicadas.minhas, empresa)) rodada.Imprimir(t);

    // An attempt that found nothing left to print settles the order.
    if (livro.Livre(empresa, pPedido)) {
        if (ReimpressaoSetor::Instance().Aguardando(pPedido)) ReimpressaoSetor::Instance().Resolvido(pPedido);
        TicketsDevidos::Instance().Quitado(pPedido);
    }
    // The rest of a backlog goes with the order's next run, which the print thread takes at once
    // between the new orders.
    // (Not after a refusal: the printer is still down, and the order waits for its retry.)
    if (reivindicadas.restantes && rodada.recusadas.empty() && rodada.primeiraFalha.empty())
        ReimpressaoSetor::Instance().Continuar(pPedido);
    if (!rodada.primeiraFalha.empty()) throw std::runtime_error(rodada.primeiraFalha);
}

}  // namespace sc
