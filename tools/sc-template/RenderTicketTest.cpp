// The template tool's PDF of a ticket against the ticket the printer gets: the same renderer, so the
// same amounts.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <regex>

#include "PrintDb.h"
#include "PrintSupport.h"
#include "RenderTicket.h"
#include "core/Settings.h"
#include "orders/TDM.h"

namespace sc {
namespace {

// Collects amounts in the tickets' form: a digit, then more digits or points, a comma and two
// decimals at a word end, such as "22,00" or "1.234,50". They are returned in the order they
// appear, so two texts can be compared amount by amount.
std::vector<std::string> Amounts(const std::string& text) {
    static const std::regex amount(R"(\d[\d.]*,\d\d\b)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), amount); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// Order 50 at table 2: two items of 2 units, 22,00 each line, with a complement on the first.
class TicketRender : public ::testing::Test {
protected:
    // Stores the shipped "fechamento" template under code 3. Order 50 gets items copied from
    // products 1 and 2 at 2 × 11 = 22 each, with a complement of 3 on item 1, so 22 + 22 + 3 = 47
    // is the total. The settings' edt_relatorio is then pointed at code 3.
    void SetUp() override {
        env.StoreShippedTemplate(3, "fechamento");
        env.Exec(
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_VALOR_TOTAL) "
            "values (50, 1, 2, 'A', 47)");
        for (int seq : {1, 2})
            env.Exec(
                "insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO, "
                "PEVI_DESCRICAO, PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, "
                "PEVI_IMPRESSO) select 1, 50, " + std::to_string(seq) +
                ", PRD_ID, PRD_DESCRICAO, 2, 11, 22, 22, 'S' from TB_PRODUTO where PRD_ID = " +
                std::to_string(seq));
        env.Exec(
            "insert into TB_PEDIDO_VENDA_ITEM_COMP (PEVC_EMPRESA, PEVC_PEDIDO_VENDA, PEVC_ITEM, "
            "PEVC_COMPLEMENTO, PEVC_TIPO, PEVC_VALOR) values (1, 50, 1, 1, 'A', 3)");
        SettingsStore::Instance().Update([](Settings& s) { s.edt_relatorio = "3"; });
    }

    testing::PrintDb env;
};

// Prints order 50 the normal way and captures the job's text, then renders code 3 into a PDF. The
// amounts must match in the same order and the PDF must have one page. The job count must still be
// 1, because RenderizarTicket sends its job to its own printer system.
TEST_F(TicketRender, TheToolsPdfOfTheBillReadsTheSameAmountsAsThePrintedBill) {
    TDM dm;
    EXPECT_EQ(dm.ImprimirPedido(50, 0), std::nullopt);
    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto printed = Amounts(jobs[0].text);
    // Requiring at least three amounts keeps the later comparison from passing on two empty lists.
    ASSERT_GE(printed.size(), 3u) << jobs[0].text;

    QTemporaryDir dir;
    const std::string pdf = dir.filePath("conta.pdf").toStdString();
    ASSERT_EQ(RenderizarTicket(3, 50, 0, pdf), "");
    EXPECT_EQ(Amounts(testing::PdfText(pdf)), printed) << testing::PdfText(pdf);
    EXPECT_EQ(testing::PdfPages(pdf), 1);
    EXPECT_EQ(env.Printers().Jobs().size(), 1u) << "the render printed";
}

// Code 99 has no stored template, so the tool returns a message and creates no file.
TEST_F(TicketRender, AnUnknownReportCodeIsRefusedAndWritesNothing) {
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("x.pdf").toStdString();
    EXPECT_NE(RenderizarTicket(99, 50, 0, pdf), "");
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace sc
