/*
 * Drives one scale model object and the serial device it reads. A timer polls the port only while
 * monitoring is on, the scale is active and the interval is above 0 (AplicarTimer). LePeso reads
 * directly, with monitoring paused, and restores the earlier state afterwards.
 */
#include "scales/BAL.h"

#include <stdexcept>

#include "scales/BALModelos.h"

namespace sc {

TBAL::TBAL() {
    fsDevice.SetName("COM1");
    fsDevice.SetTimeOut(1);
    fsTimer.setInterval(fsIntervalo);
    // The timer's slot runs LeSerial, and the model object is given this component.
    QObject::connect(&fsTimer, &QTimer::timeout, &fsTimer, [this] { LeSerial(); });
    fsBAL = std::make_unique<TBALClass>(this);
}

TBAL::~TBAL() {
    try {
        // A destructor must not throw, so a failure to deactivate is ignored.
        Desativar();
    } catch (...) {
    }
    fsTimer.stop();
}

void TBAL::SetModelo(TBALModelo v) {
    if (v == fsModelo) return;
    if (fsAtivo) throw std::runtime_error("Não é possível mudar o Modelo com BAL Ativo");
    // The log file and positions are carried over, so the new model keeps them.
    const std::string arqLog = fsBAL->ArqLOG();
    const int posIni = fsBAL->PosIni(), posFim = fsBAL->PosFim();
    // The new object is built before the old one goes, so the component is never without a model.
    auto novo = scales::CriarModelo(v, this);
    novo->SetPosIni(posIni);
    novo->SetPosFim(posFim);
    novo->SetArqLOG(arqLog);
    fsBAL = std::move(novo);
    fsModelo = v;
}

void TBAL::AplicarTimer() {
    if (fsMonitorarBalanca && fsAtivo && fsIntervalo > 0)
        fsTimer.start(fsIntervalo);
    else
        fsTimer.stop();
}

void TBAL::SetIntervalo(int ms) {
    // A negative interval becomes 0, and AplicarTimer then stops the timer.
    fsIntervalo = ms < 0 ? 0 : ms;
    fsTimer.setInterval(fsIntervalo);
    AplicarTimer();
}

void TBAL::SetMonitorarBalanca(bool on) {
    fsMonitorarBalanca = on;
    AplicarTimer();
}

double TBAL::InterpretarRepostaPeso(const std::string& aResposta) {
    try {
        return fsBAL->InterpretarRepostaPeso(aResposta);
    } catch (...) {
        return -9;
    }
}

void TBAL::Ativar() {
    if (fsAtivo) return;
    fsBAL->Ativar();
    fsAtivo = true;
    // Now that fsAtivo is true, this re-applies the timer rule and starts polling if monitoring is
    // on.
    SetIntervalo(fsIntervalo);
}

void TBAL::Desativar() {
    if (!fsAtivo) return;
    fsTimer.stop();
    fsBAL->Desativar();
    fsAtivo = false;
}

void TBAL::LeSerial() {
    // The timer is stopped so it does not fire again while the read and the handler run.
    fsTimer.stop();
    if (fsDevice.IsOpen() && fsDevice.BytesAvailable() > 0) {
        fsBAL->LeSerial(500);
        if (fsOnLePeso) fsOnLePeso(fsBAL->UltimoPesoLido(), fsBAL->UltimaResposta());
    }
    // The handler may have switched monitoring off or deactivated the scale: the rule decides.
    AplicarTimer();
}

double TBAL::LePeso(int MillisecTimeOut) {
    const bool estavaAtivo = fsAtivo;
    const bool monitorava = fsMonitorarBalanca;
    struct Restaurar {
        TBAL& bal;
        bool ativo, monitorar;
        // This runs on return or throw. It deactivates only if the scale was inactive before, and
        // restoring monitoring re-applies the timer rule.
        ~Restaurar() {
            if (!ativo) {
                try {
                    bal.Desativar();
                } catch (...) {
                }
            }
            bal.SetMonitorarBalanca(monitorar);
        }
    } restaurar{*this, estavaAtivo, monitorava};
    // Monitoring is switched off first, so the timer does not poll the port during the direct
    // read.
    SetMonitorarBalanca(false);
    Ativar();
    const double peso = fsBAL->LePeso(MillisecTimeOut);
    if (fsOnLePeso) fsOnLePeso(fsBAL->UltimoPesoLido(), fsBAL->UltimaResposta());
    return peso;
}

}  // namespace sc
