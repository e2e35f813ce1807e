// What the terminal is asked at start, and its answers read.
#include "display/backends/terminal/query.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// Each set ends with the device attributes query, whose answer ends the wait.
TEST(TerminalQuery, EachSetThenTheDeviceAttributesLast) {
    const std::string first = firstqueries(true, true);
    EXPECT_NE(first.find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"), std::string::npos);
    EXPECT_NE(first.find("\x1b[16t"), std::string::npos);
    // The search is for a bare capital S, the final byte of the sixel question; the s=1 in the
    // kitty question is lower case and does not match.
    EXPECT_EQ(first.find("S"), std::string::npos) << "no sixel question before kitty answers";
    EXPECT_EQ(first.substr(first.size() - 3), "\x1b[c");
    EXPECT_EQ(firstqueries(false, false), "\x1b[c");  // no APC, no cell size
    // Compared whole, so the order counts too: the flag puts the cell size question between the
    // sixel one and the device attributes.
    EXPECT_EQ(sixelqueries(false), "\x1b[?2;1;0S\x1b[c");
    EXPECT_EQ(sixelqueries(true), "\x1b[?2;1;0S\x1b[16t\x1b[c");
}

struct answercase {
    // Becomes the test's name through the lambda below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::string bytes;
    // Filled by position in the table: answered, sixel, kitty, then the sixel width and height,
    // then the cell width and height.
    terminalanswers expected;
};

// Found by googletest through the argument's namespace; without it a failure would show the case
// as raw bytes.
void PrintTo(const answercase& c, std::ostream* os) { *os << c.name; }

class Answers : public ::testing::TestWithParam<answercase> {};

TEST_P(Answers, ReadAsTheTerminalMeantThem) {
    const terminalanswers a = readanswers(GetParam().bytes);
    const terminalanswers& e = GetParam().expected;
    EXPECT_EQ(a.answered, e.answered);
    EXPECT_EQ(a.sixel, e.sixel);
    EXPECT_EQ(a.kitty, e.kitty);
    EXPECT_EQ(a.sixelwidth, e.sixelwidth);
    EXPECT_EQ(a.sixelheight, e.sixelheight);
    EXPECT_EQ(a.cellwidth, e.cellwidth);
    EXPECT_EQ(a.cellheight, e.cellheight);
}

// Cell sizes arrive height first: 6;16;8t is expected as width 8, height 16. A 4 after the first
// attribute means sixel, even where the geometry answer carries status 3 and no size. The bytes
// 0x18 and 0x1a cancel a sequence, so the c after them ends nothing; those literals are split
// because \x would otherwise take the next c or 2 as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        answercase{"Nothing", "", {}},
        answercase{"XtermAsVT340", "\x1b[?2;0;1000;1000S\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;16;22;28c",
                   {true, true, false, 1000, 1000, 8, 16}},
        answercase{"Vt100", "\x1b[?1;2c", {true, false, false, 0, 0, 0, 0}},
        answercase{"FourOnlyAsTheFirstNumberIsNoSixel", "\x1b[?4;6c", {true, false, false, 0, 0, 0, 0}},
        answercase{"Kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c", {true, false, true, 0, 0, 10, 20}},
        answercase{"KittyRefused", "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62c", {true, false, false, 0, 0, 0, 0}},
        answercase{"SixelGeometryFailed", "\x1b[?2;3;0S\x1b[?62;4c", {true, true, false, 0, 0, 0, 0}},
        answercase{"KeysAroundAnswers", "ab\x1b[A\x1b[?2;0;640;480Sq\x1b[?64;4c", {true, true, false, 640, 480, 0, 0}},
        answercase{"NoDeviceAttributesYet", "\x1b[?2;0;800;600S", {false, false, false, 800, 600, 0, 0}},
        answercase{"CellSizeZeroIsNotSaid", "\x1b[6;0;0t\x1b[?62c", {true, false, false, 0, 0, 0, 0}},
        answercase{"ControlBytesInsideAreNoEnd", "\x1b[?2;0;\r640;480S\x1b[?62;\b4c", {true, true, false, 640, 480, 0, 0}},
        answercase{"CancelledIsNoAnswer", "\x1b[?62;4\x18" "c\x1b[?1;\x1a" "2c", {false, false, false, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
