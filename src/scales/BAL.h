#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scales/BALClass.h"
#include "scales/TDevice.h"

namespace sc {

// The scale models, in the order of the terminal window's scale list and of Conf.ini's ModeloBalanca.
enum class TBALModelo : int {
    balNenhum,
    balFilizola,
    balToledo,
    balToledo2090,
    balToledo2180,
    balUrano,
    balLucasTec,
    balMagna,
    balDigitron,
    balMagellan,
    balUranoPOP,
    balLider,
    balRinnert,
    balMuller,
    balSaturno,
    balAFTS,
    balGenerica,
    balLibratek,
    balMicheletti,
    balAlfa,
    balToledo9091_8530_8540,
    balWeightechWT1000,
    balMarelCG62XL,
    balWeightechWT3000_ABS,
    balToledo2090N,
    balToledoBCS21,
    balPrecision,
    balDigitron_UL,
    balLibratekWT3000IR,
    balToledoTi420,
    balWeightechWT27R_ETH,
    balCapital,
    balMarte,
};
inline constexpr int kTBALModeloCount = 33;

// "balToledo" for balToledo; empty for a value outside the enumeration.
std::string_view TBALModeloNome(TBALModelo m);
std::optional<TBALModelo> TBALModeloDeNome(std::string_view nome);

// The scale component: owns a device port and one model object, chosen by Modelo. The request and the
// parse work in any state; activation belongs to the direct read path (reading the port itself, polling
// it on a timer). Main thread only.
class TBAL {
public:
    using TBALLePeso = std::function<void(double Peso, const std::string& Resposta)>;

    TBAL();
    ~TBAL();
    TBAL(const TBAL&) = delete;
    TBAL& operator=(const TBAL&) = delete;

    TBALModelo Modelo() const { return fsModelo; }
    // Same model: nothing changes (learned state stays). Refused while active.
    void SetModelo(TBALModelo v);

    const std::string& Porta() const { return fsDevice.Name(); }
    void SetPorta(const std::string& porta) { fsDevice.SetName(porta); }
    int Intervalo() const { return fsIntervalo; }
    void SetIntervalo(int ms);
    bool MonitorarBalanca() const { return fsMonitorarBalanca; }
    void SetMonitorarBalanca(bool on);
    const std::string& ArqLOG() const { return fsBAL->ArqLOG(); }
    void SetArqLOG(const std::string& file) { fsBAL->SetArqLOG(file); }
    int PosIni() const { return fsBAL->PosIni(); }
    void SetPosIni(int p) { fsBAL->SetPosIni(p); }
    int PosFim() const { return fsBAL->PosFim(); }
    void SetPosFim(int n) { fsBAL->SetPosFim(n); }
    TDevice& Device() { return fsDevice; }
    void SetOnLePeso(TBALLePeso handler) { fsOnLePeso = std::move(handler); }

    bool Ativo() const { return fsAtivo; }
    void SetAtivo(bool on) { on ? Ativar() : Desativar(); }
    TBALClass& BAL() { return *fsBAL; }
    const std::string& ModeloStr() const { return fsBAL->ModeloStr(); }
    double UltimoPesoLido() const { return fsBAL->UltimoPesoLido(); }
    const std::string& UltimaResposta() const { return fsBAL->UltimaResposta(); }

    void SolicitarPeso() { fsBAL->SolicitarPeso(); }
    // Never throws: every reply gives a weight or a weight code.
    double InterpretarRepostaPeso(const std::string& aResposta);

    void Ativar();
    void Desativar();
    double LePeso(int MillisecTimeOut);
    // The monitoring timer's handler.
    void LeSerial();

private:
    void AplicarTimer();

    TDevice fsDevice;  // declared first: the model object points at it
    QTimer fsTimer;
    bool fsAtivo = false;
    TBALModelo fsModelo = TBALModelo::balNenhum;
    std::unique_ptr<TBALClass> fsBAL;
    TBALLePeso fsOnLePeso;
    bool fsMonitorarBalanca = false;
    int fsIntervalo = 200;
};

}  // namespace sc
