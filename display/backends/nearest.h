// nearest.h: nearest-pixel scaling of one axis.
//
// Target pixel x of a target `target` pixels long shows source pixel
// floor((2x + 1) * source / 2 target), the one under the target pixel's
// centre. No colour is made that is not in the source, so edges stay crisp.
#pragma once

#include <cstdint>

namespace velmora {

// The source coordinate that target coordinate `x` of `target` takes, for a
// source of `source`.
inline int nearestsource(int x, int target, int source) {
    return static_cast<int>((2 * static_cast<int64_t>(x) + 1) * source / (2 * static_cast<int64_t>(target)));
}

}  // namespace velmora
