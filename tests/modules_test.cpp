// The window and terminal back ends are modules, loaded only when chosen.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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

// The modules a run loaded, as the loader reported them: each is loaded by
// its descriptor, so it is named /proc/self/fd/N.
int modulesloaded(const std::string& loaded) {
    int count = 0;
    for (std::size_t at = 0; (at = loaded.find("file=/proc/self/fd/", at)) != std::string::npos; at++)
        count += loaded.compare(loaded.find(';', at), 22, ";  generating link map") == 0;
    return count;
}

TEST(Modules, HeadlessLoadsNeitherSDLNorChafa) {
    const std::string loaded = loadedby("headless");
    ASSERT_NE(loaded.find("file="), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(loaded.find("libSDL2"), std::string::npos);
    EXPECT_EQ(loaded.find("libchafa"), std::string::npos);
    EXPECT_EQ(modulesloaded(loaded), 0) << loaded;
}

TEST(Modules, ChoosingABackEndLoadsItsModuleAndOnlyThat) {
#ifdef VELMORA_HAVE_TERMINAL
    // No terminal here, so it fails to open, but only after loading.
    const std::string terminal = loadedby("terminal");
    EXPECT_EQ(modulesloaded(terminal), 1) << terminal;
    EXPECT_EQ(terminal.find("libchafa"), std::string::npos);  // its pictures are its own
    EXPECT_EQ(terminal.find("libSDL2"), std::string::npos);
#endif
#ifdef VELMORA_HAVE_WINDOW
    const std::string window = loadedby("window");  // no DISPLAY: fails to open
    EXPECT_EQ(modulesloaded(window), 1) << window;
    EXPECT_NE(window.find("libSDL2-2.0.so.0 [0];  needed by /proc/self/fd/"), std::string::npos) << window;
    EXPECT_EQ(window.find("libchafa"), std::string::npos);
#endif
}

// An X display no server answers.
const std::string unanswereddisplay = "DISPLAY=:7393";

#ifdef VELMORA_HAVE_WINDOW
TEST(Modules, WithNoWindowSystemNamedTheWindowIsNotLoaded) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_FRAMES=out", "LD_DEBUG=files"};  // the clean environment names no window system
    o.input = std::string("q");
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0);
    ASSERT_NE(r.err.find("file="), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(modulesloaded(r.err), 0) << r.err;
    EXPECT_EQ(r.err.find("libSDL2"), std::string::npos);
}

// A window system that is named but cannot be used is the reason given when
// nothing else can be drawn on: the reason the window itself gives.
TEST(Modules, ANamedWindowSystemThatCannotBeUsedIsTheReason) {
    const std::vector<std::vector<std::string>> namings = {
        {unanswereddisplay},
        {"WAYLAND_DISPLAY=velmora-no-compositor", "XDG_RUNTIME_DIR=" + scratchfolder()},
    };
    const std::string said = "And it looks like: ";
    for (const std::vector<std::string>& naming : namings) {
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = naming;
        o.env.push_back("VELMORA_DISPLAY=window");
        const runresult window = run(o);
        o.env.pop_back();
        const runresult chosen = run(o);
        EXPECT_EQ(window.status, 1) << naming[0];
        EXPECT_EQ(chosen.status, 1) << naming[0];
        const std::size_t start = window.out.find(said);
        ASSERT_NE(start, std::string::npos) << window.out;
        const std::string reason = window.out.substr(start, window.out.find('\n', start) - start);
        EXPECT_NE(chosen.out.find(reason + "; for scripts set VELMORA_DISPLAY=headless"), std::string::npos)
            << naming[0] << ": " << chosen.out << "\nnot: " << reason;
    }
}
#endif

// The bytes of a module's file that the loader maps: up to the end of its
// last loaded segment (the debugging sections and section headers follow).
off_t loadedbytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    ElfW(Ehdr) header;
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    off_t end = 0;
    for (int i = 0; i < header.e_phnum; i++) {
        ElfW(Phdr) segment;
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (segment.p_type == PT_LOAD) end = std::max(end, static_cast<off_t>(segment.p_offset + segment.p_filesz));
    }
    EXPECT_TRUE(file) << path;
    return end;
}

// A module's file cut short is a display that cannot be used: named as
// damaged when asked for, passed by in the choice; never a crash.
TEST(Modules, ADamagedModuleIsNamedWhenAskedForAndPassedByOtherwise) {
    enum cut { empty, intheheader, halfwaythroughwhatisloaded, thelastloadedbyte, thelastbyte };
    struct damage {
        const char* display;
        const char* module;
        const char* package;
        cut where;
    };
    const damage cases[] = {
#ifdef VELMORA_HAVE_WINDOW
        {"window", "velmora-window.so", "velmora-window", empty},
        {"window", "velmora-window.so", "velmora-window", intheheader},
        {"window", "velmora-window.so", "velmora-window", halfwaythroughwhatisloaded},
        {"window", "velmora-window.so", "velmora-window", thelastloadedbyte},
        {"window", "velmora-window.so", "velmora-window", thelastbyte},  // part of the section headers
#endif
#ifdef VELMORA_HAVE_TERMINAL
        {"terminal", "velmora-terminal.so", "velmora", halfwaythroughwhatisloaded},
        {"terminal", "velmora-terminal.so", "velmora", thelastbyte},
#endif
    };
    for (const damage& d : cases) {
        const std::string program = programcopy();
        const std::string module = std::filesystem::path(program).parent_path() / d.module;
        const off_t loaded = loadedbytes(module), size = static_cast<off_t>(std::filesystem::file_size(module));
        const off_t lengths[] = {0, 20, loaded / 2, loaded - 1, size - 1};
        const off_t length = lengths[d.where];
        ASSERT_EQ(truncate(module.c_str(), length), 0);
        const std::string which = std::string(d.module) + " cut to " + std::to_string(length) + " bytes";

        runoptions o;
        o.program = program;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = {std::string("VELMORA_DISPLAY=") + d.display};
        const runresult asked = run(o);
        EXPECT_EQ(asked.status, 1) << which;
        EXPECT_NE(asked.out.find(std::string("the ") + d.display + " module " + module + " is damaged ("),
                  std::string::npos)
            << which << ": " << asked.out;
        EXPECT_NE(asked.out.find(std::string("): reinstall the ") + d.package + " package"), std::string::npos)
            << which << ": " << asked.out;

        // The window is tried first where a window system is named; with no
        // terminal here the frames are drawn headless.
        o.env = {unanswereddisplay, "VELMORA_FRAMES=out"};
        o.input = std::string("q");
        const runresult chosen = run(o);
        EXPECT_EQ(chosen.status, 0) << which << ": " << chosen.err;
        EXPECT_EQ(chosen.out, "Text to rotate :HELLO\nPress a key...\n") << which;
    }
}

#ifdef VELMORA_HAVE_WINDOW
// The window's package not installed: asked for, the window names it; the
// choice passes it by.
TEST(Modules, WithoutTheWindowModuleTheWindowNamesItsPackage) {
    const std::string program = programcopy();
    std::filesystem::remove(std::filesystem::path(program).parent_path() / "velmora-window.so");
    runoptions o;
    o.program = program;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_DISPLAY=window"};
    const runresult asked = run(o);
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.out.find("the window display is not installed ("), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("): install the velmora-window package"), std::string::npos) << asked.out;

    o.env = {unanswereddisplay, "VELMORA_FRAMES=out"};
    o.input = std::string("q");
    const runresult chosen = run(o);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(chosen.out, "Text to rotate :HELLO\nPress a key...\n");
    EXPECT_EQ(chosen.err, "");
}
#endif

}  // namespace
