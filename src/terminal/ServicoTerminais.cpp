/*
 * Builds and configures the terminal server and the scale, then routes every server event into the
 * sales flow, each call wrapped so an exception is logged instead of escaping. The nested
 * Terminais adapts TMTer to the interface the flow uses, so the flow sends display commands and
 * reads connection state through it. The flow's weight requests come back into SolicitarPeso,
 * which sets the scale model before asking the server.
 */
#include "terminal/ServicoTerminais.h"

#include <exception>

#include "core/Log.h"

namespace sc {

// The terminal server as the sales flow sees it.
class ServicoTerminais::Terminais : public TerminaisDoFluxo {
public:
    explicit Terminais(TMTer& mter) : mter_(mter) {}
    void LimparDisplay(const std::string& ip) override { mter_.LimparDisplay(ip); }
    void EnviarTexto(const std::string& ip, const Bytes& texto) override { mter_.EnviarTexto(ip, texto); }
    void PosicionarCursor(const std::string& ip, int linha, int coluna) override {
        mter_.PosicionarCursor(ip, linha, coluna);
    }
    std::vector<std::string> Conectados() override {
        std::vector<std::string> ips;
        for (const auto& c : mter_.TCPServer().Clientes())
            if (c.Ativo) ips.push_back(c.IP);
        return ips;
    }
    bool Conectado(const std::string& ip) override { return mter_.Conexoes().GetConexao(ip) != nullptr; }
    bool Enviando(const std::string& ip) override {
        const TMTerConexao* c = mter_.Conexoes().GetConexao(ip);
        // An unknown IP counts as not sending; a known one is busy while commands are queued or a
        // reply is awaited.
        return c && (!c->Comandos().Empty() || c->EsperandoResposta());
    }
    void ReterEco(const std::string&) override { mter_.ReterEco(); }
    void Ecoar(const std::string& ip, const Bytes& tecla, TMTerEchoMode modo) override {
        mter_.Ecoar(ip, tecla, modo);
    }

private:
    TMTer& mter_;
};

// terminais_ must be built before fluxo_, which is given a reference to it; the header declares
// them in that order, so that declaration order must stay.
ServicoTerminais::ServicoTerminais() : terminais_(std::make_unique<Terminais>(MTer1)), fluxo_(*terminais_) {
    BAL1.SetArqLOG("_LogBal.txt");
    BAL1.SetPosIni(1);
    BAL1.SetPosFim(5);
    MTer1.SetArqLog("_MTer.log");
    MTer1.SetBalanca(&BAL1);  // also sets the scale's port to "USB"
    MTer1.SetEchoMode(TMTerEchoMode::mdePassword);
    MTer1.SetIP("0.0.0.0");
    MTer1.SetPort("6550");
    MTer1.SetTerminadorBalanca("#3");
    fluxo_.SetSolicitarPeso([this](const std::string& ip) { return SolicitarPeso(ip); });
    Ligar();
}

ServicoTerminais::~ServicoTerminais() {
    try {
        MTer1.Desativar();
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
    // The callbacks capture this, so they are cleared before the members go away.
    MTer1.SetOnConecta(nullptr);
    MTer1.SetOnDesconecta(nullptr);
    MTer1.SetOnRecebeDados(nullptr);
    MTer1.SetOnRecebePeso(nullptr);
    MTer1.SetOnRecebeOnLine(nullptr);
}

// A failure inside the flow is logged; it never stops the server's loop nor waits on a box.
void ServicoTerminais::Ligar() {
    auto guardado = [](const std::string& ip, auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            LogMemo("Terminal " + ip + ": " + e.what());
        }
    };
    MTer1.SetOnConecta([this, guardado](const std::string& ip) {
        guardado(ip, [&] { fluxo_.Conecta(ip); });
        // Called outside the guard, so the watcher hears of the change even when the flow threw.
        ConexoesMudaram();
    });
    MTer1.SetOnDesconecta([this, guardado](const std::string& ip, int erro, const std::string& desc) {
        guardado(ip, [&] { fluxo_.Desconecta(ip, erro, desc); });
        ConexoesMudaram();
    });
    MTer1.SetOnRecebeDados([this, guardado](const std::string& ip, const Bytes& dados, TMTerEchoMode& eco) {
        guardado(ip, [&] { fluxo_.RecebeDados(ip, dados, eco); });
    });
    MTer1.SetOnRecebePeso([this, guardado](const std::string& ip, double peso) {
        guardado(ip, [&] { fluxo_.RecebePeso(ip, peso); });
    });
    MTer1.SetOnRecebeOnLine([this, guardado](const std::string& ip, bool conectado, const Bytes& resposta) {
        guardado(ip, [&] { fluxo_.RecebeOnLine(ip, conectado, resposta); });
    });
}

void ServicoTerminais::ConexoesMudaram() {
    if (aoMudarConexoes_) aoMudarConexoes_();
}

std::string ServicoTerminais::SolicitarPeso(const std::string& ip) {
    // Index 0 and anything at or past the model count are refused before the scale is touched.
    if (modeloPeso_ <= 0 || modeloPeso_ >= kTBALModeloCount) return "Selecione o Modelo";
    try {
        BAL1.SetModelo(static_cast<TBALModelo>(modeloPeso_));
        MTer1.SolicitarPeso(ip, serialPeso_);
    } catch (const std::exception& e) {
        // A failed request returns the exception's text as the reason; success returns an empty
        // string.
        return e.what();
    }
    return {};
}

std::vector<std::string> ServicoTerminais::Conectados() {
    return terminais_->Conectados();
}

}  // namespace sc
