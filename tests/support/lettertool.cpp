/*
 * Gives tests of the letters program a fixed set of fonts, whatever else the machine has
 * installed. Faces are looked up through a private fontconfig configuration over the system
 * folders, then linked into a scratch folder whose own fonts.conf is the one the program is run
 * with. Both configurations are built on first use and shared by later calls in the same process.
 * The remaining helpers name crafted font files, write a small bitmap font and list a folder's
 * contents.
 */
#include "tests/support/lettertool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace velmora::testing {

// Each of these must be installed: testfontconfig throws when one is not found. The format is part
// of the lookup, so the same family and style in another format does not count.
const std::vector<wantedface> testfaces = {
    {"DejaVu Sans", "Book", "TrueType"},  {"DejaVu Sans", "Bold", "TrueType"},
    {"DejaVu Serif", "Book", "TrueType"}, {"DejaVu Serif", "Bold", "TrueType"},
    {"URW Gothic", "Book", "CFF"},        {"Standard Symbols PS", "Regular", "CFF"},
    {"D050000L", "Regular", "CFF"},
};

// Optional, unlike testfaces: a family that is not installed adds no files and raises no error.
const std::vector<const char*> testfamilies = {"Lato", "Roboto"};

namespace {

// The first rule appends sans-serif to a request that names neither generic family, so an unknown
// name still ends at DejaVu Sans. The other two imitate styles a family lacks. An upright face
// asked to slant is sheared by 0.2, so a point 10 units up moves 2 to the right. A face of medium
// weight or lighter, asked for bold or heavier, is emboldened and then reported as bold.
const char* fontconfigrules = R"(
  <match target="pattern">
    <test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>serif</string></test>
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign"><times><name>matrix</name>
      <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix></times></edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
)";

// The system's font folders (Debian's, TeX's among them), read by a
// configuration of the tests' own (its cache in a scratch folder), loaded
// once a test program.
FcConfig* systemfonts() {
    // The static is initialised once. If the setup throws, it stays uninitialised and the next
    // call tries again. The configuration is not made fontconfig's current one, so lookups must
    // pass it explicitly.
    static FcConfig* const config = [] {
        const std::string folder = scratchfolder();
        writefile(folder + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>/usr/share/fonts</dir>\n"
                                          "  <dir>/usr/share/texmf/fonts/opentype</dir>\n"
                                          "  <cachedir>" + folder + "/cache</cachedir>\n</fontconfig>\n");
        FcConfig* c = FcConfigCreate();
        if (!c || !FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>((folder + "/fonts.conf").c_str()), FcTrue) ||
            !FcConfigBuildFonts(c))
            throw std::runtime_error("fontconfig cannot read the system's font folders");
        return c;
    }();
    return config;
}

}  // namespace

// Works in two passes: it lists the first style name of every face in the family, then resolves
// each distinct name through systemfont. So a style shared by several files gives one face, picked
// by the same preference as a direct lookup.
std::vector<systemface> systemfamily(const std::string& family) {
    FcPattern* wanted = FcPatternCreate();
    FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_STYLE, nullptr);
    FcFontSet* list = FcFontList(systemfonts(), wanted, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(wanted);
    std::vector<std::string> styles;
    for (int n = 0; list && n < list->nfont; n++) {
        FcChar8* style = nullptr;
        // The style belongs to the listed pattern, so it is copied before the set is destroyed.
        if (FcPatternGetString(list->fonts[n], FC_STYLE, 0, &style) == FcResultMatch)
            styles.push_back(reinterpret_cast<const char*>(style));
    }
    if (list) FcFontSetDestroy(list);
    std::sort(styles.begin(), styles.end());
    // unique drops only neighbouring duplicates, hence the sort before it.
    styles.erase(std::unique(styles.begin(), styles.end()), styles.end());
    std::vector<systemface> faces;
    for (const std::string& style : styles)
        if (const systemface f = systemfont(family, style); f.found) faces.push_back(f);
    return faces;
}

// Face 2 of a.ttc becomes "a.ttc:2"; face 0 is the bare path.
std::string systemface::name() const { return index == 0 ? path : path + ":" + std::to_string(index); }

// An empty format accepts any. When nothing answers, the result is a default systemface, so
// callers must test found before using the path.
systemface systemfont(const std::string& family, const std::string& style, const std::string& format) {
    FcPattern* wanted = FcPatternCreate();
    FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(wanted, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
    if (!format.empty()) FcPatternAddString(wanted, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>(format.c_str()));
    // Listed patterns carry only the properties named here, so whatever the loop below reads has
    // to be in this set.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_VARIABLE, FC_STYLE, nullptr);
    FcFontSet* list = FcFontList(systemfonts(), wanted, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(wanted);
    // Of the faces that answer, one whose own style is the one asked before
    // one that answers to it as well (Roboto Black is "Black" and
    // "Regular"), a face (or named instance) before a whole variable font,
    // then by file and index, so the choice stays the same.
    std::vector<std::tuple<bool, bool, std::string, int>> faces;
    for (int n = 0; list && n < list->nfont; n++) {
        FcChar8 *file = nullptr, *first = nullptr;
        int index = 0;
        FcBool variable = FcFalse;
        if (FcPatternGetString(list->fonts[n], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(list->fonts[n], FC_INDEX, 0, &index);
        FcPatternGetBool(list->fonts[n], FC_VARIABLE, 0, &variable);
        const bool own = FcPatternGetString(list->fonts[n], FC_STYLE, 0, &first) == FcResultMatch &&
                         FcStrCmpIgnoreCase(first, reinterpret_cast<const FcChar8*>(style.c_str())) == 0;
        // Tuples compare left to right and false sorts before true, so both flags are phrased with
        // the preferred case as false. A variable font whose own style matches, (false, true),
        // therefore beats a static face that merely answers to the style, (true, false).
        faces.emplace_back(!own, variable == FcTrue, reinterpret_cast<const char*>(file), index);
    }
    if (list) FcFontSetDestroy(list);
    if (faces.empty()) return {};
    const auto& [other, variable, path, index] = *std::min_element(faces.begin(), faces.end());
    return {true, path, index};
}

// Returns an environment entry, NAME=value, rather than a bare path. The configuration's only font
// folder is the one filled with links here, so the program finds just the chosen files.
std::string testfontconfig() {
    static const std::string setting = [] {
        const std::string folder = scratchfolder();
        const std::string fonts = folder + "/fonts";
        std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts + "</dir>\n  <cachedir>" +
                           folder + "/cache</cachedir>\n" + fontconfigrules + "</fontconfig>\n";
        writefile(folder + "/fonts.conf", conf);
        if (mkdir(fonts.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + fonts);
        // The crafted faces first: the variable font, and the thin face whose
        // weight class is 250 (tests/fonts/make-test-fonts.py).
        std::vector<std::string> files{variablefont(),
                                       std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/weight-250-thin.ttf"};
        for (const wantedface& w : testfaces) {
            const systemface f = systemfont(w.family, w.style, w.format);
            if (!f.found)
                throw std::runtime_error(std::string("no installed face ") + w.family + " " + w.style +
                                         " (scripts/install-deps.sh test installs it)");
            files.push_back(f.path);
        }
        // Whole families, where installed (the tests that need them say so).
        for (const char* family : testfamilies)
            for (const systemface& f : systemfamily(family)) files.push_back(f.path);
        // The two crafted faces keep their place at the front; the rest are sorted so that unique
        // can drop repeats. Repeats do occur, since several styles may live in one variable font
        // or collection, and linking the same file twice would fail because the name is taken.
        std::sort(files.begin() + 2, files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (const std::string& path : files) {
            // The part taken from the last slash keeps that slash, so /usr/share/fonts/x/A.ttf is
            // linked as fonts/A.ttf. Two different files with the same base name would collide and
            // throw.
            const std::string link = fonts + path.substr(path.rfind('/'));
            if (symlink(path.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + link);
        }
        return "FONTCONFIG_FILE=" + folder + "/fonts.conf";
    }();
    return setting;
}

// The first call also builds the font folder, so a missing required face surfaces here as an
// exception, before the program starts.
runresult runletters(const std::vector<std::string>& args, const std::string& cwd) {
    runoptions o;
    o.env = {testfontconfig()};
    o.program = VELMORA_LETTERS_BIN;
    o.args = args;
    o.cwd = cwd;
    o.closedinput = true;
    o.timeoutseconds = 300;
    return run(o);
}

// The set is already sorted and free of duplicates, so the vector can be compared directly with an
// expected list.
std::vector<std::string> folderentries(const std::string& folder) {
    const std::set<std::string> names = filesin(folder);
    return {names.begin(), names.end()};
}

std::string partialfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/partial-capitals.ttf"; }

std::string flatcapitalfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/flat-capital.ttf"; }

std::string overlappingfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/overlapping-contours.ttf"; }

std::string twofacesfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/two-faces.ttc"; }

std::string symbolmapfont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/symbol-map.ttf"; }

std::string variablefont() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/variable-bars.ttf"; }

// Writes a BDF font in which each capital is the same hollow 8 by 8 square: FF fills the top and
// bottom rows, and 81 sets just the outer two pixels of the six between. The counts declared in
// the header, 2 properties and 26 characters, must agree with what follows them.
std::string writebitmapfont(const std::string& folder) {
    std::string bdf =
        "STARTFONT 2.1\n"
        "FONT -velmora-blocks-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
        "SIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 0\n"
        "STARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
        "CHARS 26\n";
    for (char c = 'A'; c <= 'Z'; c++) {
        // ENCODING takes the decimal character code, so A is written as 65. The advance of 8
        // pixels at size 8 is one em, which SWIDTH states as 1000.
        bdf += std::string("STARTCHAR ") + c + "\nENCODING " + std::to_string(static_cast<int>(c)) +
               "\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n";
        for (int row = 0; row < 8; row++) bdf += row == 0 || row == 7 ? "FF\n" : "81\n";
        bdf += "ENDCHAR\n";
    }
    bdf += "ENDFONT\n";
    const std::string path = folder + "/blocks.bdf";
    writefile(path, bdf);
    return path;
}

}  // namespace velmora::testing
