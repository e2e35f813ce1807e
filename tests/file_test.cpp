// The number reader of the letter shape file, byte by byte and value by value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "shapes/file.h"
#include "tests/support/scratchfile.h"

namespace velmora {
namespace {

using testing::scratchfile;

// Feeds byte strings to getvalue and readchar and checks the numbers, the stream position and the
// ended flag. The table tests share one path: values puts a case's bytes in a scratch file and
// reads as many numbers as the case expects, and the results are compared bit by bit. Reads of one
// textfile depend on each other, since its position and ended flag carry over from call to call.
// The last test swaps the file for a stream whose read fails after the given bytes.
std::vector<float> values(const std::string& bytes, int count) {
    scratchfile file(bytes);
    std::vector<float> read;
    for (int n = 0; n < count; n++) read.push_back(getvalue(&file.input));
    return read;
}

struct valuecase {
    const char* name;
    std::string bytes;
    // Its length sets the number of reads, so a case without a closing end leaves open what comes
    // after its values; two ends check that the end is given again.
    std::vector<float> expected;
};

// Found by argument-dependent lookup, so it has to stay in the namespace of valuecase; it makes
// failures show the name and not raw bytes.
void PrintTo(const valuecase& c, std::ostream* os) { *os << c.name; }

class GetvalueTable : public ::testing::TestWithParam<valuecase> {};

TEST_P(GetvalueTable, ReadsTheseValues) {
    const valuecase& c = GetParam();
    const auto read = values(c.bytes, static_cast<int>(c.expected.size()));
    for (std::size_t n = 0; n < c.expected.size(); n++) {
        // Bit for bit: -0.0 and 0.0 differ, and the rounding must be exact.
        EXPECT_EQ(std::memcmp(&read[n], &c.expected[n], sizeof(float)), 0)
            << "value " << n << ": read " << read[n] << ", expected " << c.expected[n];
    }
}

constexpr float end = endofdata;

// A marker gives a value even with nothing behind it: "#1 #" reads as 1, then 0, and after that
// the end.
const valuecase filler[] = {
    {"HeadingAndWords", "Letter shapes, made by hand\n\nA #12\tB #-3.5\n", {12, -3.5f, end}},
    {"BlankLinesAndTabs", "\n\n\t\t #7 \n\n", {7, end}},
    {"HighBytes", "\xff\x80\xb5#5 \xff\xff#6\xff", {5, 6, end}},
    {"NoMarker", "no values here\n", {end, end}},
    {"Empty", "", {end, end}},
    {"LastValueWithoutLineEnd", "#1 #12.5", {1, 12.5f, end}},
    {"MarkerLast", "#1 #", {1, 0, end, end}},
    {"MarkerOnly", "#", {0, end}},
};
INSTANTIATE_TEST_SUITE_P(Filler, GetvalueTable, ::testing::ValuesIn(filler),
                         [](const auto& info) { return std::string(info.param.name); });

// A character that cannot continue the number ends it and is consumed: in "# 5" the space does so
// at once, giving 0 and leaving the 5 as filler.
const valuecase terminators[] = {
    // The '#' behind a number is its terminator; the 2 is filler.
    {"MarkerAsTerminator", "#1#2 #3\n", {1, 3, end}},
    {"Space", "# 5 #7\n", {0, 7, end}},
    {"Plus", "#+5 #7\n", {0, 7, end}},
    {"Exponent", "#1e3 #7\n", {1, 7, end}},
    {"CapitalExponent", "#2E3 #7\n", {2, 7, end}},
    {"LineEnd", "#4\n#5\n", {4, 5, end}},
};
INSTANTIATE_TEST_SUITE_P(Terminators, GetvalueTable, ::testing::ValuesIn(terminators),
                         [](const auto& info) { return std::string(info.param.name); });

// The sign of zero counts in these comparisons: "#-" must give 0.0 but "#-0" must give -0.0. In
// the last case 18 zeros and the 1 use up the 19 characters, so 1234 reads as 1.
const valuecase numbertexts[] = {
    {"TwoPoints", "#1.5.2 ", {1.5f}},
    {"InnerMinus", "#3-4 ", {3}},
    {"TrailingMinus", "#5- ", {5}},
    {"MinusPoint", "#-.5 ", {-0.5f}},
    {"LeadingPoint", "#.25 ", {0.25f}},
    {"TrailingPoint", "#5. ", {5}},
    {"LeadingZeros", "#007 ", {7}},
    {"LoneMinus", "#- ", {0}},
    {"LonePoint", "#. ", {0}},
    {"MinusPointOnly", "#-. ", {0}},
    {"TwoMinus", "#--5 ", {0}},
    {"NegativeZero", "#-0 ", {-0.0f}},
    {"Negative", "#-30 #-50", {-30, -50}},
    {"Rounded", "#0.1 ", {0.1f}},
    {"ManyDigits", "#3.14159265358979 ", {3.14159265358979f}},
    // Nearest double is the midpoint between 1 and the next float, which then
    // rounds to even: 1.0. Straight to float it would round up.
    {"RoundedTwice", "#1.0000000596046448 ", {1.0f}},
    {"Largest", "#9999999999999999999 ", {1e19f}},
    // Only the first 19 characters count; the rest of the run is consumed
    // with it, its own terminator '#' included.
    {"LongRun", "#12345678901234567890123#2 #3", {1234567890123456789.0f, 3, end}},
    {"LongFraction", "#0.000000000000000001 ", {0}},
    {"LongLeadingZeros", "#0000000000000000001234 #3", {1, 3}},
};
INSTANTIATE_TEST_SUITE_P(NumberTexts, GetvalueTable, ::testing::ValuesIn(numbertexts),
                         [](const auto& info) { return std::string(info.param.name); });

// A return vanishes even between digits, so "1\r2" is 12, while the byte 1Ah ends the data but
// keeps the number before it. One literal is split after \x1a because the 3 would otherwise belong
// to the escape.
const valuecase textmode[] = {
    {"Crlf", "Heading\r\n#1\r\n#-2.5 #3\r\n", {1, -2.5f, 3, end}},
    {"ReturnInsideNumber", "#1\r2 #3", {12, 3, end}},
    {"ReturnAfterLastNumber", "#1\r", {1, end}},
    {"DosEndInFiller", "#5 \x1a#6\n", {5, end, end}},
    {"DosEndEndsNumber", "#12\x1a" "3 #4", {12, end}},
    {"DosEndAfterMarker", "#\x1a#4", {0, end}},
};
INSTANTIATE_TEST_SUITE_P(TextMode, GetvalueTable, ::testing::ValuesIn(textmode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Getvalue, CrlfReadsTheSameAsLf) {
    const std::string lf = "A #3\n#-10.5 #20\n#0 #-7\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The text holds 5 numbers; the last two reads compare what follows the end.
    EXPECT_EQ(values(lf, 7), values(crlf, 7));
}

TEST(Getvalue, LeavesTheStreamJustBehindTheTerminator) {
    scratchfile file("ab #12 #3");
    EXPECT_EQ(getvalue(&file.input), 12);
    EXPECT_EQ(file.position(), 7);
    EXPECT_FALSE(file.input.ended);
}

TEST(Getvalue, ReadsNothingBehindADosEnd) {
    scratchfile file("#5 \x1a#6 #7");
    EXPECT_EQ(getvalue(&file.input), 5);
    EXPECT_EQ(getvalue(&file.input), end);
    EXPECT_EQ(getvalue(&file.input), end);
    // The 1Ah is byte 3, so the position stays at 4: the third call reads nothing more from the
    // stream.
    EXPECT_EQ(file.position(), 4);
}

TEST(Readchar, DropsReturnsAndGivesSignedBytes) {
    scratchfile file("a\r\n\r\xff" "b");
    EXPECT_EQ(readchar(&file.input), 'a');
    EXPECT_EQ(readchar(&file.input), '\n');
    EXPECT_EQ(readchar(&file.input), -1);  // the byte FFh, not the end
    EXPECT_FALSE(file.input.ended);
    EXPECT_EQ(readchar(&file.input), 'b');
    EXPECT_FALSE(file.input.ended);
    EXPECT_EQ(readchar(&file.input), -1);
    EXPECT_TRUE(file.input.ended);
}

TEST(Readchar, EndsAtDosEndAndStaysEnded) {
    scratchfile file("x\x1ayz");
    EXPECT_EQ(readchar(&file.input), 'x');
    EXPECT_EQ(readchar(&file.input), 0x1a);
    EXPECT_TRUE(file.input.ended);
    EXPECT_EQ(readchar(&file.input), -1);
    EXPECT_EQ(file.position(), 2);
}

// A stream that gives `data` and then fails to read.
struct failingstream {
    std::string data;
    std::size_t given = 0;
};

ssize_t readthenfail(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<failingstream*>(cookie);
    // -1 reports an error to stdio, where 0 would report a plain end of file. Empty data fails on
    // the first read.
    if (source->given == source->data.size()) return -1;
    const std::size_t count = std::min(size, source->data.size() - source->given);
    std::memcpy(buffer, source->data.data() + source->given, count);
    source->given += count;
    return static_cast<ssize_t>(count);
}

TEST(Getvalue, ReadErrorEndsTheData) {
    const struct {
        std::string data;
        std::vector<float> expected;
    } cases[] = {
        {"", {end, end}},
        {"filler", {end, end}},
        {"#5 #6", {5, 6, end}},
        {"#5 #", {5, 0, end}},
    };
    for (const auto& c : cases) {
        failingstream source{c.data};
        // The stream keeps only the address of source, so source must outlive it; the fclose in
        // the same round of the loop sees to that.
        std::FILE* stream = fopencookie(&source, "r", {readthenfail, nullptr, nullptr, nullptr});
        ASSERT_NE(stream, nullptr);
        textfile input{stream, false};
        for (float expected : c.expected) EXPECT_EQ(getvalue(&input), expected) << c.data;
        EXPECT_TRUE(input.ended);
        // Tells a failed read from an ordinary end, which sets ended as well.
        EXPECT_TRUE(std::ferror(stream));
        std::fclose(stream);
    }
}

}  // namespace
}  // namespace velmora
