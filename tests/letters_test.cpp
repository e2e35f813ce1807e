// The letter loader: the letter list built from a letter shape file, the
// heap's refusals, and the project's own letters.dat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "shapes/letters.h"
#include "tests/support/scratchfile.h"

namespace velmora {
namespace {

using testing::scratchfile;

// The heap as the loader sees it: counts every request and every block given
// back, and refuses request number `refuse` (counting from 1; 0 refuses none).
struct testheap {
    int refuse = 0;
    // A refused request is entered here too, so the size of this list is also the number of the
    // request being served.
    std::vector<std::size_t> requests;
    // Blocks handed out and not yet given back; an empty set after a failed load means nothing
    // leaked.
    std::set<void*> live;
};
// The hooks take no context argument, so they reach the running test's heap through this pointer.
// It is null outside a Loadletters test.
testheap* heap = nullptr;

void* testalloc(std::size_t bytes) {
    heap->requests.push_back(bytes);
    // The request is already recorded here, so the first one has number 1 and `refuse` = 0 can
    // never match.
    if (static_cast<int>(heap->requests.size()) == heap->refuse) return nullptr;
    void* block = std::malloc(bytes);
    heap->live.insert(block);
    return block;
}

void testfree(void* block) {
    if (block) {
        // erase gives 0 for a block that is not in the set, which catches a foreign block as well
        // as one given back twice.
        EXPECT_EQ(heap->live.erase(block), 1u) << "gave back a block it never took";
        std::free(block);
    }
}

// Each test gets its own counting heap, and the hooks are in place only from SetUp to TearDown.
// Tests that load several files call release() between them.
class Loadletters : public ::testing::Test {
protected:
    void SetUp() override {
        heap = &theheap;
        letteralloc = testalloc;
        letterfree = testfree;
    }
    void TearDown() override {
        // Has to come first: lists a test leaves loaded are freed here, while the heap's records
        // still exist.
        release();
        letteralloc = nullptr;
        letterfree = nullptr;
        heap = nullptr;
    }

    // Frees every block still taken and forgets the requests.
    void release() {
        // Uses std::free rather than testfree, which would erase from the set while this loop
        // walks it. Lists loaded earlier dangle afterwards.
        for (void* block : theheap.live) std::free(block);
        theheap.live.clear();
        // Numbering starts again at 1 for the next load, but `refuse` keeps its value.
        theheap.requests.clear();
    }

    letter* load(const std::string& bytes) {
        scratchfile file(bytes);
        letter* head = loadletters(&file.input);
        // Must be taken before the return, because the scratch file is gone once this method ends;
        // the list itself lives on until release().
        position = file.position();
        return head;
    }

    // Blocks still taken, once the list from `head` is known to own them.
    std::size_t unowned(const letter* head) {
        std::set<void*> owned;
        for (const letter* l = head; l; l = l->next) {
            owned.insert(const_cast<letter*>(l));
            // A letter owns two blocks, its record and its points. Whatever is live and in neither
            // role is counted below as a leak.
            owned.insert(l->points);
        }
        std::size_t count = 0;
        for (void* block : theheap.live) count += owned.count(block) == 0;
        return count;
    }

    testheap theheap;
    long position = -1;
};

std::vector<const letter*> records(const letter* head) {
    std::vector<const letter*> list;
    // A null head gives an empty vector. The pointers are borrowed, so the vector must not be used
    // after the list is freed.
    for (; head; head = head->next) list.push_back(head);
    return list;
}

void expectpoints(const letter* l, const std::vector<_3dcoords>& expected) {
    // A wrong count leaves this function before the loop can read past the points; the calling
    // test still goes on.
    ASSERT_EQ(l->numpoints, static_cast<int16_t>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); m++) {
        EXPECT_EQ(l->points[m].x, expected[m].x) << "point " << m;
        EXPECT_EQ(l->points[m].y, expected[m].y) << "point " << m;
        // z is held against 0 whatever the expected entry says, since the file gives only x and y.
        EXPECT_EQ(l->points[m].z, 0.0f) << "point " << m;
    }
}

// Values are the numbers behind a #: the letter count, then for each letter its point count and
// that many x y pairs. The words and letter names between them do not affect the result.
const std::string triangleandsquare =
    "Two letters\n#2\n"
    "A #3\n#0 #-50\n#40 #50\n#-40 #50\n"
    "B #4\n#-30 #-50\n#30 #-50\n#30 #50\n#-30 #50\n";

TEST_F(Loadletters, ReadsTheLettersInFileOrder) {
    const letter* head = load(triangleandsquare);
    const auto list = records(head);
    ASSERT_EQ(list.size(), 2u);
    expectpoints(list[0], {{0, -50, 0}, {40, 50, 0}, {-40, 50, 0}});
    expectpoints(list[1], {{-30, -50, 0}, {30, -50, 0}, {30, 50, 0}, {-30, 50, 0}});
    EXPECT_EQ(list[1]->next, nullptr);
    EXPECT_EQ(unowned(head), 0u);
}

TEST_F(Loadletters, AsksTheHeapInOrder) {
    load(triangleandsquare);
    // Each letter costs two requests, record first and then points of exactly the size needed. The
    // refusal tests below rely on this order for their request numbers.
    const std::vector<std::size_t> expected = {sizeof(letter), 3 * sizeof(_3dcoords),
                                               sizeof(letter), 4 * sizeof(_3dcoords)};
    EXPECT_EQ(theheap.requests, expected);
}

TEST_F(Loadletters, ReadsNothingBehindTheLastLetterTheCountCallsFor) {
    // 12 values of 2 characters and 11 spaces make 35, so the position expected after loading is
    // 36.
    const std::string three = "#3 #1 #1 #2 #1 #3 #4 #2 #5 #6 #7 #8";
    const letter* head = load(three + " #1 #9 #9 and more");
    const auto list = records(head);
    ASSERT_EQ(list.size(), 3u);
    expectpoints(list[0], {{1, 2, 0}});
    expectpoints(list[1], {{3, 4, 0}});
    expectpoints(list[2], {{5, 6, 0}, {7, 8, 0}});
    EXPECT_EQ(list[2]->next, nullptr);
    EXPECT_EQ(position, static_cast<long>(three.size()) + 1);  // the terminator of the 8
    // Three letters at two requests each; a fourth letter would have asked for more.
    EXPECT_EQ(theheap.requests.size(), 6u);
}

TEST_F(Loadletters, TruncatesThePointCount) {
    // 2.9999999 gives 3 because the nearest float is 3.0, before the fraction is cut. In 1.2e5 the
    // exponent does not count, leaving 1.2 and so 1. 65539.9 is cut to 65539 and wraps in 16 bits:
    // 65539 - 65536 = 3.
    const struct {
        const char* count;
        int16_t numpoints;
    } cases[] = {
        {"3.7", 3}, {"2.9", 2}, {"2.9999999", 3}, {"1.2e5", 1}, {"65539.9", 3},
    };
    for (const auto& c : cases) {
        release();
        std::string file = std::string("#1 #") + c.count + "\n";
        for (int m = 0; m < c.numpoints; m++) file += "#1 #2\n";
        const letter* head = load(file);
        ASSERT_NE(head, nullptr) << c.count;
        EXPECT_EQ(head->numpoints, c.numpoints) << c.count;
        EXPECT_EQ(head->next, nullptr) << c.count;
    }
}

TEST_F(Loadletters, TruncatesTheLettersCount) {
    // The same wrapping as for points: 65537 - 65536 = 1, and 131074 - 2 x 65536 = 2.
    const struct {
        const char* count;
        std::size_t letters;
    } cases[] = {{"2.9", 2}, {"2.9999999", 3}, {"65537", 1}, {"131074.5", 2}};
    for (const auto& c : cases) {
        release();
        std::string file = std::string("#") + c.count + "\n";
        // Four letters are more than any case expects, so the length of the list comes from the
        // count and not from the end of the data.
        for (int n = 0; n < 4; n++) file += "#1 #5 #6\n";
        EXPECT_EQ(records(load(file)).size(), c.letters) << c.count;
    }
}

TEST_F(Loadletters, GivesNoListAndGivesBackWhatItTook) {
    // In 16 bits 65536 becomes 0 and 32768 becomes -32768, so both are refused like 0 and -1. The
    // last two cases fail at the second letter, when the first is already loaded: it has to be
    // given back too.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty file", ""},
        {"no marker", "letters without values\n"},
        {"letter count 0", "#0 #1 #5 #6"},
        {"letter count -1", "#-1 #1 #5 #6"},
        {"letter count 65536", "#65536 #1 #5 #6"},
        {"letter count 32768", "#32768 #1 #5 #6"},
        {"point count 0", "#1 #0 #5 #6"},
        {"point count -2", "#1 #-2 #5 #6"},
        {"point count 0 in the second letter", "#2 #1 #5 #6 #0 #1 #2"},
        {"data ends before a point count", "#2 #1 #5 #6"},
    };
    for (const auto& c : cases) {
        release();
        EXPECT_EQ(load(c.file), nullptr) << c.name;
        EXPECT_TRUE(theheap.live.empty()) << c.name;
    }
}

TEST_F(Loadletters, MissingCoordinatesAreTheEndOfDataValue) {
    // Three points need six values and only three are there. Unlike a missing point count, this
    // does not cost the list.
    const letter* head = load("#1 #3 #1 #2 #3");
    ASSERT_NE(head, nullptr);
    expectpoints(head, {{1, 2, 0}, {3, endofdata, 0}, {endofdata, endofdata, 0}});
}

TEST_F(Loadletters, LoadsMoreThan26LettersWhole) {
    std::string file = "#30\n";
    for (int n = 0; n < 30; n++) file += "#1 #" + std::to_string(n) + " #0\n";
    const auto list = records(load(file));
    ASSERT_EQ(list.size(), 30u);
    for (int n = 0; n < 30; n++) EXPECT_EQ(list[n]->points[0].x, n);
}

TEST_F(Loadletters, KeepsEveryPointBeyond40) {
    std::string file = "#1 #45\n";
    std::vector<_3dcoords> expected;
    for (int m = 0; m < 45; m++) {
        file += '#', file += std::to_string(m), file += " #", file += std::to_string(-m), file += '\n';
        expected.push_back({static_cast<float>(m), static_cast<float>(-m), 0});
    }
    const letter* head = load(file);
    ASSERT_NE(head, nullptr);
    expectpoints(head, expected);
}

TEST_F(Loadletters, HeadRefusedGivesNullAndReadsNothing) {
    // Refusing the very first request shows that the head is asked for before anything is read:
    // the position stays 0.
    theheap.refuse = 1;
    scratchfile file(triangleandsquare);
    EXPECT_EQ(loadletters(&file.input), nullptr);
    EXPECT_EQ(file.position(), 0);
    EXPECT_FALSE(file.input.ended);
}

TEST_F(Loadletters, PointsRefusedGivesNull) {
    // Requests: head, A's points, B's record, B's points.
    for (int refuse : {2, 4}) {
        release();
        // At 4 the letter A is already complete, yet the whole list is given up.
        theheap.refuse = refuse;
        EXPECT_EQ(load(triangleandsquare), nullptr) << refuse;
        EXPECT_TRUE(theheap.live.empty()) << refuse;
    }
}

TEST_F(Loadletters, RecordRefusedEndsTheList) {
    // Three letters; requests: head, A's points, B's record, B's points,
    // C's record, C's points.
    const std::string three = "#3 #1 #1 #2 #1 #3 #4 #2 #5 #6 #7 #8";
    for (std::size_t kept : {1u, 2u}) {
        release();
        // Every letter kept has used two requests, so the next record is number 2 x kept + 1: 3 is
        // B's record, 5 is C's. Here the letters before the refusal stay, where refused points
        // lose them all.
        theheap.refuse = static_cast<int>(2 * kept + 1);
        const letter* head = load(three);
        const auto list = records(head);
        ASSERT_EQ(list.size(), kept);
        expectpoints(list[0], {{1, 2, 0}});
        if (kept == 2) expectpoints(list[1], {{3, 4, 0}});
        EXPECT_EQ(theheap.requests.size(), 2 * kept + 1) << "asked for nothing more";
        EXPECT_EQ(unowned(head), 0u);
    }
}

TEST(LoadlettersWithoutHooks, UsesTheStandardHeapByDefault) {
    scratchfile file("#1 #2 #1 #2 #3 #4");
    const letter* head = loadletters(&file.input);
    ASSERT_NE(head, nullptr);
    expectpoints(head, {{1, 2, 0}, {3, 4, 0}});
    // Without hooks the blocks come from the standard heap, so std::free is the match for them.
    std::free(head->points);
    std::free(const_cast<letter*>(head));
}

// The project's own letters.dat, as the program reads it.
class OurLetters : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::fopen(VELMORA_SOURCE_DIR "/letters.dat", "r");
        ASSERT_NE(file, nullptr);
        textfile input{file, false};
        first = loadletters(&input);
        ASSERT_NE(first, nullptr);
        list = records(first);
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT ended SetUp early; then `file` may be null and `list`
        // empty.
        if (file) std::fclose(file);
        for (const letter* l : list) {
            std::free(l->points);
            std::free(const_cast<letter*>(l));
        }
    }

    std::FILE* file = nullptr;
    const letter* first = nullptr;
    std::vector<const letter*> list;
};

TEST_F(OurLetters, HoldsAToZEachDrawnWhole) {
    ASSERT_EQ(list.size(), 26u);
    for (std::size_t n = 0; n < list.size(); n++) {
        EXPECT_GE(list[n]->numpoints, 3) << char('A' + n);
        EXPECT_LE(list[n]->numpoints, maxdrawn) << char('A' + n);
    }
}

TEST_F(OurLetters, AreAbout100TallAndCentredOnTheirOrigin) {
    for (std::size_t n = 0; n < list.size(); n++) {
        const letter* l = list[n];
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (int m = 0; m < l->numpoints; m++) {
            left = std::min(left, l->points[m].x);
            right = std::max(right, l->points[m].x);
            top = std::min(top, l->points[m].y);
            bottom = std::max(bottom, l->points[m].y);
            EXPECT_EQ(l->points[m].z, 0.0f);
        }
        const char name = static_cast<char>('A' + n);
        EXPECT_EQ(top, -50.0f) << name;  // y grows downward: the top is at -50
        EXPECT_GE(bottom, 50.0f) << name;
        EXPECT_LE(bottom, 65.0f) << name;
        EXPECT_GE(right - left, 40.0f) << name;
        EXPECT_LE(right - left, 100.0f) << name;
        // The sum is twice the distance of the middle from 0, so the middle may lie up to 6 units
        // off: left -44 and right 50 give 6, a middle of 3.
        EXPECT_LE(std::fabs(left + right), 12.0f) << name;
    }
}

// Pixels of one colour joined side to side, counted as separate regions;
// with `inner`, regions that touch the border of the picture are left out.
int regions(std::vector<uint8_t> pixels, int size, uint8_t colour, bool inner) {
    // `pixels` is a copy, so the marks made here do not reach the caller's picture. The mark is
    // 0xff, so `colour` must be another value.
    int count = 0;
    for (int start = 0; start < size * size; start++) {
        if (pixels[start] != colour) continue;
        bool border = false;
        // A stack of pixels still to visit replaces recursion, which could go as deep as the
        // region has pixels.
        std::vector<int> todo = {start};
        pixels[start] = 0xff;
        while (!todo.empty()) {
            const int p = todo.back();
            todo.pop_back();
            const int x = p % size, y = p / size;
            border = border || x == 0 || y == 0 || x == size - 1 || y == size - 1;
            // Only the four sides count as joined; regions that touch at a corner are separate.
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& q : next) {
                // Without this check x - 1 in column 0 would index the last pixel of the row
                // above.
                if (q[0] < 0 || q[1] < 0 || q[0] >= size || q[1] >= size) continue;
                const int i = q[1] * size + q[0];
                if (pixels[i] == colour) {
                    // Marked when pushed, not when popped, so no pixel enters the stack twice.
                    pixels[i] = 0xff;
                    todo.push_back(i);
                }
            }
        }
        count += !inner || !border;
    }
    return count;
}

TEST_F(OurLetters, AreOnePieceWithTheirHoles) {
    // Drawn upright, one pixel a unit, with the even-odd fill of the screen.
    const std::string holes = "12010000000000111100000000";  // A to Z
    // With the origin moved to 80, a letter from -50 to at most 65 covers rows 30 to 145. It stays
    // clear of the border, so the background around it touches the border and is not taken for a
    // hole.
    constexpr int size = 160;
    ASSERT_EQ(list.size(), holes.size());
    for (std::size_t n = 0; n < list.size(); n++) {
        std::vector<uint8_t> pixels(size * size, 0);
        const canvas picture{pixels.data(), size, size, size};
        std::vector<int64_t> xy;
        for (int m = 0; m < list[n]->numpoints; m++) {
            // The cast drops the fraction toward zero before the shift: -12.5 becomes -12 and
            // lands on 68.
            xy.push_back(static_cast<int64_t>(list[n]->points[m].x) + size / 2);
            xy.push_back(static_cast<int64_t>(list[n]->points[m].y) + size / 2);
        }
        fillpolygon(picture, list[n]->numpoints, xy.data(), 15, 15);
        const char name = static_cast<char>('A' + n);
        EXPECT_EQ(regions(pixels, size, 15, false), 1) << name;
        // Unpainted regions away from the border are the holes: B expects 2, A, D, O, P, Q and R 1
        // each, the others 0.
        EXPECT_EQ(regions(pixels, size, 0, true), holes[n] - '0') << name;
    }
}

}  // namespace
}  // namespace velmora
