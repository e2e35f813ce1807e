// Start-up and shut-down, run as a process the way a user or a script runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "tests/support/frames.h"
#include "tests/support/run.h"

using namespace velmora::testing;

namespace {

const std::string usage =
    "What is up with you people?\n"
    "Dont you read the documentation?\n"
    "\nusage:\n\tVELMORA <STRING>\n";

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(Startup, WrongArgumentCountPrintsUsageWithoutStartingGraphics) {
    // 65,537 arguments make a count of 65,538, which a 16-bit count would
    // wrap to 2.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"A", "B"}, {"A", "B", "C"}, std::vector<std::string>(65537, "A")};
    for (const auto& args : cases) {
        const std::string dir = folderwithletters();
        runoptions o;
        o.args = args;
        o.cwd = dir;
        // A display that cannot start and a frames folder: neither may be
        // touched, since graphics never start.
        o.env = {"VELMORA_DISPLAY=nosuch", "VELMORA_FRAMES=" + dir + "/frames"};
        const runresult r = run(o);
        EXPECT_EQ(r.status, 20) << args.size() << " arguments";
        EXPECT_EQ(r.out, usage);
        EXPECT_FALSE(exists(dir + "/frames"));
    }
}

TEST(Startup, UnknownDisplayTakesTheGraphicsErrorPathWithoutWaiting) {
    for (bool closed : {true, false}) {
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = {"VELMORA_DISPLAY=nosuch"};
        o.closedinput = closed;  // otherwise open and at its end
        o.timeoutseconds = 10;
        const runresult r = run(o);
        EXPECT_FALSE(r.timedout);
        EXPECT_EQ(r.status, 1);
        const std::string head = "We've got a crappy GFX error\nAnd it looks like: ";
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        const size_t eol = r.out.find('\n', head.size());
        ASSERT_NE(eol, std::string::npos);
        EXPECT_NE(r.out.find("nosuch", head.size()), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(eol + 1), "Press any key to halt:");
    }
}

TEST(Startup, NoDisplayAndNoTerminalFailsAndNamesTheSettings) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.closedinput = true;  // no terminal, no window system in the clean environment
    o.timeoutseconds = 20;
    const runresult r = run(o);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("We've got a crappy GFX error\n"), std::string::npos);
    EXPECT_NE(r.out.find("VELMORA_DISPLAY=headless"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VELMORA_FRAMES"), std::string::npos) << r.out;
}

TEST(Startup, FramesAskedForWithoutADisplayAreWrittenHeadless) {
    const std::string dir = folderwithletters();
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = dir;
    o.env = {"VELMORA_FRAMES=out"};  // no display named, no window system, no terminal
    o.input = "q";
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Text to rotate :HELLO\nPress a key...\n");
    EXPECT_NE(readfile(dir + "/out/frame-00000.svg").find("Text to rotate :HELLO"), std::string::npos);
    EXPECT_TRUE(exists(dir + "/out/frame-00001.png"));
}

TEST(Startup, UnusableFramesFolderFailsGraphics) {
    const std::string dir = folderwithletters();
    writefile(dir + "/plainfile", "x");
    const runresult r = run(headlessrun(dir, "HELLO", "", dir + "/plainfile/frames"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("plainfile/frames"), std::string::npos) << r.out;
}

// Every setting is checked at start, whichever display would be used: a
// value it does not take is the graphics error naming the setting and what
// it takes, and nothing is made (no frames folder).
TEST(Startup, ABadSettingIsRefusedBeforeAnythingIsMade) {
    struct settingcase {
        std::vector<std::string> env;
        std::string reason;
    };
    const std::string headless = "VELMORA_DISPLAY=headless";
    const std::string terminal = "VELMORA_TERMINAL names no picture form; use symbols, sixel or kitty "
                                 "(or blocks, quadrants, sextants, braille, ascii)";
    const std::string fullscreen = "VELMORA_FULLSCREEN=\"yes\" is neither 1 nor 0; use 1 for full screen, 0 for a window";
    const settingcase cases[] = {
        {{headless, "VELMORA_TERMINAL=bogus"}, terminal},
        {{"VELMORA_TERMINAL=bogus"}, terminal},  // headless chosen for the frames
        {{headless, "VELMORA_FULLSCREEN=yes"}, fullscreen},
        {{"VELMORA_DISPLAY=bogus"}, "VELMORA_DISPLAY=\"bogus\" names no display; use headless"},
    };
    for (const settingcase& c : cases) {
        SCOPED_TRACE(c.env.back());
        const std::string dir = folderwithletters();
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = dir;
        o.input = "zq";
        o.env = c.env;
        o.env.push_back("VELMORA_FRAMES=" + dir + "/frames");
        const runresult r = run(o);
        EXPECT_EQ(r.status, 1);
        const std::string head = "We've got a crappy GFX error\nAnd it looks like: " + c.reason;
        EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 23), "\nPress any key to halt:") << r.out;
        EXPECT_FALSE(exists(dir + "/frames"));
    }
}

// Standard output that cannot be written (a full disk, closed): said once on
// standard error, and the run does not end as a success.
TEST(Startup, LostStandardOutputIsSaidOnceAndNoSuccess) {
    struct lostcase {
        std::string redirect, display;
        int status;
        std::string reason;
    };
    const lostcase cases[] = {
        {"> /dev/full", "headless", 3, "No space left on device"},
        {">&-", "headless", 3, "Bad file descriptor"},
        {"> /dev/full", "nosuch", 1, "No space left on device"},  // the graphics error
    };
    for (const lostcase& c : cases) {
        SCOPED_TRACE(c.redirect + ", " + c.display);
        runoptions o;
        o.program = "/bin/sh";
        o.args = {"-c", "exec \"$0\" HELLO " + c.redirect, VELMORA_BIN};
        o.cwd = folderwithletters();
        o.input = "izizq";
        o.env = {"VELMORA_DISPLAY=" + c.display};
        const runresult r = run(o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "velmora: cannot write to standard output: " + c.reason + " (further failures not reported)\n");
    }
}

// Runs `script` (sh) in a mount namespace of its own: as root, or as root of
// a user namespace of its own where that is allowed. Null when neither is.
std::unique_ptr<runresult> inmountnamespace(const std::string& script, const runoptions& base) {
    for (const std::vector<std::string>& unshare :
         {std::vector<std::string>{"--mount"}, std::vector<std::string>{"--user", "--map-root-user", "--mount"}}) {
        runoptions probe;
        probe.program = "/usr/bin/unshare";
        probe.args = unshare;
        probe.args.insert(probe.args.end(), {"--", "/bin/true"});
        if (run(probe).status != 0) continue;
        runoptions o = base;
        o.program = probe.program;
        o.args = unshare;
        o.args.insert(o.args.end(), {"--", "/bin/sh", "-c", script, VELMORA_BIN});
        return std::make_unique<runresult>(run(o));
    }
    return nullptr;
}

// With no /proc (a chroot without it) the program cannot find its own folder,
// so the letters it comes with: it says why on standard error, then ends as
// whenever no letters can be read.
TEST(Startup, WithoutProcTheMissingLettersAreExplained) {
    runoptions o;
    o.cwd = scratchfolder();  // no letters.dat
    o.env = {"VELMORA_DISPLAY=headless"};
    // An empty /proc but for a copy of the environment in /proc/self/environ,
    // where the sanitizers of a sanitizer build read their options; the
    // leak checker, which needs the real /proc, is left out.
    const std::unique_ptr<runresult> r = inmountnamespace(
        "mount -t tmpfs none /proc && mkdir /proc/self && "
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" && env -0 > /proc/self/environ && "
        "test ! -e /proc/self/exe && exec \"$0\" HELLO",
        o);
    if (!r) GTEST_SKIP() << "no mount namespace can be made here (unshare is not permitted)";
    EXPECT_EQ(r->status, 20) << r->err;
    EXPECT_EQ(r->out, "Gutted! Can't load letters.dat!\n");
    EXPECT_NE(r->err.find("velmora: no letters.dat here, and the program cannot find its own folder to read the "
                          "letters it comes with (/proc/self/exe: No such file or directory; is /proc mounted?)\n"),
              std::string::npos)
        << r->err;
}

TEST(Startup, MissingLettersFileIsReportedOnTheGraphicsScreen) {
    const std::string dir = scratchfolder();
    runoptions o = headlessrun(dir, "HELLO", "", dir + "/frames");
    o.program = programapart();  // no letters supplied either
    const runresult r = run(o);
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.out, "Gutted! Can't load letters.dat!\n");
    // Graphics were up: the frame written at exit shows the message.
    const std::string svg = readfile(dir + "/frames/frame-00000.svg");
    EXPECT_NE(svg.find("Gutted! Can't load letters.dat!"), std::string::npos) << svg;
    EXPECT_TRUE(exists(dir + "/frames/frame-00000.png"));
}

TEST(Startup, BrokenLettersFileIsReportedAtStartWhateverTheText) {
    // No letters at all, and a letter without points: no list either way.
    for (const char* contents : {"#0\n", "#1\n#0\n", "no markers at all\n", ""}) {
        for (const char* text : {"HELLO", "123"}) {
            const std::string dir = scratchfolder();
            writefile(dir + "/letters.dat", contents);
            runoptions o;
            o.args = {text};
            o.cwd = dir;
            o.env = {"VELMORA_DISPLAY=headless"};
            o.input = "zq";
            const runresult r = run(o);
            EXPECT_EQ(r.status, 20) << contents;
            EXPECT_EQ(r.out, "Gutted! Can't load letters.dat!\n") << contents;
        }
    }
}

TEST(Startup, PromptIsTheOnlyThingOnTheScreenUntilTheFirstKey) {
    const std::string dir = folderwithletters();
    const runresult r = run(headlessrun(dir, "HELLO", "q", dir + "/out"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Text to rotate :HELLO\nPress a key...\n");
    const std::string first = readfile(dir + "/out/frame-00000.svg");
    EXPECT_NE(first.find("Text to rotate :HELLO"), std::string::npos);
    EXPECT_NE(first.find("Press a key..."), std::string::npos);
    EXPECT_EQ(first.find("<polygon"), std::string::npos);
    // The pass for "q" clears the prompt and draws the word once more.
    const std::string last = readfile(dir + "/out/frame-00001.svg");
    EXPECT_EQ(last.find("Text to rotate"), std::string::npos);
    EXPECT_NE(last.find("<polygon"), std::string::npos);
    EXPECT_TRUE(exists(dir + "/out/frame-00000.png"));
    EXPECT_TRUE(exists(dir + "/out/frame-00001.png"));
    EXPECT_FALSE(exists(dir + "/out/frame-00002.svg"));
}

TEST(Startup, AnyOneArgumentIsAcceptedAndRepeatedUnchanged) {
    for (const std::string text : {"", "123 !?", "a b", "%s%n%d"}) {
        runoptions o;
        o.args = {text};
        o.cwd = folderwithletters();
        o.env = {"VELMORA_DISPLAY=headless"};
        const runresult r = run(o);  // no input at all: the end of input reads as "q"
        EXPECT_EQ(r.status, 0) << text;
        EXPECT_EQ(r.out, "Text to rotate :" + text + "\nPress a key...\n");
    }
}

// Where the letters come from: letters.dat in the current folder, else the
// letters the program comes with (for the program in its build folder, the
// source tree's).

// The last frame of HELLO turned a little, run headless in `dir`.
runresult helloin(const std::string& dir, const std::string& program = VELMORA_BIN) {
    runoptions o = headlessrun(dir, "HELLO", "zbq");
    o.program = program;
    return run(o);
}

TEST(Startup, WithoutLettersHereTheSuppliedOnesAreRead) {
    const std::string here = folderwithletters(), empty = scratchfolder();
    const runresult withletters = helloin(here), without = helloin(empty);
    EXPECT_EQ(without.status, 0) << without.out;
    EXPECT_EQ(without.out, withletters.out);
    EXPECT_FALSE(exists(empty + "/letters.dat"));
    EXPECT_EQ(readfile(empty + "/out/frame-00003.png"), readfile(here + "/out/frame-00003.png"));
    EXPECT_EQ(readfile(empty + "/out/frame-00003.svg"), readfile(here + "/out/frame-00003.svg"));
}

TEST(Startup, LettersHereAreReadRatherThanTheSupplied) {
    // One letter, a triangle: every A of the text is that triangle.
    const std::string dir = scratchfolder();
    writefile(dir + "/letters.dat", "#1\n#3\n#0 #-50\n#40 #50\n#-40 #50\n");
    const runresult r = run(headlessrun(dir, "A", "q"));
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<polygon> drawn = svgpolygons(readfile(dir + "/out/frame-00001.svg"));
    ASSERT_EQ(drawn.size(), 1u);
    // Zoom 0.1 about the centre (319, 239): (0,-50) lands at (319, 234).
    EXPECT_EQ(drawn[0].size(), 3u);
    EXPECT_EQ(drawn[0][0], (vertex{319, 234}));
}

TEST(Startup, UnusableLettersHereAreNeverReplacedByTheSupplied) {
    namespace fs = std::filesystem;
    // Only a letters.dat that does not exist at all lets the supplied one
    // in; one that is there but cannot be opened or read is the end.
    const std::vector<std::pair<const char*, void (*)(const fs::path&)>> cases = {
        {"a broken file", [](const fs::path& f) { writefile(f, "#1\n#0\n"); }},
        {"an empty file", [](const fs::path& f) { writefile(f, ""); }},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
        {"a link to itself", [](const fs::path& f) { fs::create_symlink("letters.dat", f); }},
    };
    for (const auto& [what, make] : cases) {
        const std::string dir = scratchfolder();
        make(fs::path(dir) / "letters.dat");
        const runresult r = helloin(dir);
        EXPECT_EQ(r.status, 20) << what;
        EXPECT_EQ(r.out, "Gutted! Can't load letters.dat!\n") << what;
    }
}

TEST(Startup, WithNoLettersAnywhereTheMissingFileIsReported) {
    const runresult r = helloin(scratchfolder(), programapart());
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.out, "Gutted! Can't load letters.dat!\n");
}

}  // namespace
