#include <chrono>

#include "scales/BAL.h"
#include "terminal/MTerPMTG.h"
#include "terminal/MTerServidorFixture.h"
#include "util/ControlBytesText.h"

namespace sc::testing {
namespace {

using Relogio = std::chrono::steady_clock;

// The timers run with the intervals a server ships with; only their lower bounds are asserted: a
// timer may be late on a loaded machine, never early. Each length is measured from an instant taken
// before the call that makes the server send, not from the sending's log line: the server times it from
// just before that line, and a stop of the machine in between would shorten what the test sees.
class MTerTemposTest : public MTerServidorTest {
protected:
    void SetUp() override {
        MTerServidorTest::SetUp();
        // A test that sets up again (one case after another) looks only at its own case's frames.
        envios.clear();
        pesoEm = {};
        mter->SetOnGravarLog([this](const std::string& l, bool&) {
            linhasLog.push_back(l);
            if (l.find(" - TX -> ") != std::string::npos) envios.push_back({l, Relogio::now()});
        });
        mter->SetOnRecebePeso([this](const std::string& ip, double p) {
            pesos.push_back({ip, p});
            pesoEm = Relogio::now();
        });
    }

    // When the frame went out (its TX line), the n-th time it did.
    std::optional<Relogio::time_point> Enviado(const Bytes& quadro, std::size_t n = 0) const {
        const std::string forma = "bytes -> " + BytesToLogForm(quadro);
        for (const auto& [linha, em] : envios)
            if (linha.ends_with(forma) && n-- == 0) return em;
        return std::nullopt;
    }

    static long long Ms(Relogio::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    std::vector<std::pair<std::string, Relogio::time_point>> envios;
    Relogio::time_point pesoEm{};
};

TEST_F(MTerTemposTest, AnIdlePmtgTerminalIsAskedOnLineNoSoonerThanFifteenSecondsOfSilence) {
    Ativar(TMTerModelo::mtrPMTG);  // the model's own keep-alive of 15 s
    ASSERT_EQ(mter->KeepAlive(), 15);
    const auto antes = Relogio::now();  // the welcome goes out once the terminal connects
    auto& t = Conectar(50);
    ASSERT_TRUE(t.EsperarCodigo(TMTerPMTG::kVerificarOnLine, 40000));
    const auto boasVindas = Enviado(TMTerPMTG::Quadro(TMTerPMTG::kBoasVindas));
    const auto consulta = Enviado(TMTerPMTG::Quadro(TMTerPMTG::kVerificarOnLine));
    ASSERT_TRUE(boasVindas && consulta);
    EXPECT_GE(Ms(*consulta - antes), 15000);
    RecordProperty("silence_before_query_ms", std::to_string(Ms(*consulta - *boasVindas)));
}

TEST_F(MTerTemposTest, ABeepHoldsTheNextCommandForAtLeastItsLength) {
    const Bytes ligar = TMTerPMTG::Quadro(TMTerPMTG::kBeep, std::string("\x01\x00\x00\x00", 4));
    const Bytes desligar = TMTerPMTG::Quadro(TMTerPMTG::kBeep, std::string(4, '\0'));
    int n = 51;
    for (const bool confirma : {true, false}) {
        SCOPED_TRACE(confirma ? "acknowledged" : "not acknowledged");
        TearDown();
        SetUp();
        Ativar(TMTerModelo::mtrPMTG);
        auto& t = Conectar(n);
        ASSERT_TRUE(t.EsperarRecebidos(1));
        t.SetConfirmarComandos(confirma);
        const auto pedido = Relogio::now();
        mter->Beep(IP(n++), 0);  // the default 500 ms
        ASSERT_TRUE(TerminalSimulator::Esperar([&] { return Enviado(desligar).has_value(); }));
        ASSERT_TRUE(Enviado(ligar));
        EXPECT_GE(Ms(*Enviado(desligar) - pedido), 500);
    }
}

TEST_F(MTerTemposTest, AWeightRequestTimesOutNoSoonerThanItsTimeOut) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    mter->SetBalanca(&bal);
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(53);
    t.SetBalanca({.responde = false, .resposta = {}});
    ASSERT_TRUE(t.EsperarRecebidos(1));
    const auto antes = Relogio::now();
    mter->SolicitarPeso(IP(53), 1);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !pesos.empty(); }));
    EXPECT_DOUBLE_EQ(pesos[0].second, -9);
    std::optional<Relogio::time_point> pedido;
    for (const auto& [linha, em] : envios)
        if (linha.find(" - TX -> 262 bytes -> ?") != std::string::npos) pedido = em;  // the 63 frame
    ASSERT_TRUE(pedido);
    EXPECT_GE(Ms(pesoEm - antes), mter->TimeOut());
}

}  // namespace
}  // namespace sc::testing
