// The terminal's key decoder: byte strings as terminals send them -> key codes.
#include "display/backends/terminal/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/backend.h"

namespace velmora {
namespace {

constexpr int up = extendedkey(72), down = extendedkey(80), left = extendedkey(75),
              right = extendedkey(77), home = extendedkey(71), end = extendedkey(79),
              pgup = extendedkey(73), pgdn = extendedkey(81), ins = extendedkey(82),
              del = extendedkey(83);
constexpr int f(int n) { return extendedkey(n <= 10 ? 58 + n : n == 11 ? 133 : 134); }

std::vector<int> decode(const std::string& bytes) {
    keydecoder d;
    std::vector<int> keys;
    decodekeys(&d, bytes.data(), bytes.size(), &keys);
    return keys;
}

// Decoded, then settled as after the wait for more bytes.
std::vector<int> decodesettled(const std::string& bytes) {
    keydecoder d;
    std::vector<int> keys;
    decodekeys(&d, bytes.data(), bytes.size(), &keys);
    settlekeys(&d, &keys);
    return keys;
}

// Decoded from two reads, the first ending at `cut`.
std::vector<int> decodesplit(keydecoder* d, const std::string& bytes, std::size_t cut) {
    std::vector<int> keys;
    decodekeys(d, bytes.data(), cut, &keys);
    decodekeys(d, bytes.data() + cut, bytes.size() - cut, &keys);
    return keys;
}

struct keycase {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

void PrintTo(const keycase& c, std::ostream* os) { *os << c.name; }

class Keys : public ::testing::TestWithParam<keycase> {};

TEST_P(Keys, DecodeToTheirCodes) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().keys) << GetParam().name;
}

const keycase keycases[] = {
    {"LettersAndDigits", "zq19", {'z', 'q', '1', '9'}},
    {"EnterAsCR", "\r", {13}},
    {"EnterAsLF", "\n", {13}},
    {"BackspaceAsBS", "\b", {8}},
    {"BackspaceAsDEL", "\x7f", {8}},
    {"TabAndCtrlKeys", "\t\x01\x03", {9, 1, 3}},
    {"NULIsCtrlSpace", std::string("\0", 1), {extendedkey(3)}},
    {"UTF8OneByteOneCode", "\xc3\xa9", {0xc3, 0xa9}},
    {"HighBytesAlone", "\xff\x80", {0xff, 0x80}},
    {"CSIArrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {up, down, right, left}},
    {"SS3Arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {up, down, right, left}},
    {"ArrowsWithModifiers", "\x1b[1;5A\x1b[1;2D\x1b[1;3B", {up, left, down}},
    {"HomeAndEndLetterForms", "\x1b[H\x1b[F\x1bOH\x1bOF", {home, end, home, end}},
    {"HomeAndEndNumberForms", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {home, end, home, end}},
    {"EditingKeys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ins, del, pgup, pgdn}},
    {"EditingKeysWithModifiers", "\x1b[5;5~\x1b[3;2~", {pgup, del}},
    {"F1ToF4SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {f(1), f(2), f(3), f(4)}},
    {"F1ToF4WithModifiers", "\x1b[1;2P\x1b[1;5S", {f(1), f(4)}},
    {"F1ToF5Numbered", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {f(1), f(2), f(3), f(4), f(5)}},
    {"F6ToF12Numbered", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {f(6), f(7), f(8), f(9), f(10), f(11), f(12)}},
    {"F12WithModifiers", "\x1b[24;2~", {f(12)}},
    {"LinuxConsoleF1ToF5", "\x1b[[A\x1b[[E", {f(1), f(5)}},
    {"RxvtShiftedKeys", "\x1b[a\x1b[3$\x1b[5^", {up, del, pgup}},
    {"KeypadInApplicationMode", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
    {"SeveralKeysInOneRead", "a\x1b[Ab\x1bOPc", {'a', up, 'b', f(1), 'c'}},
    {"UnknownSequencesAreSwallowed", "\x1b[25~\x1b[E\x1b[200~x\x1b[Z\x1bOE", {'x'}},
    {"PrivateSequencesAreSwallowed", "\x1b[<0;10;20M\x1b[?1;2c\x1b[I", {}},
    {"ParametersPastTheLongestAreEaten", "\x1b[" + std::string(100, '1') + "~z", {'z'}},
    {"EscapeThenAKeyIsEscapeAndTheKey", "\x1bz", {27, 'z'}},
    {"TwoEscapesTheFirstIsAKey", "\x1b\x1b[A", {27, up}},
    {"ASequenceBrokenByAnEscape", "\x1b[1;\x1b[B", {down}},
    // As a terminal's own parser reads them: control bytes inside a
    // sequence are no keys and do not end it; CAN and SUB cancel it.
    {"AControlByteInsideASequenceIsNoKey", "\x1b[1\r;5A\x1b[?62;\b4cz", {up, 'z'}},
    {"DELInsideASequenceIsNoKey", "\x1b[1\x7f;5A", {up}},
    {"CANAndSUBCancelASequence", "\x1b[12\x18z\x1b]11;\x1ax\x1bP1\x18q", {'z', 'x', 'q'}},
    {"AByteNoSequenceHoldsDropsItsSequence", "\x1b[1\xc3" "Az\x1bO\xa9" "Pq", {'z', 'q'}},
    {"ModeReportsAreNoRxvtKeys", "\x1b[?2026;2$y\x1b[4;1$yz", {'z'}},
    // Every control string, whoever sent it, up to its ST or BEL.
    {"OSCEndedByBEL", "a\x1b]11;rgb:0000/0000/0000\x07" "b", {'a', 'b'}},
    {"OSCEndedByST", "a\x1b]11;rgb:ffff/ffff/ffff\x1b\\b", {'a', 'b'}},
    {"DCSOfXTVERSION", "a\x1bP>|XTerm(379)\x1b\\b", {'a', 'b'}},
    {"DCSOfXTGETTCAP", "a\x1bP1+r544e=787465726d\x1b\\b\x1bP0+r\x1b\\", {'a', 'b'}},
    {"PMAndSOS", "a\x1b^private\x1b\\b\x1bXstart of string\x07" "c", {'a', 'b', 'c'}},
    {"KeyLikeBytesInAStringAreNoKeys", "\x1b]0;zq19\r\n\x03\x07x", {'x'}},
    {"AStringEndedByAnotherSequence", "\x1b]11;rgb\x1b[Ax", {up, 'x'}},
};

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(keycases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeysSettled, LoneEscapeIsItsOwnKeyOnlyAfterTheWait) {
    keydecoder d;
    std::vector<int> keys;
    decodekeys(&d, "\x1b", 1, &keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(keyspending(d));
    settlekeys(&d, &keys);
    EXPECT_EQ(keys, std::vector<int>{27});
    EXPECT_FALSE(keyspending(d));
}

TEST(KeysSettled, EndsWhatIsBegun) {
    EXPECT_EQ(decodesettled("x\x1b"), (std::vector<int>{'x', 27}));
    EXPECT_EQ(decodesettled("\x1b["), std::vector<int>{});
    EXPECT_EQ(decodesettled("\x1bO"), (std::vector<int>{27, 'O'}));
    EXPECT_EQ(decodesettled("\x1b[1;5"), std::vector<int>{});
    EXPECT_EQ(decodesettled("\x1b[["), std::vector<int>{});
    EXPECT_EQ(decodesettled("\x1b[?62;4"), std::vector<int>{});
    EXPECT_EQ(decodesettled("\x1b]11;rgb:00"), std::vector<int>{});
    EXPECT_EQ(decodesettled("\x1bP>|XTe"), std::vector<int>{});
    EXPECT_EQ(decodesettled("\x1b_Gi=31;OK\x1b"), std::vector<int>{});
    EXPECT_EQ(decodesettled("q"), std::vector<int>{'q'});
}

// A lone ESC is the Escape key after a short wait; a CSI or a control
// string, once begun, is waited for long (its rest may come late), and so
// is a lone ESC while the terminal's answers are still due.
TEST(KeysSettled, ALoneEscapeWaitsBrieflyWhatIsBegunLong) {
    struct waitcase {
        std::string bytes;
        bool answersdue;
        int wait;
    };
    const waitcase cases[] = {
        {"", false, 0},           {"z\x1b[A", false, 0},     {"\x1b", false, escapewaitms},
        {"\x1bO", false, escapewaitms}, {"\x1b", true, sequencewaitms}, {"\x1b[", false, sequencewaitms},
        {"\x1b[?62;4", false, sequencewaitms}, {"\x1b[[", false, sequencewaitms},
        {"\x1b]11;rgb", false, sequencewaitms}, {"\x1bP>|", false, sequencewaitms},
        {"\x1b_Gi=31;OK\x1b", false, sequencewaitms}, {"\x1b^", false, sequencewaitms},
        {"\x1bX", false, sequencewaitms},
    };
    for (const waitcase& c : cases) {
        keydecoder d;
        d.answersdue = c.answersdue;
        std::vector<int> keys;
        decodekeys(&d, c.bytes.data(), c.bytes.size(), &keys);
        EXPECT_EQ(settlewait(d), c.wait) << c.bytes.substr(1) << (c.answersdue ? ", answers due" : "");
        EXPECT_EQ(keyspending(d), c.wait != 0) << c.bytes.substr(1);
    }
    EXPECT_GT(sequencewaitms, 10 * escapewaitms);
}

// Each new sequence is counted, so that the reader can time it from its
// own beginning.
TEST(KeysSettled, EverySequenceBegunIsCounted) {
    keydecoder d;
    std::vector<int> keys;
    const std::string first = "a\x1b[Ab\x1b", second = "]11;x\x1b\\\x1b\x1b";
    decodekeys(&d, first.data(), first.size(), &keys);
    EXPECT_EQ(d.begun, 2u);
    decodekeys(&d, second.data(), second.size(), &keys);
    EXPECT_EQ(d.begun, 4u);  // ESC \ ends the string: not a sequence of its own
    EXPECT_EQ(keys, (std::vector<int>{'a', up, 'b', 27}));
}

// The device attributes, answered last, end the wait for the answers.
TEST(KeysAnswers, TheDeviceAttributesAreTheLastAnswerDue) {
    const std::pair<std::string, bool> cases[] = {
        {"\x1b[?63;1;2;4c", false},   {"\x1b[?62;\b4c", false}, {"\x1b[?2;0;1000;1000S", true},
        {"\x1b[6;16;8t", true},       {"\x1b[>41;379;0c", true}, {"\x1b_Gi=31;OK\x1b\\", true},
        {"\x1b]11;rgb:0/0/0\x07", true}, {"c", true},
    };
    for (const auto& [bytes, due] : cases) {
        keydecoder d;
        d.answersdue = true;
        std::vector<int> keys;
        decodekeys(&d, bytes.data(), bytes.size(), &keys);
        EXPECT_EQ(d.answersdue, due) << bytes.substr(1);
    }
}

TEST(KeysSplit, ASequenceSplitAcrossReadsIsOneKey) {
    const std::string bytes = "\x1b[1;5A\x1b[15~\x1bOQ";
    for (std::size_t cut = 1; cut < bytes.size(); cut++) {
        keydecoder d;
        EXPECT_EQ(decodesplit(&d, bytes, cut), (std::vector<int>{up, f(5), f(2)})) << "cut at " << cut;
        EXPECT_FALSE(keyspending(d));
    }
}

TEST(KeysSplit, AfterASettleTheNextSequenceStartsClean) {
    keydecoder d;
    std::vector<int> keys;
    decodekeys(&d, "\x1b[1;", 4, &keys);
    settlekeys(&d, &keys);
    decodekeys(&d, "\x1b[B", 3, &keys);
    EXPECT_EQ(keys, std::vector<int>{down});
}

// What terminals answer the program's queries is never a key, however it
// is split across reads and whatever keys come around it.
TEST(KeysAnswers, TheTerminalsAnswersAreSwallowedWhole) {
    const std::string answers[] = {
        "\x1b[?62;4;6;22c",             // device attributes, xterm as a VT340
        "\x1b[?1;2c",                   // a VT100
        "\x1b[?2;0;1000;1000S",         // the largest sixel
        "\x1b[6;16;8t",                 // the cell size
        "\x1b_Gi=31;OK\x1b\\",           // kitty's graphics
        "\x1b_Gi=31;EINVAL:bad\x1b\\",  // and a refusal
        "\x1b[?62;\b4c",               // a control byte inside
        // Other programs' answers, late.
        "\x1b]11;rgb:0000/0000/0000\x07",    // a shell prompt's colour query
        "\x1b]11;rgb:ffff/ffff/ffff\x1b\\",
        "\x1bP>|XTerm(379)\x1b\\",         // XTVERSION
        "\x1bP1+r544e=787465726d\x1b\\",   // XTGETTCAP
        "\x1b[?2026;2$y",                    // a mode report
    };
    for (const std::string& answer : answers) {
        const std::string bytes = "a" + answer + "b\x1b[A";
        for (std::size_t cut = 1; cut < bytes.size(); cut++) {
            keydecoder d;
            ASSERT_EQ(decodesplit(&d, bytes, cut), (std::vector<int>{'a', 'b', up}))
                << "cut at " << cut << " of " << answer.substr(1);
            EXPECT_FALSE(keyspending(d));
        }
    }
}

TEST(KeysAnswers, AnAPCWithoutItsEndGivesWayToTheNextSequence) {
    EXPECT_EQ(decode("\x1b_Gi=31\x1b[Bx"), (std::vector<int>{down, 'x'}));
    EXPECT_EQ(decode("\x1b_G\x07z"), std::vector<int>{'z'});
    EXPECT_EQ(decodesettled("\x1b_Gi=31;O"), std::vector<int>{});
}

}  // namespace
}  // namespace velmora
