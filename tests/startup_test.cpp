// Start-up and shut-down, run as a process the way a user or a script runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = dir;
    o.env = {"VELMORA_DISPLAY=headless", "VELMORA_FRAMES=" + dir + "/plainfile/frames"};
    const runresult r = run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("plainfile/frames"), std::string::npos) << r.out;
}

TEST(Startup, MissingLettersFileIsReportedOnTheGraphicsScreen) {
    const std::string dir = scratchfolder();
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = dir;
    o.env = {"VELMORA_DISPLAY=headless", "VELMORA_FRAMES=" + dir + "/frames"};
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
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = dir;
    o.env = {"VELMORA_DISPLAY=headless", "VELMORA_FRAMES=" + dir + "/out"};
    o.input = "q";
    const runresult r = run(o);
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

}  // namespace
