// Fuzz target: arbitrary bytes as the letter shape file, then every letter
// drawn (see harness.h).
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!velmora::fuzzing::lettersinput(data, size)) __builtin_trap();
    return 0;
}
