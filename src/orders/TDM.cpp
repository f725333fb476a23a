#include "orders/TDM.h"

namespace sc {

TDM& DM() {
    static TDM dm;
    return dm;
}

}  // namespace sc
