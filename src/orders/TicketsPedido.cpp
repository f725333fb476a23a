// The order tickets of the server module: sector tickets of new items, the observation ticket of one
// item and the closing ticket of an order, each printed through PrepararRelatorio; the sector tickets
// are claimed and settled in the ticket ledger (orders/LivroTickets.h).

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <tuple>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "http/Pipeline.h"
#include "json/ObjectWriter.h"
#include "orders/EventosApoio.h"
#include "orders/LivroTickets.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "printing/AvisoImpressoras.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"
#include "util/Convert.h"

namespace sc {
namespace {

// The routing query: one row per item and sector printing with a printer.
std::string SqlRoteamento(bool observacao) {
    std::string sql = "select pevi_pedido_venda, pevi_sequencia, ";
    if (observacao) sql += "pevi_observacao, ";
    sql +=
        "simp_setor, simp_arquivo, simp_sequencia, simp_impressora, simp_preview, simp_dialog, "
        "simp_agrupar_itens, simp_nr_vias, imp_caminho "
        "from tb_pedido_venda_item "
        "left outer join tb_produto on pevi_produto = prd_id "
        "left outer join tb_setor on prd_setor = set_id "
        "left outer join tb_setor_impressoes on set_id = simp_setor "
        "left outer join tb_impressora on simp_impressora = imp_id "
        "where pevi_empresa = :empresa and pevi_pedido_venda = :pedido "
        "and prd_imprimir_restaurante = 'S' and simp_impressora > 0 ";
    sql += observacao ? "and pevi_sequencia = :item " : "and coalesce(pevi_impresso, 'N') <> 'S' ";
    sql += "order by simp_setor, simp_sequencia, pevi_sequencia";
    return sql;
}

int Inteiro(const db::Value& v) {
    return v.IsNull() ? 0 : static_cast<int>(v.AsInt());
}

using Relogio = LivroTickets::Relogio;

// One line, whatever the printer system's text holds.
std::string UmaLinha(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string DescricaoItens(const std::vector<int>& itens) {
    if (itens.empty()) return {};
    std::string out = itens.size() == 1 ? " (item " : " (itens ";
    for (std::size_t i = 0; i < itens.size(); ++i) out += (i ? ", " : "") + std::to_string(itens[i]);
    return out + ")";
}

std::string NomeImpressora(const std::string& impressora) {
    return impressora.empty() ? "padrão" : impressora;
}

// The operator's line for a ticket that did not go out: which ticket, order, printer and why.
std::string LinhaFalha(const std::string& ticket, const std::vector<int>& itens, int pedido,
                       const std::string& impressora, const std::string& motivo) {
    return "Ticket não impresso: " + ticket + DescricaoItens(itens) + " do pedido " + std::to_string(pedido) +
           " na impressora " + NomeImpressora(impressora) + ": " + UmaLinha(motivo);
}

// Told at once, held by nobody: the log line, and on a desktop a box that nobody waits on.
void AvisarFalha(const std::string& linha, bool registrar) {
    if (registrar) LogMemo(linha);
    Messages()->Notice(linha);
}

// A sector ticket with what printing it takes.
struct Ticket : TicketSetor {
    int rel = 0, id2 = 0;
    bool dialog = false, agrupado = false;
    std::string impressora;
    int vias = 1;
    std::int64_t devido = 0;  // its job in TicketsDevidos, once on its way
};

// The ticket as the operator's notice counts it: one per item, or one per grouped printing.
std::string ChaveAviso(const Ticket& t) {
    std::string chave = std::to_string(t.impressao.setor) + "/" + std::to_string(t.impressao.sequencia);
    if (!t.agrupado && !t.itens.empty()) chave += "/" + std::to_string(t.itens.front());
    return chave;
}

std::string ListaItens(const std::vector<int>& itens) {
    std::string lista = ",";
    for (int i : itens) lista += std::to_string(i) + ",";
    return lista;
}

bool MarcarImpresso(int empresa, int pPedido, int pItem) {
    try {
        auto con = ConexaoPrivada();
        // The item queue may be writing another item of this order (its service-charge shares touch
        // every item) while the print thread marks it: a clash is retried, not reported.
        orders::EmUnidade(*con, [&] {
            con->Execute(
                "update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'S' where PEVI_EMPRESA = :empresa and "
                "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
                {{"empresa", empresa}, {"pedido", pPedido}, {"item", pItem}});
        });
        return true;
    } catch (const std::exception& e) {
        LogMemo(e.what());
        return false;
    }
}

}  // namespace

LivroTickets& LivroTickets::Instance() {
    static LivroTickets livro(MarcarImpresso);
    return livro;
}

namespace {

// The end of one sector ticket: printed, or not and why. Runs on the thread that learnt it (the
// print thread, or the printer system's watcher for a job that took its time).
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

// The end of a job the printer system reports; a job left behind by a process that stops is not
// decided here (the next start learns it).
void AoTerminar(const std::shared_ptr<PrintOutcome>& trabalho, Ticket t, std::string titulo) {
    std::weak_ptr<PrintOutcome> fraco = trabalho;
    trabalho->OnDone(
        [fraco, t = std::move(t), titulo = std::move(titulo)](bool impresso, const std::string& motivo) {
            const auto trabalho = fraco.lock();
            if (trabalho && trabalho->Interrupted()) return;
            Concluir(t, titulo, impresso, motivo, true);
        });
}

}  // namespace

void EsquecerImpressoesPendentes() {
    TicketsDevidos::Instance().Fechar();
    AvisoImpressoras::Instance().Limpar();
    LivroTickets::Instance().Esquecer();
    ReimpressaoSetor::Instance().Limpar();
}

namespace {

std::string HoraDe(TicketsDevidos::Segundos quando) {
    const std::time_t t = static_cast<std::time_t>(quando);
    std::tm local{};
    localtime_r(&t, &local);
    char texto[16];
    std::strftime(texto, sizeof texto, "%H:%M", &local);
    return texto;
}

}  // namespace

void RetomarImpressoesPendentes(std::chrono::seconds validade) {
    auto& devidos = TicketsDevidos::Instance();
    const auto agora = TicketsDevidos::Agora();
    auto pedidos = devidos.Pedidos();
    for (auto it = pedidos.begin(); it != pedidos.end();) {
        if (agora - it->second.ultima <= validade.count()) {
            ++it;
            continue;
        }
        LogMemo("Pedido " + std::to_string(it->first) + ": tickets devidos desde as " +
                HoraDe(it->second.ultima) + " não serão impressos (mais de " +
                std::to_string(validade.count() / 60) + " min)");
        devidos.Esquecer(it->first);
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
        devidos.Aceito(trabalho.chave, id);
        Ticket t;
        t.pedido = trabalho.pedido;
        t.empresa = trabalho.empresa;
        t.impressora = trabalho.impressora;
        t.impressao = {trabalho.empresa, trabalho.setor, trabalho.sequencia};
        t.itens = trabalho.itens;
        t.agrupado = trabalho.agrupado;
        t.devido = trabalho.chave;
        // Claimed until its end is known: the order's run does not print it meanwhile.
        LivroTickets::Instance().ReivindicarTrabalho(t);
        const auto espaco = trabalho.titulo.rfind(' ');
        AoTerminar(sistema->Follow(id, trabalho.impressora), t,
                   espaco == std::string::npos ? trabalho.titulo : trabalho.titulo.substr(0, espaco));
    }

    std::vector<std::pair<TicketsDevidos::Segundos, int>> ordem;
    for (const auto& [pedido, p] : pedidos) ordem.emplace_back(p.primeira, pedido);
    std::sort(ordem.begin(), ordem.end());
    for (const auto& [primeira, pedido] : ordem)
        ReimpressaoSetor::Instance().Retomar(
            pedido, std::chrono::seconds(std::max<std::int64_t>(0, agora - primeira)));
    if (!ordem.empty())
        LogMemo("Retomando os tickets devidos de " + std::to_string(ordem.size()) +
                (ordem.size() == 1 ? " pedido" : " pedidos"));
}

namespace {

// The tickets of the printings this run claimed, in the order of the rows; a grouped printing makes
// one ticket, on the row of its lowest new item, for all of the order's new items that it prints.
std::vector<Ticket> TicketsReivindicados(const db::ResultSet& rows, const std::vector<bool>& minhas,
                                         int empresa) {
    std::vector<Ticket> tickets;
    std::map<Impressao, std::size_t> agrupados;
    for (std::size_t i = 0; i < rows.Size(); ++i) {
        if (!minhas[i]) continue;
        const auto& row = rows[i];
        const int item = Inteiro(row["PEVI_SEQUENCIA"]);
        const int setor = Inteiro(row["SIMP_SETOR"]);
        Ticket t;
        t.rel = Inteiro(row["SIMP_ARQUIVO"]);
        t.pedido = Inteiro(row["PEVI_PEDIDO_VENDA"]);
        t.empresa = empresa;
        t.dialog = row["SIMP_DIALOG"].AsString() == "S";
        t.impressora = row["IMP_CAMINHO"].AsString();
        t.vias = Inteiro(row["SIMP_NR_VIAS"]);
        t.impressao = {empresa, setor, Inteiro(row["SIMP_SEQUENCIA"])};
        t.agrupado = row["SIMP_AGRUPAR_ITENS"].AsString() == "S";
        if (t.agrupado) {
            auto found = agrupados.find(t.impressao);
            if (found != agrupados.end()) {
                tickets[found->second].itens.push_back(item);
                continue;
            }
            t.id2 = setor;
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
        AoTerminar(r.trabalho, comImpressora, r.titulo);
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

    db::ResultSet rows;
    const auto reivindicadas = livro.Reivindicar(empresa, pPedido, [&] {
        {
            auto con = ConexaoPrivada();
            rows = con->Query(SqlRoteamento(false), {{"empresa", empresa}, {"pedido", pPedido}});
        }
        std::vector<LivroTickets::Necessidade> necessidades;
        for (const auto& row : rows)
            necessidades.push_back({Inteiro(row["PEVI_SEQUENCIA"]),
                                    {empresa, Inteiro(row["SIMP_SETOR"]), Inteiro(row["SIMP_SEQUENCIA"])}});
        return necessidades;
    });
    Rodada rodada;
    for (auto& t : TicketsReivindicados(rows, reivindicadas.minhas, empresa)) rodada.Imprimir(t);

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

bool TDM::AtualizarItemImpresso(int pPedido, int pItem) {
    return MarcarImpresso(StrToInt(SettingsStore::Instance().Snapshot().edt_empresa), pPedido, pItem);
}

void TDM::ImprimirItensObs(int pPedido, int pItem) {
    const Settings s = SettingsStore::Instance().Snapshot();
    const int empresa = StrToInt(s.edt_empresa);
    std::optional<db::Row> row;
    {
        auto con = ConexaoPrivada();
        row =
            con->QueryOne(SqlRoteamento(true), {{"empresa", empresa}, {"pedido", pPedido}, {"item", pItem}});
    }
    if (!row) return;
    const int rel = StrToInt(s.edt_obs);
    // The request waits for its tickets' outcome and answers a failure at once.
    std::string falhas;
    const auto imprimir = [&](const std::string& impressora) {
        http::EsperaExterna espera;
        const auto r = AguardarImpressao(
            PrepararRelatorio({.rel = rel, .id = pPedido, .id2 = pItem, .impressora = impressora}),
            EsperaDoPedido());
        if (r.Concluido()) return;
        const std::string linha = LinhaFalha(r.titulo, {pItem}, pPedido, r.impressora, r.erro);
        AvisarFalha(linha, false);
        falhas += (falhas.empty() ? "" : " / ") + linha;
    };
    imprimir((*row)["IMP_CAMINHO"].AsString());
    if (s.CANCELASETOR == "N" && (*row)["PEVI_OBSERVACAO"].AsString() == eventos::kCancelado)
        imprimir(s.edt_impressora);
    if (!falhas.empty()) throw PrintError(falhas);
}

void TDM::ImprimirPedido(int pPedido, int pUsuario) {
    const Settings s = SettingsStore::Instance().Snapshot();
    const int rel = StrToInt(s.edt_relatorio);
    const std::string pedido = std::to_string(pPedido);
    std::string impressora;
    std::string linha;
    if (!s.edt_impressora.empty()) {
        impressora = s.edt_impressora;
        linha = "Imprimindo Fechamento do pedido: " + pedido + " na impressora padrão: " + impressora;
    } else {
        if (pUsuario > 0) {
            auto con = ConexaoPrivada();
            if (auto row = con->QueryOne(
                    "select tb_impressora.imp_caminho from tb_usuario inner join tb_impressora on "
                    "tb_impressora.imp_id = tb_usuario.usu_impressora where USU_ID = :usuario",
                    {{"usuario", pUsuario}}))
                impressora = (*row)["IMP_CAMINHO"].AsString();
        }
        linha = impressora.empty()
                    ? "Imprimindo Fechamento do pedido: " + pedido + " na impressora padrão do windows. "
                    : "Imprimindo Fechamento do pedido: " + pedido + " na impressora: " + impressora;
    }
    ResultadoImpressao r;
    {
        // Printing and waiting for the printer hold no handler slot that other requests need.
        http::EsperaExterna espera;
        r = AguardarImpressao(PrepararRelatorio({.rel = rel, .id = pPedido, .impressora = impressora}),
                              EsperaDoPedido());
    }
    LogMemo(linha);
    if (r.Concluido()) return;
    // The request answers the failure at once; its handler logs it.
    const std::string falha = LinhaFalha(r.titulo, {}, pPedido, r.impressora, r.erro);
    AvisarFalha(falha, false);
    throw PrintError(falha);
}

std::string TDM::DWEventsEventsImprimirPedidoReplyEvent(const http::Params& params) {
    const std::string id = params["id"];
    if (id.empty()) return json::Retorno("Parametro pedido não informado");
    try {
        if (!SettingsStore::Instance().Snapshot().edt_relatorio.empty()) ImprimirPedido(StrToInt(id), 1);
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

}  // namespace sc
