#include "core/Version.h"

namespace sc {

const char* Version() {
    return SC_VERSION;
}

}  // namespace sc
