#include "app/Modules.h"

namespace sc {

// Each piece that lands fills its factory here.
AppFactories DefaultFactories() {
    AppFactories f;
    return f;
}

}  // namespace sc
