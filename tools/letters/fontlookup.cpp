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
#include <memory>
#include <vector>

namespace letters {

namespace {

// Every pattern made in lookup is held through this deleter, so each early return frees it. The
// strings and matrices read out of a pattern still belong to it and must be copied before it goes.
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
    // The whole name is compared, whatever its case: "Sans" is generic, "DejaVu Sans" is not.
    const std::string f = lower(family);
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return f == n; });
}

// A style word as compared: lower case, without spaces and hyphens ("Extra
// Light", "extra-light", "ExtraLight").
std::string squeezed(const std::string& word) {
    std::string out;
    // The characters are taken as unsigned char because std::tolower is undefined for negative
    // values, which the bytes of a UTF-8 name can be where char is signed.
    for (const unsigned char c : word)
        if (c != ' ' && c != '-') out += static_cast<char>(std::tolower(c));
    return out;
}

std::vector<std::string> strings(FcPattern* p, const char* object) {
    std::vector<std::string> values;
    FcChar8* value = nullptr;
    // Counts up until fontconfig has no further value under that index, so a property that is
    // absent gives an empty list. Each value is copied and outlives the pattern.
    for (int n = 0; FcPatternGetString(p, object, n, &value) == FcResultMatch; n++)
        values.push_back(reinterpret_cast<const char*>(value));
    return values;
}

bool exists(const std::string& path) {
    struct stat st;
    // True for a folder as well; fontpath makes the check for a plain file itself.
    return stat(path.c_str(), &st) == 0;
}

bool pathlike(const std::string& font) {
    static const char* extensions[] = {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pfa", ".t1", ".cff", ".woff",
                                       ".woff2", ".afm", ".dfont", ".bdf", ".pcf", ".pcf.gz", ".pfr", ".fon", ".fnt"};
    const std::string name = lower(font);
    return font.find('/') != std::string::npos ||
           std::any_of(std::begin(extensions), std::end(extensions), [&](const std::string& e) {
               // The name must be longer than the extension, so ".ttf" by itself is no path by
               // this test, while "Arial.TTF" is, having been lowered first.
               return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
           });
}

// "FILE:N" where FILE is there and N a face number: FILE and N.
bool facesuffix(const std::string& font, std::string* path, long* face) {
    const size_t colon = font.rfind(':');
    // At most 11 characters from the colon on, that is the colon and ten digits, which bounds the
    // number std::stol is given below. In "a.ttc:2" the colon is at 5 of 7 characters, leaving 2.
    if (colon == std::string::npos || colon + 1 == font.size() || font.size() - colon > 11) return false;
    if (!std::all_of(font.begin() + static_cast<long>(colon) + 1, font.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    // The outputs are written only past this last test, so on failure the caller's path and face
    // keep the values they had; fontpath counts on that.
    if (!pathlike(font.substr(0, colon)) || !exists(font.substr(0, colon))) return false;
    *path = font.substr(0, colon);
    *face = std::stol(font.substr(colon + 1));
    return true;
}

bool fontpath(const std::string& font, long face, fontfile* found, std::string* error) {
    std::string path = font;
    long suffix = -1;
    // A file really named "a.ttc:2" is taken as it stands before the suffix is considered.
    // Otherwise facesuffix also fills path and suffix here, even when no face was asked. With
    // "a.ttc:2", a face of 1 is refused, while 2 or -1 goes on with face 2.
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
    // stat succeeds on folders and devices too, so they are turned away here.
    if (!S_ISREG(st.st_mode)) {
        *error = font + " is not a font file (nor any plain file)";
        return false;
    }
    *found = fontfile{};
    found->path = path;
    // The suffix wins where there is one; otherwise -1, for no face asked, becomes 0, the first
    // face.
    found->index = suffix >= 0 ? suffix : std::max(face, 0L);
    return true;
}

int integer(FcPattern* p, const char* object, int otherwise) {
    int value = otherwise;
    // The result needs no check: value is written only on a match, and else still holds the
    // fallback.
    FcPatternGetInteger(p, object, 0, &value);
    return value;
}

std::string weightname(int weight) {
    // Only exact weights have a name; 45 gives "weight 45". takestyle also compares these words
    // with the face's style names, so rewording one changes which faces pass as the weight asked.
    static const std::pair<int, const char*> names[] = {
        {FC_WEIGHT_THIN, "thin"},     {FC_WEIGHT_EXTRALIGHT, "extra light"}, {FC_WEIGHT_LIGHT, "light"},
        {FC_WEIGHT_BOOK, "book"},     {FC_WEIGHT_REGULAR, "regular"},        {FC_WEIGHT_MEDIUM, "medium"},
        {FC_WEIGHT_DEMIBOLD, "semibold"}, {FC_WEIGHT_BOLD, "bold"},          {FC_WEIGHT_EXTRABOLD, "extra bold"},
        {FC_WEIGHT_BLACK, "black"},   {FC_WEIGHT_EXTRABLACK, "extra black"}};
    for (const auto& [w, name] : names)
        if (w == weight) return name;
    return "weight " + std::to_string(weight);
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
    // Only the off-diagonal terms tell a slant; a matrix that merely scales leaves both at 0.
    const bool slanted = found->xy != 0 || found->yx != 0;

    std::vector<std::string> notes;
    // -1 marks a property the user did not ask for, and the tests below then add no note about it.
    const int slant = integer(asked, FC_SLANT, -1), weight = integer(asked, FC_WEIGHT, -1);
    const int slantfound = integer(match, FC_SLANT, FC_SLANT_ROMAN), weightfound = integer(match, FC_WEIGHT, FC_WEIGHT_REGULAR);
    if (slant > FC_SLANT_ROMAN && slanted)
        notes.push_back(std::string("no ") + slantname(slant) + ": slanted by fontconfig's matrix");
    else if (slant >= 0 && (slant > FC_SLANT_ROMAN) != (slantfound > FC_SLANT_ROMAN))
        notes.push_back(std::string("no ") + slantname(slant) + " face: " + slantname(slantfound) + " instead");
    // A face whose style is named for the weight asked is that weight,
    // whatever number fontconfig makes of its OS/2 weight class (Roboto
    // Thin's 250 is fontconfig's 45, between extra light and light).
    const std::vector<std::string> stylesfound = strings(match, FC_STYLE);
    // Asked for thin (0) and given Roboto Thin at 45, the difference exceeds the 20 allowed below,
    // but the style "Thin" matches and no note is made. The allowance itself lets semibold (180)
    // stand for bold (200), but not regular (80).
    const bool named = std::any_of(stylesfound.begin(), stylesfound.end(),
                                   [&](const std::string& f) { return squeezed(f) == squeezed(weightname(weight)); });
    if (weight >= 0 && found->embolden)
        notes.push_back("no " + weightname(weight) + ": emboldened as fontconfig says");
    else if (weight >= 0 && std::abs(weight - weightfound) > 20 && !named)
        notes.push_back("no " + weightname(weight) + " face: " + weightname(weightfound) + " instead");
    // Only the side of normal counts: a semi-condensed face answers a request for condensed
    // without a note.
    const int width = integer(asked, FC_WIDTH, -1), widthfound = integer(match, FC_WIDTH, FC_WIDTH_NORMAL);
    if (width >= 0 && ((width < FC_WIDTH_NORMAL) != (widthfound < FC_WIDTH_NORMAL) ||
                       (width > FC_WIDTH_NORMAL) != (widthfound > FC_WIDTH_NORMAL)))
        notes.push_back("no " + widthname(width) + " face: " + widthname(widthfound) + " instead");
    const std::vector<std::string> styles = strings(asked, FC_STYLE);
    // The style is mentioned only when nothing above explained the difference, and at most once,
    // since the first such note makes the list non-empty.
    for (const std::string& want : styles)
        if (notes.empty() && std::none_of(stylesfound.begin(), stylesfound.end(),
                                          [&](const std::string& f) { return lower(f) == lower(want); }))
            notes.push_back("no style \"" + want + "\"");
    for (const std::string& n : notes) found->note += (found->note.empty() ? "" : "; ") + n;
}

// The best match for the name, with fontconfig started.
bool lookup(const std::string& font, fontfile* found, std::string* error) {
    pattern asked(FcNameParse(reinterpret_cast<const FcChar8*>(font.c_str())));
    if (!asked) {
        *error = "\"" + font + "\" is no font name fontconfig understands";
        return false;
    }
    // Read before substitution, which adds the configuration's own families to the pattern; those
    // would otherwise count as asked for.
    std::vector<std::string> askedfamilies = strings(asked.get(), FC_FAMILY);
    askedfamilies.erase(std::remove(askedfamilies.begin(), askedfamilies.end(), ""), askedfamilies.end());
    if (askedfamilies.empty()) {
        *error = "\"" + font + "\" names no font family: give a family (\"DejaVu Sans:bold\") or a font file";
        return false;
    }
    // A copy from before the defaults are filled in, so that takestyle can tell a weight, slant or
    // width the user gave from one fontconfig supplied.
    const pattern plain(FcPatternDuplicate(asked.get()));
    // FcFontMatch expects both substitutions done first, the configuration's and then the
    // defaults.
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
    // file points into match, so the path is copied while match is alive.
    found->path = reinterpret_cast<const char*>(file);
    found->index = integer(match.get(), FC_INDEX, 0);
    found->family = families.empty() ? "" : families[0];
    found->style = styles.empty() ? "" : styles[0];
    // takestyle appends to the note and sets the matrix only if there is one, so it relies on the
    // fresh fontfile assigned above.
    takestyle(plain.get(), match.get(), found);

    // Each family listed must be generic or a name of the face found; a generic name beside it
    // does not excuse another. By now found is filled in, also when the name is refused, and the
    // message draws on it.
    for (const std::string& want : askedfamilies) {
        if (generic(want)) continue;
        // A face may carry several family names, and matching one of them is enough.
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
    // "a.ttc:2" does not end in an extension, so facesuffix has to recognise it, and does so only
    // if a.ttc exists; otherwise the text goes to fontconfig as a name. The path and suffix found
    // here are dropped, as fontpath works them out again.
    if (pathlike(font) || facesuffix(font, &path, &suffix)) return fontpath(font, face, found, error);
    if (face >= 0) {
        *error = "--face picks a face of a font file, and \"" + font + "\" is a fontconfig name";
        return false;
    }
    if (!FcInit()) {
        *error = "fontconfig does not start";
        return false;
    }
    // The answer is kept so that FcFini runs on success and refusal alike, and only after lookup
    // has returned and its patterns are destroyed. found holds copies, so it stays valid
    // afterwards.
    const bool answered = lookup(font, found, error);
    FcFini();  // gives back fontconfig's configuration and caches
    return answered;
}

}  // namespace letters
