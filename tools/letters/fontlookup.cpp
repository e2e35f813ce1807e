// Font lookup through fontconfig: the best match for a pattern, and a check
// that the match is the family asked for, because fontconfig falls back to
// some other installed font rather than saying that none answers.
#include "tools/letters/fontlookup.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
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

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool pathlike(const std::string& font) {
    static const char* extensions[] = {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pfa", ".t1", ".cff", ".woff",
                                       ".woff2", ".afm", ".dfont", ".bdf", ".pcf", ".pcf.gz", ".pfr", ".fon", ".fnt"};
    const std::string name = lower(font);
    return font.find('/') != std::string::npos ||
           std::any_of(std::begin(extensions), std::end(extensions), [&](const std::string& e) {
               return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
           });
}

// "FILE:N" where FILE is there and N a face number: FILE and N.
bool facesuffix(const std::string& font, std::string* path, long* face) {
    const size_t colon = font.rfind(':');
    if (colon == std::string::npos || colon + 1 == font.size() || font.size() - colon > 11) return false;
    if (!std::all_of(font.begin() + static_cast<long>(colon) + 1, font.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    if (!pathlike(font.substr(0, colon)) || !exists(font.substr(0, colon))) return false;
    *path = font.substr(0, colon);
    *face = std::stol(font.substr(colon + 1));
    return true;
}

bool fontpath(const std::string& font, long face, fontfile* found, std::string* error) {
    std::string path = font;
    long suffix = -1;
    if (!exists(font) && facesuffix(font, &path, &suffix) && face >= 0 && face != suffix) {
        *error = font + " names face " + std::to_string(suffix) + ", --face " + std::to_string(face);
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = errno == ENOENT || errno == ENOTDIR ? "no font file " + font
                                                     : font + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = font + " is not a font file (nor any plain file)";
        return false;
    }
    *found = fontfile{};
    found->path = path;
    found->index = suffix >= 0 ? suffix : std::max(face, 0L);
    return true;
}

int integer(FcPattern* p, const char* object, int otherwise) {
    int value = otherwise;
    FcPatternGetInteger(p, object, 0, &value);
    return value;
}

std::string weightname(int weight) {
    static const std::pair<int, const char*> names[] = {
        {FC_WEIGHT_THIN, "thin"},     {FC_WEIGHT_EXTRALIGHT, "extra light"}, {FC_WEIGHT_LIGHT, "light"},
        {FC_WEIGHT_BOOK, "book"},     {FC_WEIGHT_REGULAR, "regular"},        {FC_WEIGHT_MEDIUM, "medium"},
        {FC_WEIGHT_DEMIBOLD, "semibold"}, {FC_WEIGHT_BOLD, "bold"},          {FC_WEIGHT_EXTRABOLD, "extra bold"},
        {FC_WEIGHT_BLACK, "black"},   {FC_WEIGHT_EXTRABLACK, "extra black"}};
    for (const auto& [w, name] : names)
        if (w == weight) return name;
    return "weight " + std::to_string(weight);
}

// A name as it is compared: in small letters, without spaces, hyphens and
// underlines ("Semi Bold", "semi-bold" and "SemiBold" are one).
std::string bare(const std::string& name) {
    std::string out;
    for (const unsigned char c : name)
        if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(c));
    return out;
}

// Whether a face of weight `found`, whose styles are `styles`, is of the
// weight asked: the named weight nearest to it (fonts give weights between
// them), or one its style is named for (DejaVu Sans Book is of regular
// weight; a semibold face found for bold is not bold).
bool sameweight(int asked, int found, const std::vector<std::string>& styles) {
    static const int named[] = {FC_WEIGHT_THIN,    FC_WEIGHT_EXTRALIGHT, FC_WEIGHT_LIGHT, FC_WEIGHT_DEMILIGHT,
                                FC_WEIGHT_BOOK,    FC_WEIGHT_REGULAR,    FC_WEIGHT_MEDIUM, FC_WEIGHT_DEMIBOLD,
                                FC_WEIGHT_BOLD,    FC_WEIGHT_EXTRABOLD,  FC_WEIGHT_BLACK, FC_WEIGHT_EXTRABLACK};
    int nearest = std::numeric_limits<int>::max();
    for (int w : named) nearest = std::min(nearest, std::abs(w - found));
    if (std::abs(asked - found) == nearest) return true;
    const std::string word = bare(weightname(asked));
    return std::any_of(styles.begin(), styles.end(), [&](const std::string& s) { return bare(s) == word; });
}

std::string widthname(int width) {
    return width < FC_WIDTH_NORMAL ? "condensed" : width > FC_WIDTH_NORMAL ? "expanded" : "normal width";
}

const char* slantname(int slant) {
    return slant >= FC_SLANT_OBLIQUE ? "oblique" : slant >= FC_SLANT_ITALIC ? "italic" : "upright";
}

// What the match gives of the style asked for: the slant and weight a
// face lacks made by fontconfig (a matrix, emboldening), or said to be missing.
void takestyle(FcPattern* asked, FcPattern* match, fontfile* found) {
    FcMatrix* m = nullptr;
    if (FcPatternGetMatrix(match, FC_MATRIX, 0, &m) == FcResultMatch && m)
        found->xx = m->xx, found->xy = m->xy, found->yx = m->yx, found->yy = m->yy;
    FcBool bolder = FcFalse;
    found->embolden = FcPatternGetBool(match, FC_EMBOLDEN, 0, &bolder) == FcResultMatch && bolder;
    const bool slanted = found->xy != 0 || found->yx != 0;

    std::vector<std::string> notes;
    const int slant = integer(asked, FC_SLANT, -1), weight = integer(asked, FC_WEIGHT, -1);
    const int slantfound = integer(match, FC_SLANT, FC_SLANT_ROMAN), weightfound = integer(match, FC_WEIGHT, FC_WEIGHT_REGULAR);
    if (slant > FC_SLANT_ROMAN && slanted)
        notes.push_back(std::string("no ") + slantname(slant) + ": slanted by fontconfig's matrix");
    else if (slant >= 0 && (slant > FC_SLANT_ROMAN) != (slantfound > FC_SLANT_ROMAN))
        notes.push_back(std::string("no ") + slantname(slant) + " face: " + slantname(slantfound) + " instead");
    if (weight >= 0 && found->embolden)
        notes.push_back("no " + weightname(weight) + ": emboldened as fontconfig says");
    else if (weight >= 0 && !sameweight(weight, weightfound, strings(match, FC_STYLE)))
        notes.push_back("no " + weightname(weight) + " face: " + weightname(weightfound) + " instead");
    const int width = integer(asked, FC_WIDTH, -1), widthfound = integer(match, FC_WIDTH, FC_WIDTH_NORMAL);
    if (width >= 0 && ((width < FC_WIDTH_NORMAL) != (widthfound < FC_WIDTH_NORMAL) ||
                       (width > FC_WIDTH_NORMAL) != (widthfound > FC_WIDTH_NORMAL)))
        notes.push_back("no " + widthname(width) + " face: " + widthname(widthfound) + " instead");
    const std::vector<std::string> styles = strings(asked, FC_STYLE), stylesfound = strings(match, FC_STYLE);
    for (const std::string& want : styles)
        if (notes.empty() && std::none_of(stylesfound.begin(), stylesfound.end(),
                                          [&](const std::string& f) { return lower(f) == lower(want); }))
            notes.push_back("no style \"" + want + "\"");
    for (const std::string& n : notes) found->note += (found->note.empty() ? "" : "; ") + n;
}

// The words of a fontconfig name that stand alone after its family
// (":bold", ":hairline"), not "name=value", with fontconfig's escapes ("\:")
// undone.
std::vector<std::string> barewords(const std::string& font) {
    std::vector<std::string> elements{""};
    for (size_t n = 0; n < font.size(); n++) {
        if (font[n] == '\\' && n + 1 < font.size()) elements.back() += font[++n];
        else if (font[n] == ':') elements.emplace_back();
        else elements.back() += font[n];
    }
    std::vector<std::string> words;
    for (size_t n = 1; n < elements.size(); n++)
        if (!elements[n].empty() && elements[n].find('=') == std::string::npos) words.push_back(elements[n]);
    return words;
}

// The least number of letters put in, taken out or changed that make one
// word the other.
size_t editsbetween(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The style names of a family's faces, each face's first name (the others
// are translations) and, in `every`, all of them.
std::vector<std::string> stylesof(const std::string& family, std::vector<std::string>* every) {
    pattern p(FcPatternCreate());
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_STYLE, nullptr);
    FcFontSet* list = FcFontList(nullptr, p.get(), objects);
    FcObjectSetDestroy(objects);
    std::vector<std::string> first;
    for (int n = 0; list && n < list->nfont; n++) {
        const std::vector<std::string> names = strings(list->fonts[n], FC_STYLE);
        if (!names.empty()) first.push_back(names[0]);
        every->insert(every->end(), names.begin(), names.end());
    }
    if (list) FcFontSetDestroy(list);
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    return first;
}

// A word fontconfig does not know as a style ("Lato:hairline", a typo such
// as "blackk") it leaves out without a word. Each is taken as the style of
// the family's faces that it names, or that it names but for one letter
// (the family being the one the name finds), its italic where the name
// asks for one too, which is said in `*said`; a word like none of them is
// refused. `*known` gets the words fontconfig knows.
bool takewords(const std::string& font, FcPattern* asked, FcPattern* plain, std::string* said, std::string* error,
               std::vector<std::string>* known) {
    std::vector<std::string> unknown;
    for (const std::string& w : barewords(font))
        (FcNameGetConstant(reinterpret_cast<const FcChar8*>(w.c_str())) ? known : &unknown)->push_back(w);
    if (unknown.empty()) return true;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(asked, FC_SLANT, 0, &slant);
    pattern trial(FcPatternDuplicate(asked));
    FcConfigSubstitute(nullptr, trial.get(), FcMatchPattern);
    FcDefaultSubstitute(trial.get());
    FcResult result = FcResultNoMatch;
    const pattern match(FcFontMatch(nullptr, trial.get(), &result));
    const std::vector<std::string> families = match ? strings(match.get(), FC_FAMILY) : std::vector<std::string>{};
    if (families.empty()) return true;  // said when the name is looked up
    std::vector<std::string> every;
    const std::vector<std::string> styles = stylesof(families[0], &every);
    for (const std::string& word : unknown) {
        std::string taken;
        size_t least = word.size() >= 4 ? 2 : 1;  // within one letter, for words of four letters or more
        for (const std::string& style : every)
            if (const size_t d = editsbetween(bare(word), bare(style)); d < least) least = d, taken = style;
        if (taken.empty()) {
            std::string named;
            for (const std::string& style : styles) named += (named.empty() ? "" : ", ") + style;
            *error = "\"" + font + "\": fontconfig knows no style \"" + word + "\", and " + families[0] +
                     " has none like it (its styles: " + named + ")";
            return false;
        }
        for (const std::string& style : every)
            if (slant > FC_SLANT_ROMAN && (bare(style) == bare(taken) + "italic" || bare(style) == bare(taken) + "oblique"))
                taken = style;
        for (FcPattern* p : {asked, plain}) FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>(taken.c_str()));
        *said += std::string(said->empty() ? "" : "; ") + "fontconfig knows no style \"" + word + "\": taken as " + taken;
    }
    return true;
}

// The best match for the name, with fontconfig started.
bool lookup(const std::string& font, fontfile* found, std::string* error) {
    pattern asked(FcNameParse(reinterpret_cast<const FcChar8*>(font.c_str())));
    if (!asked) {
        *error = "\"" + font + "\" is no font name fontconfig understands";
        return false;
    }
    std::vector<std::string> askedfamilies = strings(asked.get(), FC_FAMILY);
    askedfamilies.erase(std::remove(askedfamilies.begin(), askedfamilies.end(), ""), askedfamilies.end());
    if (askedfamilies.empty()) {
        *error = "\"" + font + "\" names no font family: give a family (\"DejaVu Sans:bold\") or a font file";
        return false;
    }
    const pattern plain(FcPatternDuplicate(asked.get()));
    std::string said;
    std::vector<std::string> known;
    if (!takewords(font, asked.get(), plain.get(), &said, error, &known)) return false;
    FcConfigSubstitute(nullptr, asked.get(), FcMatchPattern);
    FcDefaultSubstitute(asked.get());
    FcResult result = FcResultNoMatch;
    pattern match(FcFontMatch(nullptr, asked.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        *error = "no installed font answers to \"" + font + "\"";
        return false;
    }
    const std::vector<std::string> families = strings(match.get(), FC_FAMILY);
    const std::vector<std::string> styles = strings(match.get(), FC_STYLE);
    *found = fontfile{};
    found->path = reinterpret_cast<const char*>(file);
    found->index = integer(match.get(), FC_INDEX, 0);
    found->family = families.empty() ? "" : families[0];
    found->style = styles.empty() ? "" : styles[0];
    takestyle(plain.get(), match.get(), found);
    // A word fontconfig knows may name another face of the family than the
    // one it stands for ("heavy" is black to fontconfig, Lato Heavy extra bold).
    std::vector<std::string> every;
    for (const std::string& word : known) {
        if (every.empty()) stylesof(found->family, &every);
        const auto named = std::find_if(every.begin(), every.end(), [&](const std::string& s) { return bare(s) == bare(word); });
        if (named != every.end() && std::none_of(styles.begin(), styles.end(), [&](const std::string& s) {
                return bare(s).find(bare(word)) != std::string::npos;
            }))
            said += std::string(said.empty() ? "" : "; ") + "fontconfig takes \"" + word + "\" for " + found->style +
                    ", not for the face named so (\"" + found->family + ":style=" + *named + "\")";
    }
    if (!said.empty()) found->note = said + (found->note.empty() ? "" : "; " + found->note);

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

bool findfont(const std::string& font, long face, fontfile* found, std::string* error) {
    std::string path;
    long suffix;
    if (pathlike(font) || facesuffix(font, &path, &suffix)) return fontpath(font, face, found, error);
    if (face >= 0) {
        *error = "--face picks a face of a font file, and \"" + font + "\" is a fontconfig name";
        return false;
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
