// The order tickets of the server module: sector tickets of new items, the observation ticket of one
// item and the closing ticket of an order, each printed through PrepararRelatorio.

#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "app/Convert.h"
#include "app/Dados.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "json/ObjectWriter.h"
#include "orders/TDM.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"

namespace sc {
namespace {

constexpr const char* kCancelado = "C A N C E L A D O";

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

// A sector printing: (company, sector, printing number).
using Impressao = std::tuple<int, int, int>;
// An item of an order: (company, order, item number).
using Item = std::tuple<int, int, int>;

// Sector printings that already went out for items that are not marked printed yet (another of
// their printings failed, or the mark did not reach the database). The next batch for the order
// prints only what is missing, so nothing comes out twice.
class ImpressoesFeitas {
public:
    bool Contem(const Item& item, const Impressao& impressao) {
        std::lock_guard lock(mutex_);
        auto it = feitas_.find(item);
        return it != feitas_.end() && it->second.count(impressao);
    }
    void Guardar(const Item& item, const std::set<Impressao>& impressoes) {
        std::lock_guard lock(mutex_);
        feitas_[item].insert(impressoes.begin(), impressoes.end());
    }
    void Esquecer(const Item& item) {
        std::lock_guard lock(mutex_);
        feitas_.erase(item);
    }

private:
    std::mutex mutex_;
    std::map<Item, std::set<Impressao>> feitas_;
};

ImpressoesFeitas& Feitas() {
    static ImpressoesFeitas feitas;
    return feitas;
}

// Sector tickets of one order are worked out one run at a time: two runs at once would both see the
// same unprinted items.
std::mutex& MutexTicketsSetor() {
    static std::mutex m;
    return m;
}

struct Ticket {
    int rel = 0, id = 0, id2 = 0;
    bool preview = false, dialog = false;
    std::string impressora;
    int vias = 1;
    Impressao impressao;
    std::vector<int> itens;
};

std::string ListaItens(const std::vector<int>& itens) {
    std::string lista = ",";
    for (int i : itens) lista += std::to_string(i) + ",";
    return lista;
}

}  // namespace

void TDM::ImprimirItensPedido(int pPedido) {
    // Called again from a nested event loop of this same run (a print dialog or a warning box): the
    // outer run still prints, and what it leaves goes with the next batch.
    thread_local bool emAndamento = false;
    if (emAndamento) return;
    std::lock_guard turno(MutexTicketsSetor());
    emAndamento = true;
    struct Fim {
        bool& flag;
        ~Fim() { flag = false; }
    } fim{emAndamento};
    const Settings s = SettingsStore::Instance().Snapshot();
    const int empresa = StrToInt(s.edt_empresa);

    db::ResultSet rows;
    {
        auto con = ConexaoPrivada();
        rows = con->Query(SqlRoteamento(false), {{"empresa", empresa}, {"pedido", pPedido}});
    }
    if (rows.Empty()) return;

    // Tickets in the order of the rows; a grouped printing makes one ticket, on the row of its
    // lowest new item, for all of the order's new items that it prints.
    std::vector<Ticket> tickets;
    std::map<Impressao, std::size_t> agrupados;
    std::map<int, std::set<Impressao>> pendentes;  // item -> printings it still needs
    std::vector<int> ordemItens;
    for (const auto& row : rows) {
        const int pedido = Inteiro(row["PEVI_PEDIDO_VENDA"]);
        const int item = Inteiro(row["PEVI_SEQUENCIA"]);
        const int setor = Inteiro(row["SIMP_SETOR"]);
        const Impressao impressao{empresa, setor, Inteiro(row["SIMP_SEQUENCIA"])};
        if (!pendentes.count(item)) ordemItens.push_back(item);
        auto& falta = pendentes[item];
        if (Feitas().Contem({empresa, pedido, item}, impressao)) continue;
        falta.insert(impressao);

        Ticket t;
        t.rel = Inteiro(row["SIMP_ARQUIVO"]);
        t.id = pedido;
        t.preview = row["SIMP_PREVIEW"].AsString() == "S";
        t.dialog = row["SIMP_DIALOG"].AsString() == "S";
        t.impressora = row["IMP_CAMINHO"].AsString();
        t.vias = Inteiro(row["SIMP_NR_VIAS"]);
        t.impressao = impressao;
        if (row["SIMP_AGRUPAR_ITENS"].AsString() == "S") {
            auto found = agrupados.find(impressao);
            if (found != agrupados.end()) {
                tickets[found->second].itens.push_back(item);
                continue;
            }
            t.id2 = setor;
            agrupados[impressao] = tickets.size();
        } else {
            t.id2 = item;
        }
        t.itens.push_back(item);
        tickets.push_back(std::move(t));
    }

    std::string primeiraFalha;
    for (const auto& t : tickets) {
        ResultadoImpressao r;
        try {
            VariaveisRelatorio extras;
            extras.emplace_back("ITENS", ListaItens(t.itens));
            r = PrepararRelatorio(t.rel, t.id, t.id2, true, t.preview, t.dialog, true, t.impressora, t.vias,
                                  extras);
        } catch (const std::exception& e) {
            // The template could not be fetched: this ticket did not go out; the others still print.
            if (primeiraFalha.empty()) primeiraFalha = e.what();
            continue;
        }
        if (!r.Concluido()) continue;
        for (int item : t.itens) pendentes[item].erase(t.impressao);
    }

    // An item is marked printed once every printing of it went out; until then the printings that
    // did go out are remembered, and the next batch for the order prints only the others.
    for (int item : ordemItens) {
        const Item chave{empresa, pPedido, item};
        std::set<Impressao> feitasAgora;
        for (const auto& row : rows)
            if (Inteiro(row["PEVI_SEQUENCIA"]) == item) {
                const Impressao imp{empresa, Inteiro(row["SIMP_SETOR"]), Inteiro(row["SIMP_SEQUENCIA"])};
                if (!pendentes[item].count(imp)) feitasAgora.insert(imp);
            }
        if (!pendentes[item].empty()) {
            Feitas().Guardar(chave, feitasAgora);
            continue;
        }
        Feitas().Guardar(chave, feitasAgora);
        if (AtualizarItemImpresso(pPedido, item)) Feitas().Esquecer(chave);
    }
    if (!primeiraFalha.empty()) throw std::runtime_error(primeiraFalha);
}

bool TDM::AtualizarItemImpresso(int pPedido, int pItem) {
    try {
        const int empresa = StrToInt(SettingsStore::Instance().Snapshot().edt_empresa);
        auto con = ConexaoPrivada();
        con->Execute(
            "update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'S' where PEVI_EMPRESA = :empresa and "
            "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
            {{"empresa", empresa}, {"pedido", pPedido}, {"item", pItem}});
        return true;
    } catch (const std::exception& e) {
        LogMemo(e.what());
        return false;
    }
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
    std::string falhas;
    const auto primeira =
        PrepararRelatorio(rel, pPedido, pItem, true, false, false, true, (*row)["IMP_CAMINHO"].AsString(), 1);
    if (!primeira.Concluido()) falhas = primeira.erro;
    if (s.CANCELASETOR == "N" && (*row)["PEVI_OBSERVACAO"].AsString() == kCancelado) {
        const auto segunda =
            PrepararRelatorio(rel, pPedido, pItem, true, false, false, true, s.edt_impressora, 1);
        if (!segunda.Concluido()) falhas += (falhas.empty() ? "" : "\n") + segunda.erro;
    }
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
    const auto r = PrepararRelatorio(rel, pPedido, 0, true, false, false, true, impressora, 1);
    LogMemo(linha);
    if (!r.Concluido()) throw PrintError(r.erro);
}

std::string TDM::DWEventsEventsImprimirPedidoReplyEvent(const http::Params& params) {
    const std::string id = params["id"];
    if (id.empty()) return json::Retorno("Parametro pedido não informado");
    try {
        if (!SettingsStore::Instance().Snapshot().edt_relatorio.empty()) ImprimirPedido(StrToInt(id), 1);
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        LogMemo(e.what());
        return json::Retorno(e.what());
    }
}

}  // namespace sc
