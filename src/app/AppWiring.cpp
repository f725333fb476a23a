#include <QPointer>

#include "app/Startup.h"
#include "app/TFrmPrincipal.h"
#include "app/TFrmTeclado.h"
#include "core/Modules.h"
#include "orders/FilaItens.h"
#include "printing/FrmImpressoras.h"
#include "printing/FrmRelatorios.h"
#include "printing/GeradorRelatorio.h"
#include "terminal/ServicoTerminais.h"

namespace sc {

// Each piece that lands fills its factory here.
AppFactories DefaultFactories() {
    AppFactories f;
    f.databaseModule = CriarModuloDados;
    f.restServer = CriarServidorRest;
    f.terminalService = [] { return std::make_unique<ServicoTerminais>(); };
    f.terminalWindow = [](AppObject* servico) -> std::unique_ptr<TerminalWindow> {
        auto* terminais = dynamic_cast<ServicoTerminais*>(servico);
        if (!terminais) return nullptr;
        return std::make_unique<TFrmTeclado>(*terminais);
    };
    f.reportModule = CriarModuloRelatorios;
    f.reportPicker = [] { return std::make_unique<TFrmRelatorios>(); };
    f.printerPicker = [] { return std::make_unique<TFrmImpressoras>(); };
    // The item queue works on the main window's TmGravaItens; it is made at the timer's first tick and
    // goes with the window.
    f.itemQueuePoll = [] {
        static QPointer<FilaItens> fila;
        TFrmPrincipal* janela = FrmPrincipal();
        if (!janela) return;
        if (!fila) fila = new FilaItens(janela->TmGravaItens, janela);
        fila->TmGravaItensTimer();
    };
    return f;
}

}  // namespace sc
