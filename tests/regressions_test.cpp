// The fuzz targets' inputs replayed in the test suite: the seed corpora, and
// every input a fuzz run once failed on (fuzz/regressions/letters-* and
// keys-*), each through the same harness the fuzz targets use. Under the
// sanitizer build a stray read or write fails here as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tests/support/run.h"

using namespace velmora;

namespace {

namespace fs = std::filesystem;

// The files of a folder whose names start with `prefix`, in name order.
std::vector<fs::path> inputs(const std::string& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    const fs::path dir = fs::path(VELMORA_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) return found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

void replay(const std::vector<fs::path>& files, bool (*harness)(const uint8_t*, std::size_t)) {
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string bytes = velmora::testing::readfile(file.string());
        EXPECT_TRUE(harness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
}

TEST(Regressions, LetterFilesLoadAndDrawAlikeOnBothPaths) {
    const std::vector<fs::path> seeds = inputs("fuzz/corpus/letters", "");
    ASSERT_FALSE(seeds.empty());
    replay(seeds, fuzzing::lettersinput);
    replay(inputs("fuzz/regressions", "letters-"), fuzzing::lettersinput);
}

TEST(Regressions, TextsAndKeysRunThroughTheKeyLoopAlikeOnBothPaths) {
    const std::vector<fs::path> seeds = inputs("fuzz/corpus/keys", "");
    ASSERT_FALSE(seeds.empty());
    replay(seeds, fuzzing::keysinput);
    replay(inputs("fuzz/regressions", "keys-"), fuzzing::keysinput);
}

}  // namespace
