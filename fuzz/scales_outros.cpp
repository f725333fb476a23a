#include "ScaleFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using M = sc::TBALModelo;
    return FuzzFamily({M::balFilizola,
                       M::balUrano,
                       M::balLucasTec,
                       M::balMagna,
                       M::balDigitron,
                       M::balMagellan,
                       M::balUranoPOP,
                       M::balLider,
                       M::balRinnert,
                       M::balMuller,
                       M::balSaturno,
                       M::balAFTS,
                       M::balMicheletti,
                       M::balAlfa,
                       M::balWeightechWT1000,
                       M::balMarelCG62XL,
                       M::balWeightechWT3000_ABS,
                       M::balPrecision,
                       M::balDigitron_UL,
                       M::balLibratekWT3000IR,
                       M::balWeightechWT27R_ETH,
                       M::balCapital},
                      data, size);
}
