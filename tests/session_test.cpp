// A long random session: 10,000 seeded keys on a random text of 300
// characters, run as the program itself, headless. Under the sanitizer
// build this is where a stray read or write in a redraw would show.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/run.h"

using namespace velmora::testing;

namespace {

TEST(Session, TenThousandRandomKeysOnARandomTextEndCleanly) {
    std::mt19937 engine(20240601);
    auto below = [&engine](unsigned n) { return static_cast<unsigned>(engine() % n); };

    // Letters of both cases, spaces, digits, punctuation and bytes from 128
    // up; no zero byte, which cannot be part of an argument.
    std::string text;
    while (text.size() < 300) {
        const unsigned kind = below(10);
        if (kind < 6) text += static_cast<char>((below(2) ? 'a' : 'A') + below(26));
        else if (kind < 8) text += ' ';
        else text += static_cast<char>(1 + below(255));
    }

    // Mostly the keys of the table, the rest any byte but "q", which would
    // end the session early; the end of the keys reads as "q".
    const std::string table = "zxcvbnio12349 0r";
    std::string keys;
    while (keys.size() < 10000) {
        const char key = below(4) ? table[below(static_cast<unsigned>(table.size()))] : static_cast<char>(below(256));
        if (key != 'q') keys += key;
    }

    runoptions o;
    o.args = {text};
    o.cwd = folderwithletters();
    o.input = keys;
    o.env = {"VELMORA_DISPLAY=headless"};
    o.timeoutseconds = 120;
    const runresult r = run(o);
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Text to rotate :" + text + "\nPress a key...\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
