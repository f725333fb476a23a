#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "PrintDb.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "orders/TDM.h"
#include "support/EventServer.h"
#include "util/NumberText.h"

// The shipped templates read back from the PDF they print, as the kitchen and the customer read them:
// an order built by the order routines (complements, a kilo item, the 10% service charge, a cover per
// person), its sector tickets and its bill.
namespace sc {
namespace {

using testing::PrintDb;

// "1.234,56" -> 1234.56
double Valor(std::string text) {
    std::string plain;
    for (char c : text)
        if (c == ',')
            plain += '.';
        else if (c != '.')
            plain += c;
    return ParseDouble(plain).value_or(NAN);
}

std::vector<std::string> Linhas(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.find_first_not_of(" \f") != std::string::npos) out.push_back(l);
    return out;
}

// The amount a line ends with ("... 1.234,56"), if any.
std::optional<double> ValorNoFim(const std::string& linha) {
    static const std::regex fim(R"((-?\d{1,3}(?:\.\d{3})*,\d{2})\s*$)");
    std::smatch m;
    if (!std::regex_search(linha, m, fim)) return std::nullopt;
    return Valor(m[1]);
}

std::string Espacos(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

class TicketPaper : public ::testing::Test {
protected:
    void SetUp() override {
        env.StoreShippedTemplate(1, "setor-item");
        env.StoreShippedTemplate(2, "setor-agrupado");
        env.StoreShippedTemplate(3, "fechamento");
        env.StoreShippedTemplate(4, "observacao");
        env.Exec("update TB_MESA_CONF set MSC_TIPO_COVER = 'V', MSC_VALOR_COVER = 5");
        SettingsStore::Instance().Update([](Settings& s) { s.edt_relatorio = "3"; });
        // Comanda 77 served at table 12, by Ana (person 10).
        const auto aberto = dm.AbreComanda("77", "12", "10", 25.00, 2, "");
        ASSERT_TRUE(aberto);
        pedido = aberto->Texto();
        // product, complements, quantity, total, added / removed complements per unit
        Item("1", "1,3", 2, 25.00, 3.00, 0);  // X-Burguer with bacon, no onion
        Item("2", "", 3, 27.00, 0, 0);        // Suco de Açaí
        Item("4", "", 0.35, 17.47, 0, 0);     // Feijão Tropeiro by the kilo
        Item("3", "", 2, 10.00, 0, 0);        // Refrigerante Lata
    }
    void Item(const char* produto, const char* complementos, double qtd, double total, double add,
              double ret) {
        dm.InseriItem({.pedido = orders::IdPedido(std::stoll(pedido)),
                       .produto = orders::IdProduto(std::stoll(produto)),
                       .complementos = complementos,
                       .vendedor = orders::IdVendedor(10),
                       .comanda = "77",
                       .quantidade = qtd,
                       .total = total,
                       .vlAdd = add,
                       .vlRet = ret,
                       .print = "S"});
    }
    double Coluna(const std::string& sql) {
        const auto row = env.Db().Connect().QueryOne(sql + " " + pedido);
        return row ? (*row)[0].AsDouble() : NAN;
    }
    std::vector<testing::FakePrinters::Job> Jobs(const std::string& printer) {
        std::vector<testing::FakePrinters::Job> out;
        for (const auto& j : env.Printers().Jobs())
            if (j.printer == printer) out.push_back(j);
        return out;
    }

    PrintDb env;
    test::CapturedMessages messages;
    TDM dm;
    std::string pedido;
};

// Every amount on the bill is accounted for: each item's quantity times its unit price is its amount,
// the item amounts and extras add up to the subtotal, the service charge is 10% of that subtotal, and
// subtotal, service and cover add up to the total, which is the order's total plus its cover, also in
// words.
TEST_F(TicketPaper, TheBillAddsUp) {
    test::EventServer server;
    ASSERT_EQ(server.Get("/EncerrarComanda?id_comanda=77&pessoas=2").body, R"({"retorno":"OK"})");
    const auto contas = Jobs("Caixa");
    ASSERT_EQ(contas.size(), 1u);
    const std::string& t = contas[0].text;
    const auto linhas = Linhas(t);

    // Between the column heads and the subtotal: item lines and their extras.
    static const std::regex qtdXunit(R"(^\s*(\d+(?:,\d+)?) (UN|KG) x (\d{1,3}(?:\.\d{3})*,\d{2})\s*$)");
    std::size_t i = 0;
    while (i < linhas.size() && linhas[i].find("Descrição") == std::string::npos) ++i;
    ASSERT_LT(i, linhas.size()) << t;
    double soma = 0;
    int itens = 0;
    for (++i; i < linhas.size() && linhas[i].find("Subtotal") == std::string::npos; ++i) {
        std::smatch m;
        if (std::regex_match(linhas[i], m, qtdXunit)) {
            const auto valor = ValorNoFim(linhas[i - 1]);
            ASSERT_TRUE(valor) << linhas[i - 1];
            EXPECT_NEAR(Valor(m[1]) * Valor(m[3]), *valor, 0.005) << linhas[i - 1] << "\n" << linhas[i];
            ++itens;
        } else if (const auto v = ValorNoFim(linhas[i])) {
            soma += *v;
        }
    }
    EXPECT_EQ(itens, 4) << t;
    ASSERT_LT(i, linhas.size()) << t;
    const double subtotal = ValorNoFim(linhas[i]).value_or(NAN);
    EXPECT_NEAR(soma, subtotal, 0.001) << t;
    EXPECT_NEAR(subtotal, 25.00 + 6.00 + 27.00 + 17.47 + 10.00, 0.001) << t;

    double servico = NAN, couvert = NAN, total = NAN;
    for (const auto& l : linhas) {
        if (l.find("Taxa de serviço (10,00%)") != std::string::npos) servico = ValorNoFim(l).value_or(NAN);
        if (l.find("Couvert") != std::string::npos) couvert = ValorNoFim(l).value_or(NAN);
        if (l.find("TOTAL") != std::string::npos) total = ValorNoFim(l).value_or(NAN);
    }
    EXPECT_NEAR(servico, std::round(subtotal * 10) / 100, 0.001) << t;
    EXPECT_NEAR(couvert, 10.00, 0.001) << t;
    EXPECT_NEAR(subtotal + servico + couvert, total, 0.001) << t;
    EXPECT_NEAR(total, Coluna("select PEV_VALOR_TOTAL + PEV_TOTAL_COVER from TB_PEDIDO_VENDA where PEV_ID ="),
                0.001)
        << t;
    EXPECT_NE(Espacos(t).find("(" + TGlobal::valorPorExtenso(total) + ")"), std::string::npos)
        << TGlobal::valorPorExtenso(total) << "\n"
        << t;
    EXPECT_NE(t.find("Por pessoa (2)"), std::string::npos) << t;
}

// The kitchen reads the comanda on one line, the table it goes to, the quantity with its unit apart
// from the name, and when the item was ordered beside when the ticket came out.
TEST_F(TicketPaper, KitchenTicketsShowWhereWhatAndWhen) {
    env.Exec(
        "update TB_PEDIDO_VENDA_ITEM set PEVI_DT_LANCAMENTO = '2024-05-10 19:30:00' where "
        "PEVI_PEDIDO_VENDA = " +
        pedido);
    dm.ImprimirItensPedido(std::stoi(pedido));
    const auto cozinha = Jobs("Cozinha");
    ASSERT_EQ(cozinha.size(), 2u);
    const struct {
        const char* quantidade;
        const char* produto;
    } esperados[] = {{"2 UN", "X-Burguer"}, {"0,35 KG", "Feijão Tropeiro"}};
    for (std::size_t k = 0; k < cozinha.size(); ++k) {
        const std::string& t = cozinha[k].text;
        const auto linhas = Linhas(t);
        EXPECT_NE(std::find_if(linhas.begin(), linhas.end(),
                               [](const std::string& l) {
                                   return std::regex_match(l, std::regex(R"(\s*COMANDA 77\s*)"));
                               }),
                  linhas.end())
            << t;
        EXPECT_NE(t.find("MESA 12"), std::string::npos) << t;
        EXPECT_NE(t.find("Garçom: Ana"), std::string::npos) << t;
        EXPECT_TRUE(std::regex_search(t, std::regex(R"(Lançado 10/05 19:30\s+Impresso \d\d/\d\d \d\d:\d\d)")))
            << t;
        EXPECT_TRUE(std::regex_search(t, std::regex(std::string(R"((^|\n)\s*)") + esperados[k].quantidade +
                                                    R"(\s{2,})" + esperados[k].produto)))
            << t;
    }
    EXPECT_NE(cozinha[0].text.find("+ Bacon"), std::string::npos) << cozinha[0].text;

    // The bar's grouped ticket: the waiter, and units counted, not lines.
    const auto bar = Jobs("Bar");
    ASSERT_EQ(bar.size(), 1u);
    const std::string& b = bar[0].text;
    EXPECT_NE(b.find("Garçom: Ana"), std::string::npos) << b;
    EXPECT_NE(b.find("5 unidade(s) em 2 linha(s)"), std::string::npos) << b;
    EXPECT_TRUE(std::regex_search(b, std::regex(R"((^|\n)\s*3 UN\s{2,}Suco de Açaí)"))) << b;
    EXPECT_TRUE(std::regex_search(b, std::regex(R"(Lançado 10/05 19:30\s+Impresso)"))) << b;
}

}  // namespace
}  // namespace sc
