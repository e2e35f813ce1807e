// Font lookup through fontconfig: the best match for a pattern, and a check
// that the match is the family asked for, because fontconfig falls back to
// some other installed font rather than saying that none answers.
#include "tools/letters/fontlookup.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace letters {

namespace {

struct patterndeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using pattern = std::unique_ptr<FcPattern, patterndeleter>;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The names fontconfig's own configuration maps to whatever the system
// prefers; asking for one of them accepts any family.
bool generic(const std::string& family) {
    static const char* names[] = {"serif", "sans-serif", "sans", "monospace", "mono",
                                  "cursive", "fantasy", "system-ui", "emoji", "math"};
    const std::string f = lower(family);
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return f == n; });
}

std::vector<std::string> strings(FcPattern* p, const char* object) {
    std::vector<std::string> values;
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(p, object, n, &value) == FcResultMatch; n++)
        values.push_back(reinterpret_cast<const char*>(value));
    return values;
}

bool isfile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The best match for the name, with fontconfig started.
bool lookup(const std::string& font, fontfile* found, std::string* error) {
    pattern asked(FcNameParse(reinterpret_cast<const FcChar8*>(font.c_str())));
    if (!asked) {
        *error = "\"" + font + "\" is no font name fontconfig understands";
        return false;
    }
    const std::vector<std::string> askedfamilies = strings(asked.get(), FC_FAMILY);
    FcConfigSubstitute(nullptr, asked.get(), FcMatchPattern);
    FcDefaultSubstitute(asked.get());
    FcResult result = FcResultNoMatch;
    pattern match(FcFontMatch(nullptr, asked.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        *error = "no installed font answers to \"" + font + "\"";
        return false;
    }
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    const std::vector<std::string> families = strings(match.get(), FC_FAMILY);
    const std::vector<std::string> styles = strings(match.get(), FC_STYLE);
    *found = {reinterpret_cast<const char*>(file), index, families.empty() ? "" : families[0],
              styles.empty() ? "" : styles[0]};

    for (const std::string& want : askedfamilies) {
        if (generic(want)) continue;
        const bool same = std::any_of(families.begin(), families.end(),
                                      [&](const std::string& f) { return lower(f) == lower(want); });
        if (!same) {
            *error = "no installed font is named \"" + want + "\"; fontconfig offers \"" +
                     found->family + "\" " + found->style + " (" + found->path +
                     ") instead: give that name or a font file to take it";
            return false;
        }
    }
    return true;
}

}  // namespace

bool findfont(const std::string& font, fontfile* found, std::string* error) {
    if (font.find('/') != std::string::npos || isfile(font)) {
        struct stat st;
        if (stat(font.c_str(), &st) != 0) {
            *error = "no font file " + font;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = font + " is not a font file (nor any plain file)";
            return false;
        }
        *found = {font, 0, "", ""};
        return true;
    }
    if (!FcInit()) {
        *error = "fontconfig does not start";
        return false;
    }
    const bool answered = lookup(font, found, error);
    FcFini();  // gives back fontconfig's configuration and caches
    return answered;
}

}  // namespace letters
