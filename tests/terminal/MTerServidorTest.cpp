#include "terminal/MTerServidorFixture.h"

namespace sc::testing {
namespace {

using Modelo = TerminalSimulator::Modelo;

TEST_F(MTerServidorTest, PmtgGetsTheWelcomeFirstThenWhatOnConectaQueued) {
    aoConectar = [this](const std::string& ip) { mter->EnviarTexto(ip, "Comanda: "); };
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(5);
    ASSERT_TRUE(t.EsperarRecebidos(2));
    EXPECT_EQ(t.Recebidos()[0].codigo, 3);
    EXPECT_EQ(t.Recebidos()[1].codigo, 51);
    EXPECT_EQ(t.Linha(1), "Comanda:            ");
    EXPECT_EQ(conectados, std::vector<std::string>{"127.0.0.5"});
}

}  // namespace
}  // namespace sc::testing
