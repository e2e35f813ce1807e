// The web page's GIF writer (display/backends/web/gifwriter.cpp) against
// giflib's: the same calls give the same bytes, for pictures that take LZW
// to its widest codes and past a full table, and for the smallest ones.
// The page's own header first: giflib's macros after it only name the same
// values.
#include "display/backends/web/giflib/gif_lib.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Runs one fixed sequence of encoder calls through two GIF libraries and compares the bytes. A
// calls table holds one library's functions, write goes through the table whichever library it is,
// and the output gathers in a vector reached through UserData. noise makes repeatable pictures
// from a seed. The last test checks the errors of the page's writer alone, and its steps rely on
// the state that earlier ones left in the file.
struct image {
    int left, top, width, height, delay;
    // Row by row, one colour index a pixel: write reads width * height of them without checking
    // the size.
    std::vector<unsigned char> pixels;
};

// The calls a movie makes (display/moviegif.cpp), through either library.
template <class File, class Map, class Colour, class Control>
struct calls {
    // The two tables below are filled by position, so the order of these members has to match
    // theirs.
    File* (*open)(void*, int (*)(File*, const unsigned char*, int), int*);
    void (*version)(File*, bool);
    Map* (*makemap)(int, const Colour*);
    void (*freemap)(Map*);
    int (*screen)(File*, int, int, int, int, const Map*);
    int (*leader)(File*, int);
    int (*block)(File*, int, const void*);
    int (*trailer)(File*);
    std::size_t (*control)(const Control*, unsigned char*);
    int (*extension)(File*, int, int, const void*);
    int (*describe)(File*, int, int, int, int, bool, const Map*);
    int (*line)(File*, unsigned char*, int);
    int (*close)(File*, int*);
};

template <class File, class Map, class Colour, class Control>
std::vector<unsigned char> write(const calls<File, Map, Colour, Control>& api, int colours,
                                 const std::vector<image>& images) {
    std::vector<unsigned char> out;
    // Without captures the lambda can become the plain function pointer that open wants, so it
    // finds its vector through UserData. Returning count says that all bytes were taken.
    auto put = [](File* f, const unsigned char* bytes, int count) {
        auto* to = static_cast<std::vector<unsigned char>*>(f->UserData);
        to->insert(to->end(), bytes, bytes + count);
        return count;
    };
    int error = 0;
    File* file = api.open(&out, put, &error);
    api.version(file, true);
    std::vector<Colour> table(colours);
    for (int i = 0; i < colours; i++) table[i] = {static_cast<unsigned char>(i * 16), 0, static_cast<unsigned char>(255 - i)};
    Map* map = api.makemap(colours, table.data());
    EXPECT_EQ(api.screen(file, 640, 480, 4, 0, map), 1);
    // Freed before any image is written, so the writer must hold its own copy: the images bring no
    // table of their own and fall back on the screen's.
    api.freemap(map);
    // In this well-known block the 1 is a fixed first byte and the two zeros are a loop count, low
    // byte first, that means forever.
    static const unsigned char loop[3] = {1, 0, 0};
    api.leader(file, 0xff);
    api.block(file, 11, "NETSCAPE2.0");
    api.block(file, 3, loop);
    api.trailer(file);
    // A copy, because line takes a writable pointer: whatever one library does to its pixels must
    // not reach the other's run.
    for (image i : images) {
        Control c = {1, false, i.delay, -1};
        unsigned char extension[4];
        api.control(&c, extension);
        EXPECT_EQ(api.extension(file, 0xf9, 4, extension), 1);
        EXPECT_EQ(api.describe(file, i.left, i.top, i.width, i.height, false, nullptr), 1);
        for (int y = 0; y < i.height; y++) EXPECT_EQ(api.line(file, i.pixels.data() + y * i.width, i.width), 1);
    }
    EXPECT_EQ(api.close(file, &error), 1);
    return out;
}

const calls<::GifFileType, ::ColorMapObject, ::GifColorType, ::GraphicsControlBlock> giflib = {
    ::EGifOpen, ::EGifSetGifVersion, ::GifMakeMapObject, ::GifFreeMapObject, ::EGifPutScreenDesc,
    ::EGifPutExtensionLeader, ::EGifPutExtensionBlock, ::EGifPutExtensionTrailer, ::EGifGCBToExtension,
    ::EGifPutExtension, ::EGifPutImageDesc, ::EGifPutLine, ::EGifCloseFile};

const calls<velmora::GifFileType, velmora::ColorMapObject, velmora::GifColorType, velmora::GraphicsControlBlock>
    page = {velmora::EGifOpen, velmora::EGifSetGifVersion, velmora::GifMakeMapObject, velmora::GifFreeMapObject,
            velmora::EGifPutScreenDesc, velmora::EGifPutExtensionLeader, velmora::EGifPutExtensionBlock,
            velmora::EGifPutExtensionTrailer, velmora::EGifGCBToExtension, velmora::EGifPutExtension,
            velmora::EGifPutImageDesc, velmora::EGifPutLine, velmora::EGifCloseFile};

// A rectangle of pixels from `colours` colours, runs of about `run` alike.
image noise(int left, int top, int width, int height, int colours, int run, unsigned seed) {
    std::mt19937 random(seed);
    image i = {left, top, width, height, 7, std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    unsigned char colour = 0;
    for (auto& p : i.pixels) {
        // With run 1 the remainder is always 0 and each pixel draws anew. With run 40 a draw comes
        // about once in 40 pixels, and with two colours half the draws change nothing, so runs
        // come out nearer 80. They carry on past row ends.
        if (random() % run == 0) colour = static_cast<unsigned char>(random() % colours);
        p = colour;
    }
    return i;
}

TEST(PageGifWriter, WritesTheBytesGiflibWrites) {
    const struct {
        const char* what;
        int colours;
        std::vector<image> images;
    } cases[] = {
        {"the whole screen in 16 colours at random: 12-bit codes and many full tables", 16,
         {noise(0, 0, 640, 480, 16, 1, 1)}},
        {"black and white in runs, as the movie's pictures are", 16,
         {noise(0, 0, 640, 480, 2, 40, 2), noise(100, 50, 321, 77, 2, 9, 3), noise(0, 0, 1, 1, 2, 1, 4)}},
        {"one pixel, one colour across, a column", 16,
         {noise(5, 5, 1, 1, 16, 1, 5), image{0, 0, 640, 4, 65535, std::vector<unsigned char>(2560, 15)},
          noise(639, 0, 1, 480, 16, 3, 6)}},
        {"two colours: the smallest code size", 2, {noise(0, 0, 640, 480, 2, 1, 7)}},
        {"no image at all", 16, {}},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> theirs = write(giflib, c.colours, c.images);
        const std::vector<unsigned char> ours = write(page, c.colours, c.images);
        // More than the 6 bytes of the signature, so that two empty results cannot pass as equal.
        ASSERT_GT(theirs.size(), 6u) << c.what;
        EXPECT_TRUE(ours == theirs) << c.what << ": " << ours.size() << " bytes, giflib's " << theirs.size();
    }
}

TEST(PageGifWriter, RefusesWhatGiflibRefuses) {
    int error = 0;
    std::vector<unsigned char> out;
    // A null UserData stands for a failing write: put then reports 0 bytes taken.
    auto put = [](velmora::GifFileType* f, const unsigned char*, int count) { return f->UserData ? count : 0; };
    velmora::GifFileType* file = velmora::EGifOpen(&out, put, &error);
    // An image with no colours to name, more pixels than the image holds.
    EXPECT_EQ(velmora::EGifPutImageDesc(file, 0, 0, 2, 1, false, nullptr), GIF_ERROR);
    EXPECT_EQ(file->Error, E_GIF_ERR_NO_COLOR_MAP);
    velmora::GifColorType two[2] = {};
    velmora::ColorMapObject* map = velmora::GifMakeMapObject(2, two);
    EXPECT_EQ(velmora::GifMakeMapObject(3, two), nullptr) << "a table's size is a power of two";
    EXPECT_EQ(velmora::EGifPutScreenDesc(file, 2, 1, 1, 0, map), GIF_OK);
    EXPECT_EQ(velmora::EGifPutScreenDesc(file, 2, 1, 1, 0, map), GIF_ERROR);
    // Allowed now, since the screen has brought a table of colours; the image takes 2 pixels.
    EXPECT_EQ(velmora::EGifPutImageDesc(file, 0, 0, 2, 1, false, nullptr), GIF_OK);
    unsigned char line[3] = {};
    // The refused row must not use up the image's 2 pixels, as the row of 2 after it still has to
    // fit.
    EXPECT_EQ(velmora::EGifPutLine(file, line, 3), GIF_ERROR);
    EXPECT_EQ(file->Error, E_GIF_ERR_DATA_TOO_BIG);
    // A write that fails is said.
    EXPECT_EQ(velmora::EGifPutLine(file, line, 2), GIF_OK);
    file->UserData = nullptr;
    EXPECT_EQ(velmora::EGifCloseFile(file, &error), GIF_ERROR);
    EXPECT_EQ(error, E_GIF_ERR_WRITE_FAILED);
    velmora::GifFreeMapObject(map);
}

}  // namespace
