// Fuzz target: arbitrary bytes as a text and a key sequence, run through the
// key loop on the headless screen (see harness.h).
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!velmora::fuzzing::keysinput(data, size)) __builtin_trap();
    return 0;
}
