#include "ScaleFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using M = sc::TBALModelo;
    return FuzzFamily({M::balToledo, M::balToledo2090, M::balToledo2180, M::balToledo9091_8530_8540,
                       M::balToledo2090N, M::balToledoBCS21, M::balToledoTi420},
                      data, size);
}
