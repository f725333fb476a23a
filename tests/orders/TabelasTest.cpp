#include <optional>

#include "EventosFixture.h"
#include "orders/tabelas/Pedidos.h"

namespace sc::test {
namespace {

// The homes' three readings of "the open order of a table or comanda code", on one set of orders:
// a comanda order, a table's order that also carries a comanda code, a table's plain order, and a
// closed order of each kind.
class Tabelas : public EventosFixture {
protected:
    void SetUp() override {
        EventosFixture::SetUp();
        Pedido(1, "PEV_COMANDA", "'C1'");
        Pedido(2, "PEV_MESA, PEV_COMANDA", "2, 'C2'");  // at table "12"
        Pedido(3, "PEV_MESA", "3");                     // table "13"
        Pedido(4, "PEV_COMANDA, PEV_STATUS", "'C4', 'F'");
        Pedido(5, "PEV_MESA, PEV_STATUS", "4, 'F'");  // table "14"
    }

    static std::optional<std::int64_t> Id(const std::optional<orders::IdPedido>& id) {
        return id ? std::optional<std::int64_t>(id->valor) : std::nullopt;
    }
    static std::optional<std::int64_t> Id(const std::optional<db::Row>& row) {
        return row ? std::optional<std::int64_t>((*row)["PEV_ID"].AsInt()) : std::nullopt;
    }
};

TEST_F(Tabelas, EachReadingOfACodesOpenOrderFindsWhatItsCallersExpect) {
    constexpr std::optional<std::int64_t> nenhum;
    struct Caso {
        std::string codigo;
        std::optional<std::int64_t> aberto, mesaSemComanda, comandaOuMesa;
    };
    const Caso casos[] = {
        {"C1", 1, 1, 1},
        {"C2", 2, 2, 2},
        // A table whose order carries a comanda code: the item lists do not take it as the table's.
        {"12", 2, nenhum, 2},
        {"13", 3, 3, 3},
        {"C4", nenhum, nenhum, nenhum},
        {"14", nenhum, nenhum, nenhum},
        {"15", nenhum, nenhum, nenhum},
        {"", nenhum, nenhum, nenhum},
        // Longer than either column: names nothing, and is no error.
        {std::string(300, '1'), nenhum, nenhum, nenhum},
    };
    tabelas::Pedidos pedidos(*con_);
    for (const Caso& c : casos) {
        EXPECT_EQ(Id(pedidos.Aberto(c.codigo)), c.aberto) << c.codigo;
        EXPECT_EQ(Id(pedidos.Aberto(c.codigo, tabelas::Procura::ComandaDepoisMesaSemComanda)),
                  c.mesaSemComanda)
            << c.codigo;
        EXPECT_EQ(Id(pedidos.AbertoComandaOuMesa(c.codigo)), c.comandaOuMesa) << c.codigo;
        EXPECT_EQ(Id(pedidos.Aberto(c.codigo, tabelas::Procura::ComandaOuMesa)), c.comandaOuMesa) << c.codigo;
    }
}

}  // namespace
}  // namespace sc::test
