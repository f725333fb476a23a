#include <QPointer>

#include "app/Modules.h"
#include "app/Startup.h"
#include "app/TFrmPrincipal.h"
#include "orders/FilaItens.h"

namespace sc {

// Each piece that lands fills its factory here.
AppFactories DefaultFactories() {
    AppFactories f;
    f.databaseModule = CriarModuloDados;
    f.restServer = CriarServidorRest;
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
