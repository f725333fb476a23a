#include "ScaleFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using M = sc::TBALModelo;
    return FuzzFamily({M::balNenhum, M::balGenerica, M::balLibratek, M::balMarte}, data, size, true);
}
