#include "app/Modules.h"
#include "app/Startup.h"
#include "printing/FrmImpressoras.h"
#include "printing/FrmRelatorios.h"
#include "printing/GeradorRelatorio.h"

namespace sc {

// Each piece that lands fills its factory here.
AppFactories DefaultFactories() {
    AppFactories f;
    f.databaseModule = CriarModuloDados;
    f.restServer = CriarServidorRest;
    f.reportModule = CriarModuloRelatorios;
    f.reportPicker = [] { return std::make_unique<TFrmRelatorios>(); };
    f.printerPicker = [] { return std::make_unique<TFrmImpressoras>(); };
    return f;
}

}  // namespace sc
