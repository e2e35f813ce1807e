// The manual page: that it formats cleanly, carries the project's version,
// and tells the same keys and settings as the README.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/support/run.h"
#include "tests/support/xserver.h"

using namespace velmora::testing;

namespace {

const std::string readme = VELMORA_SOURCE_DIR "/README.md";
const std::string manpage = VELMORA_SOURCE_DIR "/docs/velmora.1";

// The lines of one section of the manual page (.SH name up to the next .SH).
std::string mansection(const std::string& name) {
    const std::string page = readfile(manpage);
    const std::size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return {};
    const std::size_t body = start + name.size() + 6;
    return page.substr(body, page.find("\n.SH ", body) - body);
}

// Every "keys: what they do" of the README's key table, as written there.
std::set<std::string> readmekeys() {
    static const std::regex row(R"(\n\| (`[^|]+`) \| ([^|]+) \|)");
    const std::string text = readfile(readme);
    std::set<std::string> keys;
    for (std::sregex_iterator i(text.begin(), text.end(), row), end; i != end; ++i) {
        const std::string cell = (*i)[1];
        if (cell.find("VELMORA_") != std::string::npos) continue;  // the settings table
        keys.insert(std::regex_replace(cell, std::regex("`"), "") + ": " + std::string((*i)[2]));
    }
    return keys;
}

// The same from the manual page's KEYS section: ".TP", the keys in bold,
// then the line saying what they do.
std::set<std::string> mankeys() {
    static const std::regex entry(R"(\.TP\n\.BR? ([^\n]+)\n([^\n]+))");
    const std::string keys = mansection("KEYS");
    std::set<std::string> found;
    for (std::sregex_iterator i(keys.begin(), keys.end(), entry), end; i != end; ++i) {
        const std::string named = std::regex_replace(std::string((*i)[1]), std::regex(R"( " / " )"), " / ");
        found.insert(named + ": " + std::string((*i)[2]));
    }
    return found;
}

std::set<std::string> settingsin(const std::string& text) {
    static const std::regex name("VELMORA_[A-Z]+");
    std::set<std::string> names;
    for (std::sregex_iterator i(text.begin(), text.end(), name), end; i != end; ++i) names.insert(i->str());
    return names;
}

TEST(Docs, ReadmeAndManualPageListTheSameKeys) {
    const std::set<std::string> readmes = readmekeys();
    EXPECT_EQ(readmes.size(), 9u);
    EXPECT_EQ(mankeys(), readmes);
}

TEST(Docs, ReadmeAndManualPageListTheSameSettings) {
    const std::string text = readfile(readme);
    const std::string table = text.substr(text.find("### Settings"));
    const std::set<std::string> readmes = settingsin(table.substr(0, table.find("\n#")));
    EXPECT_EQ(readmes, (std::set<std::string>{"VELMORA_DISPLAY", "VELMORA_FRAMES", "VELMORA_FULLSCREEN",
                                              "VELMORA_MOVIE", "VELMORA_TERMINAL"}));
    EXPECT_EQ(settingsin(mansection("ENVIRONMENT")), readmes);
}

// The values VELMORA_TERMINAL takes: the README's `names` in its row, the
// manual page's bold words before the first full stop of its entry.
std::set<std::string> readmeterminalvalues() {
    const std::string text = readfile(readme);
    const std::size_t row = text.find("\n| `VELMORA_TERMINAL` |");
    const std::size_t start = text.find('|', row + 4);
    const std::string cell = text.substr(start, text.find('|', start + 1) - start);
    static const std::regex quoted("`([a-z]+)`");
    std::set<std::string> values;
    for (std::sregex_iterator i(cell.begin(), cell.end(), quoted), end; i != end; ++i) values.insert((*i)[1]);
    return values;
}

std::set<std::string> manterminalvalues() {
    const std::string section = mansection("ENVIRONMENT");
    const std::size_t start = section.find(".B VELMORA_TERMINAL\n");
    const std::string entry = section.substr(start, section.find(" .\n", start) - start + 3);
    static const std::regex bold(R"(\n\.BR? ([a-z]+))");
    std::set<std::string> values;
    for (std::sregex_iterator i(entry.begin(), entry.end(), bold), end; i != end; ++i) values.insert((*i)[1]);
    return values;
}

TEST(Docs, ReadmeAndManualPageNameTheSameTerminalForms) {
    const std::set<std::string> readmes = readmeterminalvalues();
    EXPECT_EQ(readmes, (std::set<std::string>{"symbols", "sixel", "kitty", "blocks", "quadrants", "sextants",
                                              "braille", "ascii"}));
    EXPECT_EQ(manterminalvalues(), readmes);
}

// No terminal can be asked which glyphs its font has: both say which the
// cells need, and what shows a picture without them.
TEST(Docs, ReadmeAndManualPageSayWhatTheTerminalsFontMustHold) {
    for (const std::string& text : {readfile(readme), readfile(manpage)})
        for (const char* said : {"U+2580..U+259F", "U+1FB00..U+1FB3B", "U+2800..U+28FF", "VELMORA_TERMINAL=ascii",
                                 "VELMORA_TERMINAL=sixel"})
            EXPECT_NE(text.find(said), std::string::npos) << said << " in " << text.substr(0, 40);
}

// Both manual pages carry the project's version, in footers that agree (the
// date, the version and the section's name after ".TH NAME 1").
TEST(Docs, ManualPagesAndChangelogCarryTheProjectVersion) {
    std::set<std::string> footers;
    for (const std::string& page : {manpage, std::string(VELMORA_SOURCE_DIR "/docs/velmora-letters.1")}) {
        const std::string text = readfile(page);
        const std::string header = text.substr(0, text.find('\n'));
        EXPECT_NE(header.find(" 1 "), std::string::npos) << header;
        EXPECT_NE(header.find(" \"velmora " VELMORA_VERSION "\" "), std::string::npos) << header;
        footers.insert(header.substr(header.find(" 1 ") + 3));
    }
    EXPECT_EQ(footers.size(), 1u) << *footers.begin() << " / " << *footers.rbegin();
    const std::string changelog = readfile(VELMORA_SOURCE_DIR "/docs/changelog");
    EXPECT_EQ(changelog.rfind("velmora (" VELMORA_VERSION ") ", 0), 0u) << changelog.substr(0, 40);
}

TEST(Docs, ManualPageFormatsWithoutAWarning) {
    const std::string groff = findprogram("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    runoptions o;
    o.program = groff;
    o.args = {"-man", "-ww", "-z", manpage};
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

TEST(Docs, ManualPageShowsWithMan) {
    const std::string man = findprogram("man");
    if (man.empty()) GTEST_SKIP() << "man is not installed";
    runoptions o;
    o.program = man;
    o.args = {"-l", manpage};
    o.env = {"MANPAGER=cat", "MANWIDTH=80"};
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("VELMORA(1)", 0), 0u) << r.out.substr(0, 80);
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "ENVIRONMENT", "FILES",
                                "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(r.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
}

}  // namespace
