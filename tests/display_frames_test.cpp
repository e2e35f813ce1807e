// Frames kept in VELMORA_FRAMES, and initgraph's failures.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <new>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/frames.h"
#include "display/graphics.h"
#include "display/png.h"
#include "tests/support/run.h"

using namespace velmora;
namespace vt = velmora::testing;

// While set, every allocation of this many bytes or more fails, as when
// memory runs out while a frame is encoded (a PNG needs a screen's worth).
static std::size_t failfrom = 0;

// Every form of new and delete is replaced, one pair of malloc and free
// beneath them all: a form left to the library (the nothrow one, which
// GoogleTest uses) would hand this delete a block of the library's own, a
// mismatch AddressSanitizer reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // both sides are ours: malloc and free
#endif
// A failfrom of 0 switches the simulated shortage off. A request for no bytes becomes one byte,
// because operator new must give a distinct non-null pointer even then, while malloc(0) may return
// null.
static void* allocate(std::size_t n) noexcept {
    if (failfrom && n >= failfrom) return nullptr;
    return std::malloc(n ? n : 1);
}
// The throwing forms turn the null from allocate() into bad_alloc, so code under test meets a
// simulated shortage just as it would meet a real one.
static void* allocateorthrow(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n) { return allocateorthrow(n); }
void* operator new[](std::size_t n) { return allocateorthrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Standard error of this process, into a file while it lives.
struct stderrcapture {
    std::string path = vt::scratchfolder() + "/stderr";
    int saved = -1;
    stderrcapture() {
        // Anything still buffered belongs to the real standard error and has to leave before
        // descriptor 2 is switched, or it would end up in the captured text.
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 2 now refers to the file itself, so the descriptor that open() gave is no
        // longer needed and can be closed.
        dup2(file, STDERR_FILENO);
        close(file);
    }
    // What was written so far; standard error goes back to where it was.
    std::string end() {
        std::fflush(stderr);
        // Setting saved to -1 lets end() run twice: a test calls it for the text, and the
        // destructor calls it again, which then leaves the descriptors alone.
        if (saved >= 0) dup2(saved, STDERR_FILENO), close(saved), saved = -1;
        return vt::readfile(path);
    }
    // An ASSERT that fails returns from the test early; the destructor still puts standard error
    // back for the tests that follow.
    ~stderrcapture() { end(); }
};

using velmora::testing::filesin;

// The text between `before` and the next `after`, from *at on; moves *at past it.
bool between(const std::string& svg, std::size_t* at, const std::string& before, const std::string& after,
             std::string* found) {
    // When either marker is missing the function returns false with *at and *found untouched,
    // which is what ends the loops in polygonsin() and textsin().
    const std::size_t start = svg.find(before, *at);
    if (start == std::string::npos) return false;
    const std::size_t end = svg.find(after, start + before.size());
    if (end == std::string::npos) return false;
    *found = svg.substr(start + before.size(), end - start - before.size());
    *at = end + after.size();
    return true;
}

// Each polygon comes back as one flat list, x and y in turn: points="10,10 30,10" gives {10, 10,
// 30, 10}. That is the layout fillpoly() takes, so a test can compare the result directly with the
// array it drew.
std::vector<std::vector<int64_t>> polygonsin(const std::string& svg) {
    std::vector<std::vector<int64_t>> polygons;
    std::string points;
    for (std::size_t at = 0; between(svg, &at, "<polygon points=\"", "\"", &points);) {
        std::vector<int64_t> xy;
        std::istringstream in(points);
        std::string pair;
        while (in >> pair) {
            const std::size_t comma = pair.find(',');
            xy.push_back(std::stoll(pair.substr(0, comma)));
            xy.push_back(std::stoll(pair.substr(comma + 1)));
        }
        polygons.push_back(xy);
    }
    return polygons;
}

// Each <text> as "x,y:content".
std::vector<std::string> textsin(const std::string& svg) {
    std::vector<std::string> texts;
    std::string element;
    for (std::size_t at = 0; between(svg, &at, "<text x=\"", "</text>", &element);) {
        // The marker ends with the opening quote of x, so the element starts with the value of x
        // itself. For 0" y="7">HI, xend is 1, ystart is just past y=" and the result is "0,7:HI".
        // Entities such as &lt; stay escaped.
        const std::size_t xend = element.find('"'), ystart = element.find("y=\"") + 3;
        const std::string x = element.substr(0, xend), y = element.substr(ystart, element.find('"', ystart) - ystart);
        texts.push_back(x + "," + y + ":" + element.substr(element.find('>') + 1));
    }
    return texts;
}

// ASSERT cannot be used in a function that returns a value, so a PNG that fails to decode is
// recorded as a failure and the caller carries on with whatever image holds.
rgbimage readpng(const std::string& path) {
    const std::string bytes = vt::readfile(path);
    rgbimage image;
    std::string why;
    EXPECT_TRUE(decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image, &why)) << path << ": " << why;
    return image;
}

// The screen holds palette indices and a decoded PNG holds colours; this maps the former to the
// latter, pixel by pixel in the same order, so that the two can be compared.
std::vector<uint32_t> colours(const screen& s) {
    std::vector<uint32_t> rgb;
    for (uint8_t p : s.pixels) rgb.push_back(palette[p]);
    return rgb;
}

// The variables have to be set before initgraph(), and the 1 overwrites what an earlier test left
// in this process. The outcome is not checked here, because some tests expect a failure; callers
// ask graphresult().
void startgraphics(const std::string& frames) {
    setenv("VELMORA_DISPLAY", "headless", 1);
    setenv("VELMORA_FRAMES", frames.c_str(), 1);
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
}

TEST(Frames, ATinyRunWritesEveryFrameWhole) {
    // None of the three nested folders exists yet, so initgraph() has to create the whole path.
    const std::string folder = vt::scratchfolder() + "/made/on/demand";
    startgraphics(folder);
    ASSERT_EQ(graphresult(), grOk) << grapherrormsg(graphresult());
    setheadlesskeys("k", 1);
    // The word holds the characters that XML reserves and a control character that XML 1.0 cannot
    // carry at all. The SVG check below expects the first kind escaped and the last replaced by
    // U+FFFD.
    velmora::printf("Text to rotate :%s\nPress a key...\n", "A<&>\"'\x01");
    // The copy is taken before cleardevice() wipes the prompt, as the PNG of frame 0 can be read
    // back only later.
    const std::vector<uint32_t> prompt = colours(currentscreen());
    EXPECT_EQ(getch(), 'k');  // frame 0: the prompt
    cleardevice();
    // Some points lie far off the 640 by 480 screen and one does not fit in 32 bits. The SVG must
    // keep them unchanged, while the PNG shows what the screen shows.
    const std::vector<int64_t> first = {-5, 7, 700000, -3, 320, 9000000000LL};
    const std::vector<int64_t> second = {10, 10, 30, 10, 30, 30, 10, 30};
    fillpoly(3, first.data());
    fillpoly(0, second.data());  // nothing drawn, nothing kept
    fillpoly(4, second.data());
    const std::vector<uint32_t> drawn = colours(currentscreen());
    closegraph();  // frame 1: the drawing
    // The key buffer is shared by the whole process, so it is handed back before another test
    // reads keys.
    setheadlesskeys(nullptr, 0);

    EXPECT_EQ(filesin(folder),
              (std::set<std::string>{"frame-00000.png", "frame-00000.svg", "frame-00001.png", "frame-00001.svg"}));

    const rgbimage png0 = readpng(folder + "/frame-00000.png"), png1 = readpng(folder + "/frame-00001.png");
    EXPECT_EQ(png0.width, 640);
    EXPECT_EQ(png0.height, 480);
    EXPECT_TRUE(png0.pixels == prompt);
    EXPECT_TRUE(png1.pixels == drawn);

    const std::string svg0 = vt::readfile(folder + "/frame-00000.svg"), svg1 = vt::readfile(folder + "/frame-00001.svg");
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(svg0.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\">", 0), 0u);
    EXPECT_NE(svg0.find("<rect x=\"0\" y=\"0\" width=\"640\" height=\"480\" fill=\"#000000\"/>"), std::string::npos);
    EXPECT_TRUE(polygonsin(svg0).empty());
    // Text rows are 8 pixels high and y names the last line of a row: 7 for the first row, 15 for
    // the second.
    EXPECT_EQ(textsin(svg0), (std::vector<std::string>{"0,7:Text to rotate :A&lt;&amp;&gt;&quot;'&#xFFFD;",
                                                        "0,15:Press a key..."}));
    EXPECT_EQ(polygonsin(svg1), (std::vector<std::vector<int64_t>>{first, second}));
    EXPECT_TRUE(textsin(svg1).empty());
    EXPECT_NE(svg1.find("fill=\"#FFFFFF\" stroke=\"#FFFFFF\"/>"), std::string::npos);
    EXPECT_EQ(svg1.substr(svg1.size() - 7), "</svg>\n");
}

TEST(Frames, AFailedWriteIsReportedOnceAndThatIsAll) {
    const std::string folder = vt::scratchfolder() + "/frames";
    startgraphics(folder);
    ASSERT_EQ(graphresult(), grOk);
    // Graphics are already up when the folder goes, so it is the frame writes that fail and not
    // initgraph(). rmdir() removes only an empty folder, so this also shows that nothing was left
    // in it before the first frame.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    stderrcapture errors;
    setheadlesskeys("ab", 2);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
    closegraph();
    setheadlesskeys(nullptr, 0);
    const std::string said = errors.end();
    EXPECT_NE(said.find("frame-00000.png"), std::string::npos) << said;
    // Two key reads and closegraph() make three frames to lose, yet a single line end is expected:
    // the first failure is reported and the rest are silent.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(frameslost());
}

TEST(Frames, OutOfMemoryWhileEncodingLosesThatFrameOnly) {
    const std::string folder = vt::scratchfolder() + "/frames";
    startgraphics(folder);
    ASSERT_EQ(graphresult(), grOk);
    stderrcapture errors;
    setheadlesskeys("ab", 2);
    // The limit is below the 307200 pixels of a 640 by 480 screen but well above ordinary small
    // requests. It is lifted again before the next EXPECT, so that the checks themselves do not
    // run short of memory.
    failfrom = 100000;
    const int first = getch();  // frame 0 cannot be encoded
    failfrom = 0;
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(getch(), 'b');
    closegraph();
    setheadlesskeys(nullptr, 0);
    const std::string said = errors.end();
    EXPECT_EQ(said, "velmora: cannot write frame \"" + folder + "/frame-00000.png\": " + std::strerror(ENOMEM) +
                        " (further failures not reported)\n");
    // The lost frame uses up its number: "b" writes frame 1 and closegraph() frame 2. Frame 0
    // leaves neither a PNG nor an SVG behind.
    EXPECT_EQ(filesin(folder), (std::set<std::string>{"frame-00001.png", "frame-00001.svg", "frame-00002.png",
                                                       "frame-00002.svg"}));
    EXPECT_TRUE(frameslost());
}

// The failing allocation above is this test's own in every form of new,
// and each form's block goes back through the delete that frees it: the
// nothrow form (GoogleTest's own allocations use it) too, which a build with
// AddressSanitizer would otherwise take from its own allocator.
TEST(Frames, EveryFormOfNewIsTheTestsOwn) {
    failfrom = 100000;
    // The operators are called as functions because a compiler may leave out the allocation of a
    // plain new expression, and then nothing would be tested. 200000 bytes is above the limit of
    // 100000, so both calls must give null.
    void* large = ::operator new(200000, std::nothrow);
    void* largearray = ::operator new[](200000, std::nothrow);
    failfrom = 0;
    EXPECT_EQ(large, nullptr);
    EXPECT_EQ(largearray, nullptr);
    void* one = ::operator new(16, std::nothrow);
    void* many = ::operator new[](16, std::nothrow);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    ::operator delete(one);
    ::operator delete[](many);
}

// A link planted where an earlier version put its temporary files, to a
// file of the user's: writing frames must not write through it.
TEST(Frames, ALinkAtTemporaryNamesIsNotFollowed) {
    const std::string scratch = vt::folderwithletters();
    const std::string victim = scratch + "/precious";
    vt::writefile(victim, "mine");
    ASSERT_EQ(mkdir((scratch + "/out").c_str(), 0777), 0);
    // The run draws frames 0 and 1, and each of these names is a link to the victim, so a write
    // that followed one would replace "mine".
    for (const char* name : {"/out/.frame-00000.png.part", "/out/.frame-00000.svg.part", "/out/.frame-00001.png.part"})
        ASSERT_EQ(symlink(victim.c_str(), (scratch + name).c_str()), 0);
    const vt::runresult r = vt::run(vt::headlessrun(scratch, "HI", "q"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vt::readfile(victim), "mine");
    EXPECT_EQ(readpng(scratch + "/out/frame-00001.png").width, 640);

    // The same for a file written whole by itself.
    const std::string plain = vt::scratchfolder();
    ASSERT_EQ(symlink(victim.c_str(), (plain + "/.picture.png.part").c_str()), 0);
    std::string why;
    ASSERT_TRUE(writewhole(plain + "/picture.png", "new", 3, &why)) << why;
    EXPECT_EQ(vt::readfile(plain + "/picture.png"), "new");
    EXPECT_EQ(vt::readfile(victim), "mine");
    // The planted link is still there and no other temporary file is left beside the finished
    // picture.
    EXPECT_EQ(filesin(plain), (std::set<std::string>{".picture.png.part", "picture.png"}));
}

// The frames and temporary files of an earlier run go; nothing else does.
TEST(Frames, ARunCleansOutEarlierFramesAndNothingElse) {
    const std::string scratch = vt::folderwithletters(), out = scratch + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    // Near misses, each of which must survive: too few digits, something added before or after,
    // capitals, another extension, or a middle part in the temporary name that is not six letters
    // or digits ("ab" is too short, "abc-12" has a hyphen).
    const std::set<std::string> others = {"notes.txt", "frame-1.png", "frame-0001.png", "frame-00001.png.bak",
                                          "frame-00001.PNG", "frame-00001.pngx", "xframe-00001.png",
                                          ".frame-00001.png.partial", ".frame-00001.png.ab.part", "frame-00003.jpg",
                                          ".frame-00001.png.abc-12.part", "sub"};
    // These names must be recognised: five digits or more, .png or .svg, and temporary names both
    // with and without a middle part of six characters.
    const std::set<std::string> stale = {"frame-00000.png", "frame-00001.svg", "frame-00002.png", "frame-00002.svg",
                                         "frame-99999.svg", "frame-123456.png", ".frame-00004.png.part",
                                         ".frame-00004.svg.Ab12Cd.part"};
    for (const std::string& name : others)
        if (name != "sub") {
            // Each file holds its own name, so the check after the run notices a file that was
            // overwritten or swapped, not just one that was deleted.
            vt::writefile(out + "/" + name, "keep " + name);
        }
    for (const std::string& name : stale) vt::writefile(out + "/" + name, "old");
    ASSERT_EQ(mkdir((out + "/sub").c_str(), 0777), 0);
    // This is a proper frame name one level down, which shows that the cleaning does not go into
    // subfolders.
    vt::writefile(out + "/sub/frame-00005.png", "keep sub");

    const vt::runresult r = vt::run(vt::headlessrun(scratch, "HI", "q"));
    EXPECT_EQ(r.status, 0) << r.err;

    std::set<std::string> expected = others;
    // The run writes frames 0 and 1 again. Old frames past its end, such as frame-00002.png, must
    // be gone, since nothing would overwrite them.
    expected.insert({"frame-00000.png", "frame-00000.svg", "frame-00001.png", "frame-00001.svg"});
    EXPECT_EQ(filesin(out), expected);
    for (const std::string& name : others) {
        if (name == "sub") continue;
        EXPECT_EQ(vt::readfile(out + "/" + name), "keep " + name);
    }
    EXPECT_EQ(vt::readfile(out + "/sub/frame-00005.png"), "keep sub");
    EXPECT_EQ(readpng(out + "/frame-00000.png").width, 640);
}

// A frame that cannot be written (here a folder holds its name) is said
// once; the run draws on and ends after "q" with status 3.
TEST(Frames, ALostFrameEndsTheRunWithStatus3) {
    const std::string scratch = vt::folderwithletters(), out = scratch + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    // Two names are blocked, the PNG of frame 1 and the SVG of frame 2, but the expected message
    // names only the first.
    for (const char* name : {"/frame-00001.png", "/frame-00002.svg"})
        ASSERT_EQ(mkdir((out + name).c_str(), 0777), 0);
    const vt::runresult r = vt::run(vt::headlessrun(scratch, "HI", "zcq"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Text to rotate :HI\nPress a key...\n");
    EXPECT_EQ(r.err, "velmora: cannot write frame \"out/frame-00001.png\": " + std::string(std::strerror(EISDIR)) +
                         " (further failures not reported)\n");
    // Three keys make four frames, 0 to 3. Frame 2 is in the list because its PNG must be written
    // even though its SVG cannot be.
    for (int n : {0, 2, 3}) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", n);
        EXPECT_EQ(readpng(out + name).width, 640) << name;
    }
    EXPECT_TRUE(vt::readfile(out + "/frame-00003.svg").ends_with("</svg>\n"));
}

// Runs that would share one frames folder: a second is refused before it
// draws anything, naming the folder.
TEST(Frames, ASecondRunOnTheSameFolderIsRefused) {
    const std::string scratch = vt::folderwithletters(), out = scratch + "/out";
    startgraphics(out);  // this process holds the folder, as a running program does
    ASSERT_EQ(graphresult(), grOk);
    // With an empty buffer getch() has no key to take and answers 'q', and it still writes frame
    // 0.
    setheadlesskeys("", 0);
    EXPECT_EQ(getch(), 'q');  // frame 0
    const vt::runoptions o = vt::headlessrun(scratch, "HI", "zq", out);
    const vt::runresult refused = vt::run(o);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "We've got a crappy GFX error\nAnd it looks like: cannot use the frames folder \"" + out +
                               "\": another run of velmora is writing its frames there\nPress any key to halt:");
    // The refused run must not have cleaned or added to the folder: the holder's frame 0 is all
    // there is.
    EXPECT_EQ(filesin(out), (std::set<std::string>{"frame-00000.png", "frame-00000.svg"}));
    // Closing graphics gives the folder up, so the same options that were refused above succeed
    // below.
    closegraph();
    setheadlesskeys(nullptr, 0);

    const vt::runresult after = vt::run(o);
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    // The two keys "zq" make three frames of two files each. The frames this process wrote are
    // cleaned out or replaced and do not add to the count.
    EXPECT_EQ(filesin(out).size(), 6u);  // frames 0 to 2
}

// Many runs started at once on one folder: each draws alone or is refused,
// and the folder ends holding exactly one run's frames, every file whole.
TEST(Frames, RunsRacingOnOneFolderLeaveOneRunsFrames) {
    const std::string scratch = vt::folderwithletters();
    const std::string keys = "zcbzcbzcbzcbiiooq";
    // One run by itself supplies the reference. Its 17 keys make 18 frames, one for each key and
    // one at the end, so 36 files.
    ASSERT_EQ(vt::run(vt::headlessrun(scratch, "HELLO", keys, "alone")).status, 0);
    const std::set<std::string> names = filesin(scratch + "/alone");
    ASSERT_EQ(names.size(), 2 * (keys.size() + 1));

    const vt::runoptions shared = vt::headlessrun(scratch, "HELLO", keys, "shared");
    std::vector<std::future<vt::runresult>> runs;
    // launch::async gives every run a thread of its own at once. The default policy may put a call
    // off until get(), and the runs could then go one after another without racing.
    for (int i = 0; i < 8; i++) runs.push_back(std::async(std::launch::async, vt::run, shared));
    int drew = 0;
    for (auto& f : runs) {
        const vt::runresult r = f.get();
        if (r.status == 0) {
            drew++;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("cannot use the frames folder \"shared\": another run of velmora is writing its "
                             "frames there\n"),
                  std::string::npos)
            << r.out;
    }
    // How many runs draw depends on timing, since one that starts after another has finished finds
    // the folder free. Only the lower bound is certain.
    EXPECT_GE(drew, 1);
    EXPECT_EQ(filesin(scratch + "/shared"), names);
    // The same word and keys give the same bytes, so a file that was cut short or mixed from two
    // runs would differ from the reference.
    for (const std::string& name : names)
        EXPECT_TRUE(vt::readfile(scratch + "/shared/" + name) == vt::readfile(scratch + "/alone/" + name)) << name;
}

TEST(Initgraph, AnUnusableFramesFolderFails) {
    const std::string scratch = vt::scratchfolder();
    // An ordinary file stands where the path needs a folder, so creating "frames" beneath it fails
    // with ENOTDIR.
    vt::writefile(scratch + "/plain", "not a folder");
    startgraphics(scratch + "/plain/frames");
    EXPECT_EQ(graphresult(), grFramesFailed);
    EXPECT_EQ(std::string(grapherrormsg(graphresult())),
              "cannot use the frames folder \"" + scratch + "/plain/frames\": " + std::strerror(ENOTDIR));
    // Graphics are not up: nothing to close, and no frame appears.
    closegraph();
    EXPECT_TRUE(filesin(scratch) == std::set<std::string>{"plain"});
}

TEST(Initgraph, AnUnknownDisplayNameIsRefused) {
    // Earlier tests in this process set the variable, and a frames folder must play no part in
    // these failures.
    unsetenv("VELMORA_FRAMES");
    struct { std::string name, shown; } cases[] = {
        {"nosuch", "nosuch"},
        {"\x1B[2J\"x\\", "\\x1B[2J\\\"x\\\\"},
        {"Headless", "Headless"},  // names are matched exactly
        {std::string(300, 'n'), std::string(40, 'n') + "..."},
    };
    for (const auto& c : cases) {
        setenv("VELMORA_DISPLAY", c.name.c_str(), 1);
        int16_t driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), grInvalidDriver);
        EXPECT_EQ(std::string(grapherrormsg(graphresult())),
                  "VELMORA_DISPLAY=\"" + c.shown + "\" names no display; use " + backendnames());
    }
    EXPECT_EQ(backendnames().rfind("headless", 0), 0u);
}

TEST(Initgraph, BuiltBackEndNamesReadAsAList) {
    // Which names appear depends on how the program was built. The last two are joined by "or",
    // with a comma before that when there are three.
    const std::string names = backendnames();
#if defined(VELMORA_HAVE_WINDOW) && defined(VELMORA_HAVE_TERMINAL)
    EXPECT_EQ(names, "headless, window or terminal");
#elif defined(VELMORA_HAVE_WINDOW)
    EXPECT_EQ(names, "headless or window");
#elif defined(VELMORA_HAVE_TERMINAL)
    EXPECT_EQ(names, "headless or terminal");
#else
    EXPECT_EQ(names, "headless");
#endif
}

// The whole program, as a script runs it.
TEST(Program, WritesThePromptAndTheWordAsFrames) {
    const std::string folder = vt::folderwithletters();
    const vt::runresult r = vt::run(vt::headlessrun(folder, "HI", "q"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Text to rotate :HI\nPress a key...\n");
    EXPECT_EQ(filesin(folder + "/out"),
              (std::set<std::string>{"frame-00000.png", "frame-00000.svg", "frame-00001.png", "frame-00001.svg"}));
    // The word has two letters and two polygons are expected, which shows that frame 1 holds the
    // drawn word and not the prompt.
    EXPECT_EQ(polygonsin(vt::readfile(folder + "/out/frame-00001.svg")).size(), 2u);
}

TEST(Program, EndingWithGraphicsUpStillWritesTheLastFrame) {
    const std::string folder = vt::scratchfolder();  // no letters.dat
    vt::runoptions o = vt::headlessrun(folder, "HI", "");
    // Both places the letters could come from have to be empty, or the program would start
    // normally and never reach its error exit.
    o.program = vt::programapart();  // and none supplied
    const vt::runresult r = vt::run(o);
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.out, "Gutted! Can't load letters.dat!\n");
    // No key is read on this path, so frame 0 is the one written as the program ends, and it
    // carries the error text that also went to standard output.
    EXPECT_EQ(filesin(folder + "/out"), (std::set<std::string>{"frame-00000.png", "frame-00000.svg"}));
    EXPECT_EQ(textsin(vt::readfile(folder + "/out/frame-00000.svg")),
              (std::vector<std::string>{"0,7:Gutted! Can't load letters.dat!"}));
}

TEST(Program, WithNoDisplayTheErrorPathDoesNotWaitForAKey) {
    vt::runoptions o;
    o.args = {"HI"};
    o.closedinput = true;
    o.env = {"VELMORA_DISPLAY=nosuch"};
    // If the program did wait for a key, the limit turns the hang into a failed test.
    o.timeoutseconds = 20;
    const vt::runresult r = vt::run(o);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "We've got a crappy GFX error\nAnd it looks like: VELMORA_DISPLAY=\"nosuch\" names no display; use " +
                         backendnames() + "\nPress any key to halt:");
}

TEST(Program, WithNothingToDrawOnItSaysHowToRunAScript) {
    vt::runoptions o;
    o.args = {"HI"};
    // VELMORA_DISPLAY is not set here, unlike in the test above, so the program has to look for a
    // display itself and finds none.
    o.input = "";  // no terminal, and the clean environment names no window system
    o.timeoutseconds = 20;
    const vt::runresult r = vt::run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "We've got a crappy GFX error\nAnd it looks like: no window system or terminal to draw on; "
                     "for scripts set VELMORA_DISPLAY=headless (and VELMORA_FRAMES=<folder> to keep the frames)\n"
                     "Press any key to halt:");
}

}  // namespace
