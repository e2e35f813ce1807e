// golden.h: pictures compared with reference PNGs in tests/golden.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "display/backend.h"
#include "display/canvas.h"

namespace velmora::testing {

// Compares the canvas (colours through the palette) with
// VELMORA_GOLDEN_DIR/name.png pixel for pixel. On a mismatch it writes
// name.actual.png and name.diff.png beside it (differing pixels red, the
// rest dimmed) and names them and the first differing pixels. A missing
// reference is written when VELMORA_UPDATE_GOLDEN=1; the test fails either
// way, so that every new reference is looked at before it counts.
::testing::AssertionResult matchesgolden(const canvas& picture, const std::string& name);
::testing::AssertionResult matchesgolden(const screen& s, const std::string& name);

}  // namespace velmora::testing
