// The database path goes silent for a minute, as a hung network does (the connection stays open and
// nothing answers), while terminals type and confirm items. Needs a Firebird server over TCP
// (SC_TEST_FB_HOST...); the flow reaches it through a relay that can stop forwarding.
#include <QTimer>
#include <algorithm>

#include "support/TcpProxy.h"
#include "terminal/FluxoFixture.h"

namespace sc::testing {
namespace {

using namespace std::chrono_literals;

// Runs the FluxoTest setup only against a Firebird server over TCP. It puts a TcpProxy between the
// flow and that server, so a test can silence the database while its connections stay open.
class FluxoBancoParado : public FluxoTest {
public:
    static void SetUpTestSuite() {
        if (test::TestDatabase::OnServer()) FluxoTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        if (test::TestDatabase::OnServer()) FluxoTest::TearDownTestSuite();
    }

    void SetUp() override {
        if (!test::TestDatabase::OnServer()) GTEST_SKIP() << "needs a Firebird server (SC_TEST_FB_HOST)";
        FluxoTest::SetUp();
        const auto direto = database_->Params();
        // The relay forwards to the server's own host and port, using 3050 when the parameters
        // leave the port empty.
        proxy = std::make_unique<TcpProxy>(
            direto.host, static_cast<std::uint16_t>(direto.port.empty() ? 3050 : std::stoi(direto.port)));
        viaProxy = direto;
        viaProxy.host = "127.0.0.1";
        viaProxy.port = std::to_string(proxy->Porta());
        // Settings point at the relay too, so connections opened from settings also pass through
        // it. The shared connection is then reopened on the relay, and any message box it raises
        // is captured.
        SettingsStore::Instance().Update([&](Settings& s) {
            s.edt_host = viaProxy.host;
            s.edt_porta = viaProxy.port;
        });
        test::CapturedMessages caixas;
        Dados().Fechar();
        Dados().AbrirConexao(viaProxy);
    }

    void TearDown() override {
        // Forwarding resumes before FluxoTest::TearDown, because that teardown waits for the order
        // writer to finish.
        if (proxy) proxy->Retomar();
        FluxoTest::TearDown();
        // A skipped SetUp leaves proxy null, so there is nothing to restore.
        if (!proxy) return;
        test::CapturedMessages caixas;
        Dados().Fechar();
        // Pooled connections made to the relay are dropped before the relay is destroyed, and the
        // shared connection goes back to the server directly.
        db::Pool::Instance().Clear(viaProxy);
        Dados().AbrirConexao(database_->Params());
        proxy.reset();
    }

    std::unique_ptr<TcpProxy> proxy;
    db::ConnectionParams viaProxy;
};

// Types a digit, waits for its echo, types the next; counts both, and the slowest echo.
class Digitador {
public:
    explicit Digitador(TerminalSimulator& t) : t_(t) {
        // An echo counts only while a key is pending and only as frame code 51 whose first byte is
        // that key. The time since that key was sent updates the slowest echo.
        t_.SetOnRecebido([this](const TerminalSimulator::Recebido& r) {
            if (pendente_ && r.codigo == 51 && !r.dados.empty() && r.dados[0] == tecla_) {
                pendente_ = false;
                ++ecoadas_;
                maior_ = std::max(maior_, TerminalSimulator::Clock::now() - enviada_);
            }
        });
        // Every 50 ms a new key goes out, unless the last key is still unechoed or Parar was
        // called. Keys cycle through the digits 0 to 9.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (pendente_ || !ligado_) return;
            tecla_ = static_cast<char>('0' + enviadas_ % 10);
            pendente_ = true;
            ++enviadas_;
            enviada_ = TerminalSimulator::Clock::now();
            t_.EnviarTeclas(std::string(1, tecla_));
        });
        timer_.start(50);
    }
    // The callback captures this, so it is cleared before the object is destroyed.
    ~Digitador() { t_.SetOnRecebido(nullptr); }
    void Parar() { ligado_ = false; }
    int Enviadas() const { return enviadas_; }
    int Ecoadas() const { return ecoadas_; }
    double MaiorMs() const { return std::chrono::duration<double, std::milli>(maior_).count(); }

private:
    TerminalSimulator& t_;
    QTimer timer_;
    bool ligado_ = true;
    bool pendente_ = false;
    char tecla_ = 0;
    int enviadas_ = 0;
    int ecoadas_ = 0;
    TerminalSimulator::Clock::time_point enviada_;
    TerminalSimulator::Clock::duration maior_{};
};

TEST_F(FluxoBancoParado, ASilentDatabaseHoldsOnlyTheTerminalsThatWaitOnItAndEveryItemLandsOnce) {
    constexpr int kConfirmam = 5;
    constexpr int kDigitam = 5;
    constexpr auto kSilencio = 60s;
    std::vector<TerminalSimulator*> confirmam, digitam;
    for (int i = 0; i < kConfirmam; ++i) confirmam.push_back(&Conectar(100 + i));
    for (int i = 0; i < kDigitam; ++i) digitam.push_back(&Conectar(110 + i));
    Iniciar();
    // Each brings an item to "Operador: "; the last one's seller does not exist.
    for (int i = 0; i < kConfirmam; ++i) {
        auto& t = *confirmam[static_cast<std::size_t>(i)];
        ASSERT_TRUE(Passo(t, "9" + std::to_string(i) + "\r", "Item: "));
        ASSERT_TRUE(Passo(t, "101\r", "Quantidade: "));
        ASSERT_TRUE(Passo(t, std::to_string(i + 1) + "\r", "Operador: "));
    }

    proxy->Parar();
    for (int i = 0; i < kConfirmam; ++i) {
        auto& t = *confirmam[static_cast<std::size_t>(i)];
        t.LimparRecebidos();
        // The last terminal confirms with zeca, and its expected outcome is "Vendedor Inválido!"
        // with no item written.
        Digitar(t, i == kConfirmam - 1 ? "zeca\r" : "ana\r");
    }
    std::vector<std::unique_ptr<Digitador>> digitadores;
    for (auto* t : digitam) digitadores.push_back(std::make_unique<Digitador>(*t));
    // Keeps the event loop running for the whole 60000 ms of silence while the typists send keys.
    TerminalSimulator::Processar(static_cast<int>(std::chrono::milliseconds(kSilencio).count()));
    for (auto& d : digitadores) d->Parar();
    ASSERT_TRUE(TerminalSimulator::Esperar([&] {
        return std::all_of(digitadores.begin(), digitadores.end(),
                           [](const auto& d) { return d->Ecoadas() == d->Enviadas(); });
    })) << "every key typed while the database was silent is echoed while it still is";
    EXPECT_TRUE(proxy->Parado());
    double maior = 0;
    int teclas = 0;
    for (const auto& d : digitadores) {
        maior = std::max(maior, d->MaiorMs());
        teclas += d->Enviadas();
    }
    RecordProperty("slowest_echo_ms_while_silent", std::to_string(maior));
    // More than 50 keys across five typists during the minute shows that typing was not held
    // behind the waiting terminals.
    EXPECT_GT(teclas, kDigitam * 10);
    for (auto* t : confirmam) {
        EXPECT_TRUE(Recebeu(*t, FluxoVendas::kAguarde)) << t->IPLocal() << " shows that it waits";
        EXPECT_FALSE(Recebeu(*t, "Comanda: ")) << t->IPLocal() << " is told nothing before the outcome";
        EXPECT_FALSE(Recebeu(*t, "gravado")) << t->IPLocal();
        EXPECT_TRUE(janela->Fluxo().AguardandoBanco(t->IPLocal()));
    }

    // Destroying the typists stops their timers and detaches their callbacks before forwarding
    // resumes.
    digitadores.clear();
    proxy->Retomar();
    for (int i = 0; i < kConfirmam; ++i) {
        auto& t = *confirmam[static_cast<std::size_t>(i)];
        ASSERT_TRUE(t.EsperarTexto("Comanda: ", 60000)) << t.IPLocal() << ": " << t.DisplayTexto();
        EXPECT_EQ(Recebeu(t, "Vendedor Inv\xE1lido!"), i == kConfirmam - 1) << t.IPLocal();
        EXPECT_FALSE(Recebeu(t, "gravado")) << t.IPLocal();
    }
    for (int i = 0; i < kConfirmam; ++i) {
        const int gravados = Contar(
            "select count(*) from TB_PEDIDO_VENDA_ITEM i join TB_PEDIDO_VENDA p on p.PEV_ID = "
            "i.PEVI_PEDIDO_VENDA where p.PEV_COMANDA = :c and i.PEVI_QUANTIDADE = :q",
            {{"c", "9" + std::to_string(i)}, {"q", static_cast<double>(i + 1)}});
        // Each confirmed item lands exactly once and the invalid seller's item not at all, giving
        // four items in all.
        EXPECT_EQ(gravados, i == kConfirmam - 1 ? 0 : 1) << "comanda 9" << i;
    }
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), kConfirmam - 1);
}

}  // namespace
}  // namespace sc::testing
