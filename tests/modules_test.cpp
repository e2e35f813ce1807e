// The window and terminal back ends are modules, loaded only when chosen.
#include <gtest/gtest.h>

#include "tests/support/run.h"

using namespace velmora::testing;

namespace {

// The libraries the dynamic loader reports loading during one run.
std::string loadedby(const std::string& display) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_DISPLAY=" + display, "LD_DEBUG=files"};
    o.input = std::string("q");  // not from the literal: GCC 12 -O2 sees an overlap there (-Wrestrict)
    const runresult r = run(o);
    EXPECT_FALSE(r.timedout);
    return r.err;
}

TEST(Modules, HeadlessLoadsNeitherSDLNorChafa) {
    const std::string loaded = loadedby("headless");
    ASSERT_NE(loaded.find("file="), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(loaded.find("libSDL2"), std::string::npos);
    EXPECT_EQ(loaded.find("libchafa"), std::string::npos);
    // By the modules' file names: the program's own path may hold "velmora-".
    EXPECT_EQ(loaded.find("velmora-window.so"), std::string::npos);
    EXPECT_EQ(loaded.find("velmora-terminal.so"), std::string::npos);
}

TEST(Modules, ChoosingABackEndLoadsItsModuleAndOnlyThat) {
#ifdef VELMORA_HAVE_TERMINAL
    // No terminal here, so it fails to open, but only after loading.
    const std::string terminal = loadedby("terminal");
    EXPECT_NE(terminal.find("velmora-terminal.so"), std::string::npos);
    EXPECT_EQ(terminal.find("libchafa"), std::string::npos);  // its pictures are its own
    EXPECT_EQ(terminal.find("libSDL2"), std::string::npos);
#endif
#ifdef VELMORA_HAVE_WINDOW
    const std::string window = loadedby("window");  // no DISPLAY: fails to open
    EXPECT_NE(window.find("velmora-window.so"), std::string::npos);
    EXPECT_NE(window.find("libSDL2"), std::string::npos);
    EXPECT_EQ(window.find("libchafa"), std::string::npos);
#endif
}

}  // namespace
