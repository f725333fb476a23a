#include "app/Modules.h"
#include "app/Startup.h"

namespace sc {

// Each piece that lands fills its factory here.
AppFactories DefaultFactories() {
    AppFactories f;
    f.databaseModule = CriarModuloDados;
    f.restServer = CriarServidorRest;
    return f;
}

}  // namespace sc
