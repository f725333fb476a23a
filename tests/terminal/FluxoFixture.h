#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/MemoLinhas.h"
#include "app/TFrmTeclado.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Pool.h"
#include "orders/EscritorPedidos.h"
#include "support/CapturedMessages.h"
#include "support/TerminalSimulator.h"
#include "support/TestDatabase.h"

namespace sc::testing {

// The sales flow as it runs in the server: the terminal window with its terminal server listening on a
// free loopback port (PMTG), the sample database behind the shared connection and the private ones,
// and simulated terminals that connect from IPs of their own (127.0.0.n) and type keys.
class FluxoTest : public ::testing::Test {
public:
    using Clock = std::chrono::steady_clock;

    static void SetUpTestSuite() {
        GarantirAplicacao();
        database_ = std::make_unique<test::TestDatabase>(test::TestDatabase::Options{.sample = true});
        database_->UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) {
            s.edt_empresa = "1";
            s.UNIDADEPRINCIPAL = "N";
        });
        test::CapturedMessages caixas;  // the queue table's creation box
        Dados().AbrirConexao(database_->Params());
    }
    static void TearDownTestSuite() {
        Dados().Fechar();
        db::Pool::Instance().Clear();
        database_.reset();
    }

    void SetUp() override {
        LogSink::Instance().SetEchoToStderr(false);
        LogSink::Instance().Clear();
        database_->UseInSettings();
        Sql("delete from TB_PEDIDO_VENDA_ITEM_COMP");
        Sql("delete from TB_PEDIDO_VENDA_ITEM");
        Sql("delete from TB_PEDIDO_VENDA");
        Sql("update TB_SEQUENCIAL set SEQ_SEQUENCIAL = 0 where SEQ_TABELA = 'TB_PEDIDO_VENDA'");
        ASSERT_TRUE(dir.isValid());
        janela = std::make_unique<TFrmTeclado>();
        janela->MTer1->SetArqLog(dir.filePath("_MTer.log").toStdString());
        janela->MTer1->SetIP("127.0.0.1");
        janela->edPorta->setText("0");
        janela->SetModeloIndex(3);  // mtrPMTG
        janela->seWait->setValue(10);
        janela->ClickSwitch();
        porta = janela->MTer1->TCPServer().PortaEscutada();
        ASSERT_NE(porta, 0);
        // As the main window's terminal start leaves them: Toledo on serial port 1.
        janela->SetBalancaIndex(2);
        janela->SetSerialPesoText("1");
        janela->Fluxo().SetPausa(std::chrono::milliseconds(300));
    }

    void TearDown() override {
        terminais.clear();
        // Nothing of this test may still be on its way to the database when the next one starts.
        orders::EscritorPedidos::Processo().Esperar();
        janela.reset();
        LogSink::Instance().SetEchoToStderr(true);
    }

    static void Sql(const std::string& statement) { database_->Run(statement + ";\nCOMMIT;\n"); }
    static db::ResultSet Query(const std::string& sql, const db::Params& params = {}) {
        auto con = database_->Connect();
        return con.Query(sql, params);
    }
    static int Contar(const std::string& sql, const db::Params& params = {}) {
        return static_cast<int>(Query(sql, params).First()[0].AsInt());
    }

    static std::string IP(int n) { return "127.0.0." + std::to_string(n); }

    // A terminal connected from 127.0.0.<n> that shows the greeting.
    TerminalSimulator& Conectar(int n) {
        auto t = std::make_unique<TerminalSimulator>(TerminalSimulator::Modelo::PMTG);
        t->SetIPLocal(IP(n));
        EXPECT_TRUE(t->Conectar("127.0.0.1", porta));
        EXPECT_TRUE(t->EsperarTexto("Seja bem vindo")) << IP(n);
        terminais.push_back(std::move(t));
        return *terminais.back();
    }

    // Loads the connected terminals and starts their flow; each shows "Comanda: ".
    void Iniciar() {
        janela->CarregarTerminais();
        janela->IniciarFluxoVendas();
        for (auto& t : terminais) EXPECT_TRUE(t->EsperarTexto("Comanda: "));
    }

    // One key frame per character, as a keypad sends them.
    static void Digitar(TerminalSimulator& t, const std::string& teclas) {
        for (char c : teclas) t.EnviarTeclas(std::string(1, c));
    }

    // Types the keys (the last one Enter) and waits for the prompt the flow shows next. The deadline is
    // generous: an attach that fails (a missing file is also tried on a local Firebird server) can take
    // seconds on a busy machine.
    static constexpr int kPrazoMs = 30000;
    static bool Passo(TerminalSimulator& t, const std::string& teclas, const std::string& prompt) {
        t.LimparRecebidos();
        Digitar(t, teclas);
        return t.EsperarTexto(prompt, kPrazoMs);
    }

    // A whole item typed at one terminal: comanda, item, quantity, operator.
    static void Vender(TerminalSimulator& t, const std::string& comanda, const std::string& produto,
                       const std::string& qtd, const std::string& login) {
        ASSERT_TRUE(Passo(t, comanda + "\r", "Item: "));
        ASSERT_TRUE(Passo(t, produto + "\r", "Quantidade: "));
        ASSERT_TRUE(Passo(t, qtd + "\r", "Operador: "));
        ASSERT_TRUE(Passo(t, login + "\r", "Comanda: "));
    }

    // Whether any text frame the terminal received held this text (messages that came and went).
    static bool Recebeu(const TerminalSimulator& t, const std::string& texto) {
        for (const auto& r : t.Recebidos())
            if (r.dados.find(texto) != std::string::npos) return true;
        return false;
    }

    const TerminalFluxo* Linha(const std::string& ip) {
        for (const auto& t : janela->Fluxo().memTerminais())
            if (t.IP_TERMINAL == ip) return &t;
        return nullptr;
    }

    static std::vector<std::string> Log() { return LogSink::Instance().Lines(); }

    static inline std::unique_ptr<test::TestDatabase> database_;
    QTemporaryDir dir;
    std::unique_ptr<TFrmTeclado> janela;
    std::uint16_t porta = 0;
    std::vector<std::unique_ptr<TerminalSimulator>> terminais;
};

}  // namespace sc::testing
