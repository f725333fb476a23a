#include "orders/tabelas/Fila.h"

#include <stdexcept>
#include <utility>

#include "orders/Conversoes.h"
#include "orders/PedidoAberto.h"
#include "orders/tabelas/Itens.h"
#include "orders/tabelas/Vendedores.h"

namespace sc::tabelas {

namespace {

// What turning a queue row `f` into an item looks up besides the row: the open order of its code (with
// mesa "**" the code is the order id itself; otherwise the open order of that comanda code, else the open
// order without a comanda code of the dining table with that code), the seller's person id of its login,
// and the product's sale price for a row whose VL_TOTAL is 0. The open order is asked here in its own
// words, not through Pedidos::Aberto: the code is a column of each row of the same statement, and the
// lowest open id wins where Aberto takes the first row the engine gives.
const std::string kConsultasDaLinha =
    std::string(
        "(select first 1 PEV_ID from tb_pedido_venda where PEV_COMANDA = coalesce(f.ID_COMANDA, '') and ") +
    orders::kPedidoAberto +
    " order by PEV_ID), (select first 1 PEV_ID from tb_pedido_venda where (PEV_COMANDA = '' or PEV_COMANDA "
    "IS "
    "NULL) and PEV_MESA = (select first 1 MSA_ID from TB_MESA where MSA_CODIGO = coalesce(f.ID_COMANDA, '')) "
    "and " +
    orders::kPedidoAberto + " order by PEV_ID), (" + Vendedores::PessoaDoLoginEm("coalesce(f.USUARIO, '')") +
    "), "
    "(select PRD_PRECO_VENDA from tb_produto where PRD_ID = coalesce(f.ID_PRODUTO, 0))";

const char* const kColunasDaFila[] = {"ID",      "ID_COMANDA", "ID_PRODUTO", "QTD",          "VL_TOTAL",
                                      "VL_ADD",  "VL_RET",     "OBS",        "COMPLEMENTOS", "MODO",
                                      "USUARIO", "MESA",       "PRINT",      "CLIENTE",      "UNIDADE"};

// The statement's own columns besides the queue row's: what the lookups above give, and where the row stands.
const std::pair<const char*, const char*> kConsultadas[] = {
    {"SC_PEDIDO_COMANDA", "TB_PEDIDO_VENDA.PEV_ID"},
    {"SC_PEDIDO_MESA", "TB_PEDIDO_VENDA.PEV_ID"},
    {"SC_VENDEDOR", "TB_VENDEDOR.VDR_PESSOA"},
    {"SC_PRECO", "TB_PRODUTO.PRD_PRECO_VENDA"},
};

std::string TipoDe(const char* nome, const char* origem) {
    if (!origem) return "bigint";
    const std::string o = origem;
    return "type of column " + (o.find('.') == std::string::npos ? o + "." + nome : o);
}

// Built once: the text depends on constants only, and every drained row runs it. Each row in a block of its
// own, so that an order found locked gives up that row alone (the engine undoes the block: the row's lock
// too) while the others stay read and locked.
const std::string& LeituraDasLinhas() {
    static const std::string texto = [] {
        std::string entrada, saida, limpar, em, colunas, ids, ultimos;
        const auto declarar = [&](const std::string& nome, const std::string& tipo) {
            saida += (saida.empty() ? "" : ", ") + nome + " " + tipo;
            limpar += nome + " = null; ";
        };
        for (const char* c : kColunasDaFila) {
            declarar(c, TipoDe(c, "TB_FILA_SERVIDOR_KZ"));
            em += std::string(em.empty() ? ":" : ", :") + c;
            colunas += std::string(colunas.empty() ? "f." : ", f.") + c;
        }
        for (const auto& [nome, origem] : kConsultadas) {
            declarar(nome, TipoDe(nome, origem));
            em += std::string(", :") + nome;
        }
        std::string lidas;
        for (const auto& [nome, tipo] : ColunasDaLeituraDoPedido()) {
            declarar(nome, tipo);
            lidas += (lidas.empty() ? ":" : ", :") + nome;
        }
        for (std::size_t i = 0; i < kLinhasPorLeitura; ++i) {
            const std::string n = std::to_string(i);
            entrada += std::string(i ? ",\n" : "") + "SC_ID" + n +
                       " type of column TB_FILA_SERVIDOR_KZ.ID = :SC_ID" + n + ", SC_ULT" + n +
                       " type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA = :SC_ULT" + n;
            ids += (i ? ", :SC_ID" : ":SC_ID") + n;
            ultimos += ", :SC_ID" + n + ", :SC_ULT" + n;
        }
        return "execute block (" + entrada + ")\nreturns (" + saida +
               ", SC_PEDIDO type of column TB_PEDIDO_VENDA.PEV_ID, SC_TRAVADO smallint, SC_GDS integer)\nas\n"
               "declare SC_FILA_ID type of column TB_FILA_SERVIDOR_KZ.ID;\n"
               "declare SC_ORDEM_ID type of column TB_PEDIDO_VENDA.PEV_ID;\n"
               "declare SC_PRODUTO_ID type of column TB_PRODUTO.PRD_ID;\n"
               "declare SC_ULTIMO type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA;\nbegin\n"
               "for select ID from TB_FILA_SERVIDOR_KZ where ID in (" +
               ids + ") and IMPRESSO = 'N' order by ID into :SC_FILA_ID do begin\n" + limpar +
               "SC_PEDIDO = null; SC_GDS = null; SC_TRAVADO = " + std::to_string(kSoLinha) +
               ";\nbegin\nfor select " + colunas + ", " + kConsultasDaLinha +
               " from TB_FILA_SERVIDOR_KZ f where f.ID = :SC_FILA_ID and f.IMPRESSO = 'N' with lock into " +
               em +
               " do begin\n"
               "SC_PEDIDO = coalesce(SC_PEDIDO_COMANDA, SC_PEDIDO_MESA);\n"
               "if (MESA is distinct from '**' and SC_PEDIDO is not null) then begin\n"
               "SC_TRAVADO = " +
               std::to_string(kPedidoOcupado) +
               ";\nSC_ORDEM_ID = SC_PEDIDO; SC_PRODUTO_ID = coalesce(ID_PRODUTO, 0);\n"
               "SC_ULTIMO = decode(SC_FILA_ID" +
               ultimos + ");\nselect " + LeituraDoPedidoParaItem() +
               " from TB_PEDIDO_VENDA where PEV_ID = :SC_ORDEM_ID with lock into " + lidas +
               ";\nSC_TRAVADO = " + std::to_string(kPedidoTravado) +
               ";\nend\nsuspend;\nend\n"
               "when gdscode lock_conflict, gdscode update_conflict, gdscode deadlock, gdscode lock_timeout "
               "do "
               "begin\n"
               "SC_GDS = gdscode;\n"
               // A row another drain holds is that drain's: it is not given back.
               "if (SC_TRAVADO = " +
               std::to_string(kPedidoOcupado) + ") then suspend;\nend\nend\nend\nend";
    }();
    return texto;
}

}  // namespace

std::vector<LinhaEsperando> Fila::Esperando(std::int64_t depois, int quantas) {
    const db::ResultSet rows = con_.Query("select first " + std::to_string(quantas) +
                                              " ID, ID_COMANDA, MESA from TB_FILA_SERVIDOR_KZ where "
                                              "IMPRESSO = 'N' and ID > :ultimo order by ID",
                                          {{"ultimo", depois}});
    std::vector<LinhaEsperando> linhas;
    for (const db::Row& row : rows)
        linhas.push_back({row[0].AsInt(), orders::TextoDe(row[1]), orders::TextoDe(row[2])});
    return linhas;
}

std::vector<db::Row> Fila::LerParaGravar(const std::vector<LinhaPedida>& linhas) {
    if (linhas.empty() || linhas.size() > kLinhasPorLeitura)
        throw std::invalid_argument("LerParaGravar: 1 to kLinhasPorLeitura rows");
    db::Params params;
    for (std::size_t i = 0; i < kLinhasPorLeitura; ++i) {
        const std::string n = std::to_string(i);
        const bool usada = i < linhas.size();
        params.emplace_back("SC_ID" + n, usada ? db::Value(linhas[i].id) : db::Value());
        params.emplace_back("SC_ULT" + n, usada ? db::Value(linhas[i].ultimo) : db::Value());
    }
    std::vector<db::Row> lidas;
    for (const db::Row& row : con_.Query(LeituraDasLinhas(), params)) lidas.push_back(row);
    return lidas;
}

void Fila::Marcar(std::int64_t id, const char* estado) {
    con_.Run("update TB_FILA_SERVIDOR_KZ set IMPRESSO = :estado where ID = :id",
             {{"estado", estado}, {"id", id}});
}

void Fila::Recusar(std::int64_t id) {
    con_.Run("update TB_FILA_SERVIDOR_KZ set IMPRESSO = 'E' where ID = :id and IMPRESSO = 'N'", {{"id", id}});
}

db::ResultSet Fila::Pendentes() {
    return con_.Query("select * from TB_FILA_SERVIDOR_KZ WHERE IMPRESSO = 'N' order by ID");
}

LinhaEnfileirada Fila::Inserir(const db::Params& valores) {
    // The product's lookup rides on the insert: one call to the engine instead of a query of its own.
    const auto linha = con_.QueryOne(
        "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, VL_ADD, VL_RET, OBS, "
        "COMPLEMENTOS, MODO, USUARIO, MESA, PRINT, CLIENTE, IMPRESSO) values (:id_comanda, (select PRD_ID "
        "from TB_PRODUTO where PRD_ID = :id_produto), :qtd, :vl_total, :vl_add, :vl_ret, :obs, "
        ":complementos, "
        ":modo, :usuario, :mesa, :print, :cliente, 'N') returning ID, ID_PRODUTO",
        valores);
    LinhaEnfileirada enfileirada;
    if (!linha) return enfileirada;
    enfileirada.id = (*linha)[0].AsInt();
    if (!(*linha)[1].IsNull()) enfileirada.produto = (*linha)[1].AsInt();
    return enfileirada;
}

void Fila::Retirar(std::int64_t id) {
    con_.Run("delete from TB_FILA_SERVIDOR_KZ where ID = :id", {{"id", id}});
}

std::vector<std::int64_t> Fila::Presentes(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    if (ids.size() > kIdsPorConsulta) throw std::invalid_argument("Presentes: at most kIdsPorConsulta ids");
    std::string lista;
    db::Params params;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string nome = "id" + std::to_string(i);
        lista += (i ? ", :" : ":") + nome;
        params.emplace_back(nome, ids[i]);
    }
    std::vector<std::int64_t> presentes;
    for (const db::Row& row :
         con_.Query("select ID from TB_FILA_SERVIDOR_KZ where ID in (" + lista + ")", params))
        presentes.push_back(row[0].AsInt());
    return presentes;
}

}  // namespace sc::tabelas
