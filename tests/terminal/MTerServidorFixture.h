/*
 * Test fixture that runs a TMTer server on a loopback port and records every event it raises, so
 * tests can drive simulated terminals and then inspect what was reported. SetUp builds a fresh
 * server and wires each handler to push into the vectors below, forwarding connect and receive
 * events to the optional aoConectar and aoReceber hooks. Ativar then picks the model, starts the
 * server and reads back the port that Conectar uses. LerLog reads the log file from the temporary
 * folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/TerminalSimulator.h"
#include "terminal/MTer.h"

namespace sc::testing {

// A terminal server listening on a free loopback port, with every event recorded, and simulated
// terminals that connect to it from IPs of their own (127.0.0.x).
class MTerServidorTest : public ::testing::Test {
protected:
    struct Desconexao {
        std::string ip;
        int erro;
        std::string desc;
    };
    struct OnLine {
        std::string ip;
        bool conectado;
        std::string texto;
    };

    // SetUp clears all records and hooks itself, because a test may call TearDown and SetUp again
    // to start over within one test.
    void SetUp() override {
        GarantirAplicacao();
        ASSERT_TRUE(dir.isValid());
        conectados.clear();
        desconexoes.clear();
        dados.clear();
        pesos.clear();
        onlines.clear();
        linhasLog.clear();
        aoConectar = nullptr;
        aoReceber = nullptr;
        mter = std::make_unique<TMTer>();
        mter->SetIP("127.0.0.1");
        // Port "0" lets the system choose a free port, which Ativar reads back through
        // PortaEscutada.
        mter->SetPort("0");
        mter->SetArqLog(ArqLog());
        mter->SetOnConecta([this](const std::string& ip) {
            conectados.push_back(ip);
            if (aoConectar) aoConectar(ip);
        });
        mter->SetOnDesconecta([this](const std::string& ip, int erro, const std::string& desc) {
            desconexoes.push_back({ip, erro, desc});
        });
        // The mode is passed by reference, so a hook can change the echo for this one receipt.
        mter->SetOnRecebeDados([this](const std::string& ip, const Bytes& r, TMTerEchoMode& modo) {
            dados.push_back({ip, r});
            if (aoReceber) aoReceber(ip, r, modo);
        });
        mter->SetOnGravarLog([this](const std::string& l, bool&) { linhasLog.push_back(l); });
        mter->SetOnRecebePeso([this](const std::string& ip, double p) { pesos.push_back({ip, p}); });
        mter->SetOnRecebeOnLine([this](const std::string& ip, bool c, const Bytes& t) {
            onlines.push_back({ip, c, t});
        });
    }

    void TearDown() override {
        // The simulated terminals are dropped before the server.
        terminais.clear();
        mter.reset();
    }

    std::string ArqLog() const { return dir.filePath("_MTer.log").toStdString(); }

    void Ativar(TMTerModelo modelo) {
        mter->SetModelo(modelo);
        mter->Ativar();
        porta = mter->TCPServer().PortaEscutada();
        ASSERT_NE(porta, 0);
    }

    // A terminal connected from 127.0.0.<n>, once the server has seen it.
    TerminalSimulator& Conectar(int n, TerminalSimulator::Modelo modelo = TerminalSimulator::Modelo::PMTG) {
        auto t = std::make_unique<TerminalSimulator>(modelo);
        t->SetIPLocal(IP(n));
        EXPECT_TRUE(t->Conectar("127.0.0.1", porta));
        const std::string ip = IP(n);
        // Waits until the server lists a connection for this IP, so calls made right after
        // Conectar find it.
        EXPECT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().GetConexao(ip) != nullptr; }));
        terminais.push_back(std::move(t));
        // The reference is to the object a unique_ptr owns, so it stays valid as the vector grows.
        return *terminais.back();
    }

    static std::string IP(int n) { return "127.0.0." + std::to_string(n); }

    std::string LerLog() const {
        // DescarregarLog runs before the file is opened, so the read sees what the server has
        // logged so far.
        mter->DescarregarLog();
        std::ifstream in(ArqLog(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    QTemporaryDir dir;
    std::unique_ptr<TMTer> mter;
    std::uint16_t porta = 0;
    std::vector<std::unique_ptr<TerminalSimulator>> terminais;
    std::vector<std::string> conectados;
    std::vector<Desconexao> desconexoes;
    std::vector<std::pair<std::string, Bytes>> dados;
    std::vector<std::pair<std::string, double>> pesos;
    std::vector<OnLine> onlines;
    std::vector<std::string> linhasLog;
    std::function<void(const std::string&)> aoConectar;
    std::function<void(const std::string&, const Bytes&, TMTerEchoMode&)> aoReceber;
};

}  // namespace sc::testing
