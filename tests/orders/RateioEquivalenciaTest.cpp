// The service charge as item insertion applies it, against the whole-order statements it replaces: two
// orders go through the same random history, one by TDM.InseriItem and one by the reference statements
// below, and must hold the same rows after every step.
#include <gtest/gtest.h>

#include <random>

#include "PedidoFixture.h"
#include "orders/Conversoes.h"

namespace sc::test {
namespace {

using orders::NumeroDe;
using orders::TextoDe;

// The spread as one statement over every item of the order and company, earlier shares overwritten.
// clang-format off
constexpr const char* kRateioReferencia =
    "update TB_PEDIDO_VENDA_ITEM set\n"
    "pevi_valor_tx_servico = round(((pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - coalesce(pevi_valor_compl_ret, 0)\n"
    "+ coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, 0) + coalesce(pevi_acresc_rateado, 0)) * cast(:Acresc as numeric(15, 4)) / 100 ), 2)  ,\n"
    "pevi_valor_total =    ((pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - coalesce(pevi_valor_compl_ret, 0)\n"
    "+ coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, 0) + coalesce(pevi_acresc_rateado, 0)) +\n"
    "round(((pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - coalesce(pevi_valor_compl_ret, 0)\n"
    "+ coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, 0) + coalesce(pevi_acresc_rateado, 0)) *  cast(:Acresc as numeric(15, 4)) / 100 ), 2))\n"
    "where (PEVI_EMPRESA = :PEVI_EMPRESA) and\n"
    "(PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA)";
// clang-format on

struct Conf {
    const char* finalizar;
    const char* tipo;
    double valor;
};

class RateioEquivalencia : public PedidoFixture {
protected:
    void SetConf(const Conf& c) { ServiceCharge(c.finalizar, c.tipo, c.valor); }

    static std::int64_t DezMilesimos(double v) { return std::llround(v * 10000.0); }

    // The whole-order statements after an item was written: charge, spread, correction, totals and the
    // release of held-back items. Returns the lines the correction would log.
    std::vector<std::string> Referencia(const std::string& id, const Conf& c, std::int64_t empresa,
                                        const std::string& print) {
        std::vector<std::string> log;
        const std::string fin = c.finalizar;
        const std::string tipo = c.tipo;
        if ((fin.empty() || fin == "N") && !tipo.empty() && c.valor > 0) {
            const double s = con_->QueryOne(
                                     "select coalesce(SUM(PEVI_SUB_TOTAL), 0) as SUBTOTAL from "
                                     "tb_pedido_venda_item where PEVI_PEDIDO_VENDA = " +
                                     id)
                                 ->Values()[0]
                                 .AsDouble();
            if (tipo == "P")
                con_->Execute(
                    "update tb_pedido_venda set PEV_VALOR_TX_SERV = :v, PEV_TIPO_VALOR_SERV = 'P', "
                    "PEV_TOTAL_TX_SERV = :t where PEV_ID = :id",
                    {{"v", c.valor}, {"t", s * c.valor / 100}, {"id", id}});
            if (tipo == "V")
                con_->Execute(
                    "update tb_pedido_venda set PEV_VALOR_TX_SERV = :v, PEV_TIPO_VALOR_SERV = 'V', "
                    "PEV_TOTAL_TX_SERV = :v, PEV_VALOR_TOTAL = coalesce(PEV_VALOR_TOTAL, 0) + :v where "
                    "PEV_ID = "
                    ":id",
                    {{"v", c.valor}, {"id", id}});
            const auto ordem = Pedido(id);
            const double rate = TextoDe((*ordem)["PEV_TIPO_VALOR_SERV"]) == "P"
                                    ? (*ordem)["PEV_VALOR_TX_SERV"].AsDouble()
                                    : c.valor;
            con_->Execute(kRateioReferencia, {{"Acresc", Currency::FromDouble(rate).ToDouble()},
                                              {"PEVI_EMPRESA", static_cast<long long>(empresa)},
                                              {"PEVI_PEDIDO_VENDA", id}});
            try {
                const double a = NumeroDe(con_->QueryOne("select sum(PEVI_VALOR_TX_SERVICO) as total from "
                                                         "tb_pedido_venda_item where PEVI_PEDIDO_VENDA = " +
                                                         id)
                                              ->Values()[0]);
                const double b = NumeroDe((*Pedido(id))["PEV_TOTAL_TX_SERV"]);
                const std::int64_t d = DezMilesimos(a) - DezMilesimos(b);
                if (d != 0) {
                    const auto first = con_->QueryOne(
                        "select first 1 PEVI_SEQUENCIA, PEVI_VALOR_TX_SERVICO from tb_pedido_venda_item "
                        "where "
                        "PEVI_PEDIDO_VENDA = :id order by PEVI_SEQUENCIA",
                        {{"id", id}});
                    con_->Execute(
                        "update tb_pedido_venda_item set PEVI_VALOR_TX_SERVICO = :share where "
                        "PEVI_PEDIDO_VENDA = :id and PEVI_SEQUENCIA = :seq",
                        {{"share", static_cast<double>(DezMilesimos((*first)[1].AsDouble()) - d) / 10000.0},
                         {"id", id},
                         {"seq", (*first)[0]}});
                }
            } catch (const orders::ErroConversao& e) {
                log.push_back(e.what());
            }
        }
        Totais(id);
        if (print == "S")
            con_->Execute(
                "update tb_pedido_venda_item set pevi_impresso = 'N' where pevi_impresso = 'A' and "
                "pevi_pedido_venda = " +
                id);
        return log;
    }

    // The order's totals and weights, summed anew from all of its items.
    void Totais(const std::string& id) {
        const auto s = con_->QueryOne(
            "select sum(coalesce(PEVI_SUB_TOTAL, 0)) as subtotal, sum(coalesce(PEVI_VALOR_TOTAL, 0)) as "
            "total, "
            "SUM(PEVI_PESO_BRUTO) as PESO_BRUTO, SUM(PEVI_PESO_LIQUIDO) as PESO_LIQUIDO from "
            "TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :pedido ",
            {{"pedido", id}});
        con_->Execute(
            "UPDATE TB_PEDIDO_VENDA SET PEV_AGUARDANDO = 'N', PEV_VALOR_TOTAL =  :total ,  PEV_SUB_TOTAL = "
            ":subtotal ,  PEV_PESO_BRUTO = :peso_bruto ,   PEV_PESO_LIQUIDO = :peso_liquido,  "
            "PEV_VALOR_TOTAL_RECEBER = :total,  PEV_DT_HR_ATEDIMENTO  = current_timestamp  where PEV_ID = "
            ":pedido ",
            {{"total", (*s)["TOTAL"].AsDouble()},
             {"subtotal", (*s)["SUBTOTAL"].AsDouble()},
             {"peso_bruto", (*s)["PESO_BRUTO"].AsDouble()},
             {"peso_liquido", (*s)["PESO_LIQUIDO"].AsDouble()},
             {"pedido", id}});
    }

    // Every column of both orders' rows and items, but for their ids, codes and times.
    void Comparar(const std::string& novo, const std::string& ref, const std::string& passo) {
        SCOPED_TRACE(passo);
        const auto igual = [](const db::Row& a, const db::Row& b, std::initializer_list<std::string> fora) {
            for (std::size_t k = 0; k < a.Size(); ++k) {
                const std::string& nome = a.Columns()[k].label;
                if (std::find(fora.begin(), fora.end(), nome) != fora.end() || nome.find("_DT_") != nome.npos)
                    continue;
                EXPECT_EQ(a[k], b[k]) << nome << ": " << (a[k].IsNull() ? "NULL" : a[k].AsString())
                                      << " against " << (b[k].IsNull() ? "NULL" : b[k].AsString());
            }
        };
        igual(*Pedido(novo), *Pedido(ref), {"PEV_ID", "PEV_COMANDA"});
        const auto a = Itens(novo), b = Itens(ref);
        ASSERT_EQ(a.Size(), b.Size());
        for (std::size_t i = 0; i < a.Size(); ++i) {
            SCOPED_TRACE("item " + a[i]["PEVI_SEQUENCIA"].AsString());
            igual(a[i], b[i], {"PEVI_PEDIDO_VENDA"});
        }
    }
};

// Random histories: insertions under "P", "V", another type letter and no charge, by this company and
// by another, with and without complements, to print or not; between them discounts and increases,
// emptied sub totals, items moved to another company or held back from printing (with or without a
// write of the order row), removals (the first item's among them) and items transferred in from another
// order with shares of their own.
TEST_F(RateioEquivalencia, SameRowsAsTheWholeOrderStatementsAfterEveryStep) {
    const Conf confs[] = {{"N", "P", 10}, {"N", "P", 12.5}, {"", "P", 7.77}, {"N", "V", 5},
                          {"N", "V", 50}, {"N", "X", 10},   {"S", "P", 10},  {"N", "P", 0}};
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rnd(seed);
        const auto entre = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rnd); };
        const auto centavos = [&](int a, int b) { return entre(a, b) / 100.0; };
        const std::string sfx = std::to_string(seed);
        const std::string novo = Abrir("N" + sfx), ref = Abrir("R" + sfx);
        const std::string origemNovo = Abrir("ON" + sfx), origemRef = Abrir("OR" + sfx);
        int conf = 0;
        for (int passo = 0; passo < 80; ++passo) {
            const int op = passo < 3 ? 0 : entre(0, 11);
            const auto algumItem = [&]() -> std::optional<std::string> {
                const auto itens = Itens(novo);
                if (itens.Empty()) return std::nullopt;
                return itens[entre(0, static_cast<int>(itens.Size()) - 1)]["PEVI_SEQUENCIA"].AsString();
            };
            // The back office edits items and saves the order: its row shows that it was written.
            const auto emAmbos = [&](const std::string& sql, db::Params params) {
                for (const std::string& id : {novo, ref}) {
                    db::Params p = params;
                    p.emplace_back("id", id);
                    con_->Execute(sql, p);
                    con_->Execute(
                        "update TB_PEDIDO_VENDA set PEV_DT_HR_ATEDIMENTO = dateadd(1 second to "
                        "coalesce(PEV_DT_HR_ATEDIMENTO, current_timestamp)) where PEV_ID = :id",
                        {{"id", id}});
                }
            };
            std::string descricao;
            if (op <= 4) {
                // The settings mostly stay from one insertion to the next, as they do in a restaurant, so
                // that the server's memory of the order serves most insertions.
                if (entre(0, 2) == 0) conf = entre(0, 7);
                const Conf& c = confs[conf];
                const bool outraEmpresa = entre(0, 9) == 0;
                ItemArgs item{.produto = entre(0, 3) ? "10" : "11",
                              .quantidade = static_cast<double>(entre(1, 3)),
                              .total = entre(0, 4) ? centavos(1, 9000) : 3.33,
                              .vl_add = entre(0, 2) ? 0 : centavos(0, 500),
                              .vl_ret = entre(0, 3) ? 0 : centavos(0, 200),
                              .complementos = entre(0, 2) ? "" : "1,2",
                              .print = entre(0, 3) ? "S" : (entre(0, 1) ? "N" : "X")};
                descricao = std::string("insert ") + c.finalizar + c.tipo + std::to_string(c.valor) +
                            (outraEmpresa ? " company 2" : "") + " print " + item.print;
                SettingsStore::Instance().Update(
                    [&](Settings& s) { s.edt_empresa = outraEmpresa ? "2" : "1"; });
                LogSink::Instance().Clear();
                SetConf(c);
                Inserir(novo, item);
                const auto logNovo = Log();
                SetConf({"S", "P", 10});
                Inserir(ref, item);
                LogSink::Instance().Clear();
                EXPECT_EQ(logNovo, Referencia(ref, c, outraEmpresa ? 2 : 1, item.print)) << descricao;
                SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "1"; });
            } else if (op == 5) {
                const auto seq = algumItem();
                if (!seq) continue;
                // Small ones too, that move the base by less than a cent of share.
                const bool pequenos = entre(0, 1);
                descricao = (pequenos ? "small discounts and increases on item "
                                      : "discounts and increases on item ") +
                            *seq;
                const auto valor = [&](int ate) {
                    return entre(0, 1) ? db::Value(pequenos ? centavos(1, 4) : centavos(0, ate))
                                       : db::Value();
                };
                emAmbos(
                    "update TB_PEDIDO_VENDA_ITEM set PEVI_VALOR_DESCONTO = :d, PEVI_DESC_RATEADO = :dr, "
                    "PEVI_VALOR_ACRESCIMO = :a, PEVI_ACRESC_RATEADO = :ar where PEVI_PEDIDO_VENDA = :id and "
                    "PEVI_SEQUENCIA = :seq",
                    {{"d", valor(300)},
                     {"dr", valor(100)},
                     {"a", valor(300)},
                     {"ar", valor(100)},
                     {"seq", *seq}});
            } else if (op == 6 || op == 11) {
                const auto seq = algumItem();
                if (!seq) continue;
                const int qual = op == 11 ? 0 : entre(0, 2);
                const char* sets[] = {"PEVI_SUB_TOTAL = null", "PEVI_EMPRESA = 2", "PEVI_IMPRESSO = 'A'"};
                descricao = std::string(sets[qual]) + " on item " + *seq;
                const std::string sql = std::string("update TB_PEDIDO_VENDA_ITEM set ") + sets[qual] +
                                        " where PEVI_PEDIDO_VENDA = :id and PEVI_SEQUENCIA = :seq";
                // Holding an item back is also done without saving the order.
                if (qual == 2 && entre(0, 1)) {
                    descricao += ", the order row left alone";
                    for (const std::string& id : {novo, ref}) con_->Execute(sql, {{"seq", *seq}, {"id", id}});
                } else
                    emAmbos(sql, {{"seq", *seq}});
            } else if (op == 7 || op == 8) {
                // The first item now and then, so that the correction moves to another one.
                const auto primeiro = Itens(novo);
                if (primeiro.Empty()) continue;
                const std::string seq = entre(0, 2) ? *algumItem() : primeiro[0]["PEVI_SEQUENCIA"].AsString();
                descricao = "removal of item " + seq;
                emAmbos(
                    "delete from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :id and PEVI_SEQUENCIA = "
                    ":seq",
                    {{"seq", seq}});
                TDM().AtualizarTotal(orders::IdPedido(std::stoll(novo)));
                Totais(ref);
            } else {
                // An item of another order, with a share and total of its own, moved in under the next
                // item number as the transfer of one item does.
                descricao = "transfer of an item";
                SetConf({"S", "P", 10});
                const ItemArgs item{.total = centavos(100, 5000), .vl_add = centavos(0, 300)};
                Inserir(origemNovo, item);
                Inserir(origemRef, item);
                const db::Value share = entre(0, 2) ? db::Value(centavos(0, 900)) : db::Value(),
                                total = centavos(100, 6000);
                for (const auto& [de, para] : {std::pair{origemNovo, novo}, std::pair{origemRef, ref}}) {
                    const auto n = con_->QueryOne(
                        "select coalesce(max(PEVI_SEQUENCIA), 0) from TB_PEDIDO_VENDA_ITEM where "
                        "PEVI_PEDIDO_VENDA "
                        "= :id",
                        {{"id", para}});
                    con_->Execute(
                        "update TB_PEDIDO_VENDA_ITEM set PEVI_VALOR_TX_SERVICO = :share, PEVI_VALOR_TOTAL = "
                        ":total, "
                        "PEVI_PEDIDO_VENDA = :para, PEVI_SEQUENCIA = :seq where PEVI_PEDIDO_VENDA = :de",
                        {{"share", share},
                         {"total", total},
                         {"para", para},
                         {"seq", (*n)[0].AsInt() + 1},
                         {"de", de}});
                }
                TDM().AtualizarTotal(orders::IdPedido(std::stoll(novo)));
                Totais(ref);
            }
            Comparar(novo, ref, "step " + std::to_string(passo) + ": " + descricao);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace sc::test
