// VELMORA_MOVIE: a run kept as one animated GIF or SVG. The GIF is read back
// by giflib's own decoder (DGifSlurp), the SVG by its text, and both are
// held against the headless frames of the same keys.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "display/png.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

const std::string keys = "iiiiibbbcc99999zaaq";  // "a" changes nothing: its picture is merged

rgbimage pngpicture(const std::string& bytes) {
    rgbimage image;
    std::string why;
    EXPECT_TRUE(decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image, &why)) << why;
    return image;
}

// The pictures a movie should hold: the frames with those equal to the one
// before merged (in pixels for a GIF, in shapes for an SVG), each lasting
// `each` ms but the last, shown as the run ends, 2 s.
struct expected {
    std::vector<rgbimage> pictures;
    std::vector<const frame*> frames;  // the first frame of each picture
    std::vector<int> ms;
};

expected merged(const session& s, int each, bool byshapes = false) {
    expected e;
    for (const frame& f : s.frames) {
        const int ms = &f == &s.frames.back() ? 2000 : each;
        rgbimage p = pngpicture(f.png);
        const bool same = !e.frames.empty() && (byshapes ? e.frames.back()->svg == f.svg
                                                         : e.pictures.back().pixels == p.pixels);
        if (same) {
            e.ms.back() += ms;
            continue;
        }
        e.pictures.push_back(std::move(p));
        e.frames.push_back(&f);
        e.ms.push_back(ms);
    }
    return e;
}

struct gifframe {
    rgbimage picture;  // the whole screen after this frame is drawn
    int left, top, width, height;
    int delay;  // hundredths of a second
};

struct gifmovie {
    bool loops = false;  // NETSCAPE2.0 with a repeat count of 0
    std::vector<gifframe> frames;
};

gifmovie readgif(const std::string& path) {
    gifmovie movie;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        ADD_FAILURE() << path << ": " << GifErrorString(error);
        return movie;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return movie;
    }
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 480);
    rgbimage screen{640, 480, std::vector<uint32_t>(640 * 480, 0)};
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e + 1 < image.ExtensionBlockCount; e++) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& n = image.ExtensionBlocks[e + 1];
                movie.loops = n.ByteCount == 3 && n.Bytes[0] == 1 && n.Bytes[1] == 0 && n.Bytes[2] == 0;
            }
        }
        GraphicsControlBlock control = {};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; y++)
            for (int x = 0; x < d.Width; x++) {
                const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
                screen.pixels[(d.Top + y) * 640 + d.Left + x] = c.Red << 16 | c.Green << 8 | c.Blue;
            }
        movie.frames.push_back({screen, d.Left, d.Top, d.Width, d.Height, control.DelayTime});
    }
    DGifCloseFile(gif, &error);
    return movie;
}

// The smallest rectangle holding every pixel in which a and b differ.
void difference(const rgbimage& a, const rgbimage& b, int* left, int* top, int* width, int* height) {
    int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (a.pixels[y * 640 + x] != b.pixels[y * 640 + x])
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    *left = x0, *top = y0, *width = x1 - x0 + 1, *height = y1 - y0 + 1;
}

// The GIF's frames are the pictures, in order; `exactdelays` the times
// asked for, else each between 20 ms and 2 s, the last 2 s at least.
void expectgif(const gifmovie& movie, const expected& e, bool exactdelays) {
    EXPECT_TRUE(movie.loops);
    ASSERT_EQ(movie.frames.size(), e.pictures.size());
    for (std::size_t i = 0; i < e.pictures.size(); i++) {
        const gifframe& f = movie.frames[i];
        EXPECT_TRUE(f.picture.pixels == e.pictures[i].pixels) << "frame " << i;
        if (exactdelays) {
            EXPECT_EQ(f.delay * 10, e.ms[i]) << "frame " << i;
        } else {
            EXPECT_TRUE(f.delay >= 2 && f.delay <= 200 * 20) << "frame " << i << ": " << f.delay;
        }
        // Each frame after the first only the rectangle that changed.
        int left = 0, top = 0, width = 640, height = 480;
        if (i > 0) difference(e.pictures[i - 1], e.pictures[i], &left, &top, &width, &height);
        EXPECT_EQ(std::vector<int>({f.left, f.top, f.width, f.height}), std::vector<int>({left, top, width, height}))
            << "frame " << i;
    }
    if (!exactdelays && !movie.frames.empty()) {
        EXPECT_GE(movie.frames.back().delay, 200);
    }
}

struct svgpicture {
    int begin, duration;  // ms from the clock's beginning
    std::string shapes;   // the group's content
};

struct svgmovie {
    std::vector<svgpicture> pictures;
    int length = -1;  // the clock's duration
    bool wellformed = false;
};

svgmovie readsvg(const std::string& svg) {
    svgmovie movie;
    static const std::regex group(
        "<g display=\"none\"><set attributeName=\"display\" to=\"inline\" begin=\"clock\\.begin\\+([0-9]+)ms\" "
        "dur=\"([0-9]+)ms\"/>\n([^]*?)</g>\n");
    std::size_t end = 0;
    for (auto g = std::sregex_iterator(svg.begin(), svg.end(), group); g != std::sregex_iterator(); ++g) {
        movie.pictures.push_back({std::stoi((*g)[1]), std::stoi((*g)[2]), (*g)[3]});
        end = static_cast<std::size_t>(g->position() + g->length());
    }
    std::smatch clock;
    static const std::regex tail(
        "<rect width=\"0\" height=\"0\"><animate id=\"clock\" attributeName=\"width\" from=\"0\" to=\"0\" "
        "begin=\"0s;clock\\.end\" dur=\"([0-9]+)ms\"/></rect>\n</svg>\n$");
    const std::string rest = svg.substr(end);
    if (std::regex_match(rest, clock, tail)) movie.length = std::stoi(clock[1]);
    movie.wellformed = svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\"");
    return movie;
}

// The text elements of an SVG, as written.
std::vector<std::string> texts(const std::string& svg) {
    static const std::regex text("<text [^>]*>[^<]*</text>");
    std::vector<std::string> found;
    for (auto t = std::sregex_iterator(svg.begin(), svg.end(), text); t != std::sregex_iterator(); ++t)
        found.push_back(t->str());
    return found;
}

// One picture shown at each time, one after another from 0 to the end:
// the headless SVG frames' polygons and text.
void expectsvg(const svgmovie& movie, const expected& e, bool exactdelays) {
    EXPECT_TRUE(movie.wellformed);
    ASSERT_EQ(movie.pictures.size(), e.frames.size());
    int at = 0;
    for (std::size_t i = 0; i < e.frames.size(); i++) {
        const svgpicture& p = movie.pictures[i];
        EXPECT_EQ(p.begin, at) << "picture " << i;
        if (exactdelays) {
            EXPECT_EQ(p.duration, e.ms[i]) << "picture " << i;
        } else {
            EXPECT_TRUE(p.duration >= 20 && p.duration <= 2000 * 20) << "picture " << i << ": " << p.duration;
        }
        at += p.duration;
        EXPECT_EQ(svgpolygons(p.shapes), e.frames[i]->polygons) << "picture " << i;
        EXPECT_EQ(texts(p.shapes), texts(e.frames[i]->svg)) << "picture " << i;
    }
    EXPECT_EQ(movie.length, at);
    if (!exactdelays && !movie.pictures.empty()) {
        EXPECT_GE(movie.pictures.back().duration, 2000);
    }
}

// A headless run making a movie, and no frames.
runoptions movierun(const std::string& cwd, const std::string& text, const std::string& input,
                    const std::string& movie) {
    runoptions o = headlessrun(cwd, text, input);
    o.env = {"VELMORA_DISPLAY=headless", "VELMORA_MOVIE=" + movie};
    return o;
}

}  // namespace

TEST(Movie, AHeadlessGifHoldsTheFramesWithATenthOfASecondEach) {
    const session s = runkeys("HELLO", keys);
    ASSERT_EQ(s.status, 0);
    const expected e = merged(s, 100);
    ASSERT_EQ(e.pictures.size(), s.frames.size() - 3);  // two "a" and the end merged
    const std::string here = folderwithletters();
    const runresult r = run(movierun(here, "HELLO", keys, "hello.gif"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(filesin(here), (std::set<std::string>{"hello.gif", "letters.dat"}));
    expectgif(readgif(here + "/hello.gif"), e, true);
}

TEST(Movie, AHeadlessSvgHoldsTheFramesPolygonsOneAtATime) {
    const session s = runkeys("HELLO", keys);
    ASSERT_EQ(s.status, 0);
    const std::string here = folderwithletters();
    const runresult r = run(movierun(here, "HELLO", keys, "hello.svg"));
    EXPECT_EQ(r.status, 0) << r.err;
    expectsvg(readsvg(readfile(here + "/hello.svg")), merged(s, 100, true), true);
}

// Frames do not move a pixel when a movie is made beside them.
TEST(Movie, TheFramesStayAsTheyAreBesideAMovie) {
    const session alone = runkeys("HELLO", keys);
    for (const char* movie : {"m.svg", "m.gif"}) {
        const std::string here = folderwithletters();
        runoptions o = headlessrun(here, "HELLO", keys, "frames");
        o.env.push_back(std::string("VELMORA_MOVIE=") + movie);
        ASSERT_EQ(run(o).status, 0);
        for (std::size_t n = 0; n < alone.frames.size(); n++) {
            char name[64];
            std::snprintf(name, sizeof name, "/frames/frame-%05zu", n);
            EXPECT_TRUE(readfile(here + name + ".png") == alone.frames[n].png) << movie << name;
            EXPECT_TRUE(readfile(here + name + ".svg") == alone.frames[n].svg) << movie << name;
        }
        EXPECT_EQ(framecount(here + "/frames"), static_cast<int>(alone.frames.size()));
    }
}

// Any other ending is refused at start, before anything is made.
TEST(Movie, AnEndingOtherThanGifOrSvgIsRefusedAtStart) {
    for (const char* movie : {"hello.png", "hello", "hello.gif/", "hello.gif.part"}) {
        const std::string here = folderwithletters();
        runoptions o = headlessrun(here, "HELLO", "zq", "frames");
        o.env.push_back(std::string("VELMORA_MOVIE=") + movie);
        const runresult r = run(o);
        EXPECT_EQ(r.status, 1) << movie;
        EXPECT_EQ(r.out, "We've got a crappy GFX error\nAnd it looks like: VELMORA_MOVIE=\"" + std::string(movie) +
                             "\" ends neither in .gif nor in .svg; name a file ending in .gif (an animated GIF) or "
                             ".svg (an animated SVG)\nPress any key to halt:");
        EXPECT_EQ(filesin(here), std::set<std::string>{"letters.dat"}) << movie;
    }
}

// What cannot be made, or must not be replaced, is said once; the run goes
// on and ends with status 3, and what was there stays.
TEST(Movie, AnUnwritablePlaceALinkOrADeviceIsSaidOnceAndEndsWithStatus3) {
    struct place {
        const char* movie;
        std::string why;
    } cases[] = {
        {"plain/m.gif", std::strerror(ENOTDIR)},
        {"missing/m.svg", std::strerror(ENOENT)},
        {"link.gif", "a symbolic link is there, and it is not replaced"},
        {"dangling.svg", "a symbolic link is there, and it is not replaced"},
        {"pipe.gif", "something other than a plain file is there (a device or a pipe), and it is not replaced"},
        {"folder.svg", "a folder is there"},
    };
    for (const place& c : cases) {
        const std::string here = folderwithletters();
        writefile(here + "/plain", "a file");
        writefile(here + "/target", "kept");
        ASSERT_EQ(symlink("target", (here + "/link.gif").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (here + "/dangling.svg").c_str()), 0);
        ASSERT_EQ(mkfifo((here + "/pipe.gif").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((here + "/folder.svg").c_str(), 0700), 0);
        const std::set<std::string> before = filesin(here);
        const runresult r = run(movierun(here, "HI", "zcq", c.movie));
        EXPECT_EQ(r.status, 3) << c.movie;
        EXPECT_EQ(r.out, "Text to rotate :HI\nPress a key...\n") << c.movie;
        EXPECT_EQ(r.err, "velmora: cannot write the movie \"" + std::string(c.movie) + "\": " + c.why + "\n");
        EXPECT_EQ(filesin(here), before) << c.movie;
        EXPECT_EQ(readfile(here + "/target"), "kept");
        char target[64] = {};
        EXPECT_EQ(readlink((here + "/link.gif").c_str(), target, sizeof target - 1), 6);
        EXPECT_STREQ(target, "target");
    }
}

// A write that fails (here the file size limit) is said once, status 3; the
// earlier movie stays and no part of the new one is left.
TEST(Movie, AFailedWriteLeavesTheEarlierMovieAndEndsWithStatus3) {
    for (const char* movie : {"m.gif", "m.svg"}) {
        const std::string here = folderwithletters();
        writefile(here + "/" + movie, "earlier");
        runoptions o = movierun(here, "HELLO", keys, movie);
        o.program = "/bin/sh";
        o.args = {"-c", "trap '' XFSZ; ulimit -f 4 && exec \"$0\" HELLO", VELMORA_BIN};
        const runresult r = run(o);
        EXPECT_EQ(r.status, 3) << movie << r.err;
        EXPECT_EQ(r.err, "velmora: cannot write the movie \"" + std::string(movie) + "\": " + std::strerror(EFBIG) +
                             "\n");
        EXPECT_EQ(filesin(here), (std::set<std::string>{"letters.dat", movie}));
        EXPECT_EQ(readfile(here + "/" + movie), "earlier");
    }
}

// A run ended by a signal as it waits for a key leaves no file, and an
// earlier movie untouched: the file has no name until the run ends.
TEST(Movie, ARunEndedByASignalLeavesNoFileAndTheEarlierOneUntouched) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        for (const char* movie : {"m.gif", "m.svg"}) {
            const std::string here = folderwithletters(), keysfifo = here + "/keys";
            writefile(here + "/" + movie, "earlier");
            ASSERT_EQ(mkfifo(keysfifo.c_str(), 0600), 0);
            const int feed = open(keysfifo.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(feed, 0);
            pid_t p = startprogram({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" HELLO <keys", VELMORA_BIN, here},
                                   scratchfolder() + "/log",
                                   {"VELMORA_DISPLAY=headless", "VELMORA_FRAMES=frames",
                                    std::string("VELMORA_MOVIE=") + movie});
            ASSERT_EQ(write(feed, "zcb", 3), 3);
            const pid_t pid = p;
            EXPECT_TRUE(waitready(&p, [&] { return framecount(here + "/frames") == 4; })) << movie;
            kill(pid, sig);
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << movie << " " << status;
            close(feed);
            EXPECT_EQ(filesin(here), (std::set<std::string>{"frames", "keys", "letters.dat", movie})) << sig;
            EXPECT_EQ(readfile(here + "/" + movie), "earlier") << sig;
        }
    }
}

namespace {

const std::string shownkeys = "iiiibbc9aq";

// The movie a run in a window or on a terminal made, held against the
// headless frames of the same keys: the same pictures, in real time.
void expectmovie(const std::string& path, const std::string& format) {
    const session s = runkeys("HELLO", shownkeys);
    ASSERT_EQ(s.status, 0);
    if (format == "gif") expectgif(readgif(path), merged(s, 100), false);
    else expectsvg(readsvg(readfile(path)), merged(s, 100, true), false);
}

}  // namespace

TEST(Movie, AWindowRunMakesTheSamePicturesInRealTime) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    if (!canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    for (const std::string format : {"gif", "svg"}) {
        xserver x;
        startxserver(&x);
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = {"DISPLAY=" + x.display, "VELMORA_DISPLAY=window", "VELMORA_FRAMES=frames",
                 "VELMORA_MOVIE=m." + format};
        std::future<runresult> program = std::async(std::launch::async, run, o);
        for (std::size_t n = 0; n < shownkeys.size(); n++) {
            const windowplace w = findwindow(x, "VELMORA", 20);
            ASSERT_NE(w.id, 0u);
            const auto shown = [&] { return framecount(o.cwd + "/frames") >= static_cast<int>(n + 1); };
            for (int i = 0; i < 200 && !shown(); i++) pause(0.05);
            ASSERT_TRUE(shown()) << "frame " << n;
            const runresult typed = xdotool(x, {"key", "--window", std::to_string(w.id), shownkeys.substr(n, 1)});
            // After "q" the window may be gone before the key's release is sent.
            if (n + 1 < shownkeys.size()) {
                ASSERT_EQ(typed.status, 0) << "key " << n << ": " << typed.out << typed.err;
            }
        }
        const runresult r = program.get();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        expectmovie(o.cwd + "/m." + format, format);
    }
}

TEST(Movie, ATerminalRunMakesTheSamePicturesInRealTime) {
    for (const std::string format : {"gif", "svg"}) {
        const std::string here = folderwithletters();
        ptyprocess p = startpty(onterminal("HELLO", {"VELMORA_FRAMES=frames", "VELMORA_MOVIE=m." + format}, here));
        for (std::size_t n = 0; n < shownkeys.size(); n++) {
            ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(here + "/frames") >= static_cast<int>(n + 1); }))
                << "frame " << n;
            sendbytes(&p, shownkeys.substr(n, 1));
        }
        ASSERT_TRUE(finishpty(&p));
        EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0) << p.waitstatus;
        closepty(&p);
        expectmovie(here + "/m." + format, format);
    }
}

// A picture that stays longer than a GIF frame's delay holds (655.35 s)
// goes on in frames of one unchanged pixel, so that the times still add up.
TEST(Movie, APictureLongerThanAFrameHoldsGoesOnInUnchangedFrames) {
    const std::string here = folderwithletters();
    const std::string many = "i" + std::string(7000, 'a') + "q";
    ASSERT_EQ(run(movierun(here, "HI", many, "m.gif")).status, 0);
    const gifmovie movie = readgif(here + "/m.gif");
    ASSERT_EQ(movie.frames.size(), 3u);
    EXPECT_EQ(movie.frames[0].delay, 10);                     // the prompt
    EXPECT_EQ(movie.frames[1].delay, 65535);                  // HI, for 7001 keys and the end
    EXPECT_EQ(movie.frames[2].delay, 7001 * 10 + 200 - 65535);
    EXPECT_EQ(std::vector<int>({movie.frames[2].width, movie.frames[2].height}), std::vector<int>({1, 1}));
    EXPECT_TRUE(movie.frames[2].picture.pixels == movie.frames[1].picture.pixels);
    const session s = runkeys("HI", "iq");
    EXPECT_TRUE(movie.frames[1].picture.pixels == pngpicture(s.frames[1].png).pixels);
}

// With no display named, none to draw on, a movie asked for is a script's:
// headless, as for frames.
TEST(Movie, AMovieAloneChoosesHeadlessWhereNothingElseCanDraw) {
    const std::string here = folderwithletters();
    runoptions o = movierun(here, "HI", "zq", "m.svg");
    o.env = {"VELMORA_MOVIE=m.svg"};
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Text to rotate :HI\nPress a key...\n");
    EXPECT_EQ(readsvg(readfile(here + "/m.svg")).pictures.size(), 2u);  // the prompt, HI turned (twice)
}

// The same on a terminal, whose handlers give the terminal back first.
TEST(Movie, ATerminalRunEndedByASignalLeavesNoFile) {
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string here = folderwithletters();
        writefile(here + "/m.gif", "earlier");
        ptyprocess p = startpty(onterminal("HELLO", {"VELMORA_FRAMES=frames", "VELMORA_MOVIE=m.gif"}, here));
        ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(here + "/frames") >= 1; }));
        sendbytes(&p, "zc");
        ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(here + "/frames") >= 3; }));
        kill(p.program, sig);
        ASSERT_TRUE(finishpty(&p));
        EXPECT_TRUE(WIFSIGNALED(p.waitstatus) && WTERMSIG(p.waitstatus) == sig) << p.waitstatus;
        closepty(&p);
        EXPECT_EQ(filesin(here), (std::set<std::string>{"frames", "letters.dat", "m.gif"})) << sig;
        EXPECT_EQ(readfile(here + "/m.gif"), "earlier") << sig;
    }
}
