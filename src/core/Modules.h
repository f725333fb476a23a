#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sc {

// The process-wide forms and modules that other folders build, as start-up and the main window see
// them. Start-up creates each through a factory (see AppFactories); a factory left empty means the
// piece is not part of this build, and every step that needs it says so in the log memo. The folders
// that build them implement these interfaces; only start-up (src/app) knows the concrete classes.

// Any of the eight start-up objects; owned by the application until the program ends.
class AppObject {
public:
    virtual ~AppObject() = default;
};

// The terminal window FrmTeclado: its settings controls (read and written for Conf.ini), its switch
// and the sales-flow start.
class TerminalWindow : public AppObject {
public:
    // cbModelo: selected entry's index, -1 when none. An index outside the list selects none.
    virtual int ModeloIndex() const = 0;
    virtual void SetModeloIndex(int index) = 0;
    // cbBalanca: its entries (the scale-model names in list order) and the selected entry's index,
    // -1 when none.
    virtual std::vector<std::string> BalancaEntries() const = 0;
    virtual int BalancaIndex() const = 0;
    virtual void SetBalancaIndex(int index) = 0;
    // edSerial (the console's serial port, Conf.ini SerialBalanca).
    virtual std::string SerialText() const = 0;
    virtual void SetSerialText(const std::string& text) = 0;
    // edSerialPeso (the serial port of the weight request).
    virtual void SetSerialPesoText(const std::string& text) = 0;

    // btAtivarDesativar: "Ativar" while the terminal server is off.
    virtual std::string SwitchCaption() const = 0;
    // Runs the switch; throws when the terminal server cannot start.
    virtual void ClickSwitch() = 0;

    virtual void CarregarTerminais() = 0;
    virtual void IniciarFluxoVendas() = 0;
    virtual void ShowModal() = 0;
};

// The REST server of the waiter apps (DM.RESTServer): one fresh TDM per request.
class RestServerControl {
public:
    virtual ~RestServerControl() = default;
    virtual void Start() = 0;  // throws with the listener's message when it cannot start
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// The report picker FrmRelatorios: shown modally, returns the chosen report code (CDARQUIVO), or
// nothing when the operator closed it without choosing a row. Throws when the template list cannot
// be opened.
class ReportPicker : public AppObject {
public:
    virtual std::optional<std::string> Escolher() = 0;
};

// The printer picker FrmImpressoras: shown modally; it writes edt_impressora itself.
class PrinterPicker : public AppObject {
public:
    virtual void ShowModal() = 0;
};

}  // namespace sc
