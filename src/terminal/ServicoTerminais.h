#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Modules.h"
#include "scales/BAL.h"
#include "terminal/FluxoVendas.h"
#include "terminal/MTer.h"

namespace sc {

// The terminal service: the terminal server, the scale component whose model formats the weight
// requests, the sales flow and the wiring between them. Made at start-up like the REST server and kept
// apart from any window: the terminal window configures it and shows its lines, and a server without
// a display runs the same service with nobody watching. Main thread only.
class ServicoTerminais : public AppObject {
public:
    ServicoTerminais();
    // Switches the terminal server off.
    ~ServicoTerminais() override;
    ServicoTerminais(const ServicoTerminais&) = delete;
    ServicoTerminais& operator=(const ServicoTerminais&) = delete;

    // Components, with their design-time settings: the server listens on 0.0.0.0:6550, logs to
    // "_MTer.log", echoes in mdePassword until a switch copies the window's mode, and takes ETX as the
    // scale terminator; the scale is never activated, it only lends its model to the requests.
    TBAL BAL1;
    TMTer MTer1;

    FluxoVendas& Fluxo() { return fluxo_; }

    // The weight request of the flow (Enter with no quantity typed): the scale model's index in the
    // model list (0, none: "Selecione o Modelo") and the terminal's serial port.
    void SetModeloPeso(int indice) { modeloPeso_ = indice; }
    void SetSerialPeso(int serial) { serialPeso_ = serial; }
    // Asks the scale on one terminal's serial port; empty when the request went out, else why not.
    std::string SolicitarPeso(const std::string& ip);

    // The remote IP of every active connection, in the server's order.
    std::vector<std::string> Conectados();

    // Who watches: the flow's output lines, a terminal connected or disconnected, the flow's tables
    // changed. One watcher each (the terminal window); empty functions: nobody.
    void SetSaida(std::function<void(const std::string&)> saida) { fluxo_.SetSaida(std::move(saida)); }
    void SetAoMudarConexoes(std::function<void()> aviso) { aoMudarConexoes_ = std::move(aviso); }
    void SetAoMudarTabelas(std::function<void()> aviso) { fluxo_.SetAoMudar(std::move(aviso)); }

private:
    class Terminais;

    void Ligar();
    void ConexoesMudaram();

    std::unique_ptr<Terminais> terminais_;
    FluxoVendas fluxo_;
    int modeloPeso_ = 0;
    int serialPeso_ = 0;
    std::function<void()> aoMudarConexoes_;
};

}  // namespace sc
