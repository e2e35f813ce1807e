// velmora-letters: writes a letter shape file from an installed typeface.
//
//   velmora-letters [options] FONT > letters.dat
//
// Exit status 0 when the file is written (or --list, --help answered), 1 when
// the font cannot give the letters or the file cannot be written, 2 for a
// wrong command line. Nothing is written on any failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/letters/face.h"
#include "tools/letters/flatten.h"
#include "tools/letters/fontlookup.h"
#include "tools/letters/letter.h"
#include "tools/letters/letterfile.h"

using namespace letters;

namespace {

const char* usage =
    "usage: velmora-letters [options] FONT > letters.dat\n"
    "Writes the capitals A to Z of a typeface as a letter shape file for velmora:\n"
    "each letter one outline of at most N points, holes joined by thin cuts.\n"
    "FONT is a fontconfig name (\"DejaVu Sans:bold\", \"Serif\") or a font file.\n"
    "\n"
    "  -o FILE      write FILE (whole, or not at all) instead of standard output\n"
    "  --points N   points a letter, 3 to 20 (20)\n"
    "  --fill FONT  take the capitals FONT lacks from this font\n"
    "  --list       show which font file, family and style FONT stands for\n"
    "  --report     show each letter's intersection over union with the glyph\n"
    "               as FreeType renders it, and their mean and worst, on stderr\n"
    "  --help       show this\n";

struct options {
    std::string font, fill, output;
    int points = 20;
    bool list = false, report = false, help = false;
};

// Messages carry names from the command line and from font files: bytes
// other than printable ASCII are shown as \xNN, never sent to the terminal.
std::string shown(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        char hex[5];
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

int wrong(const std::string& why) {
    std::fprintf(stderr, "velmora-letters: %s\n(velmora-letters --help tells the options)\n", shown(why).c_str());
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "velmora-letters: %s\n", shown(why).c_str());
    return 1;
}

// A whole number in 3..20, written as such.
bool pointcount(const char* text, int* points) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || n < 3 || n > 20) return false;
    *points = static_cast<int>(n);
    return true;
}

// Parses the command line; "" when it is right, else what is wrong.
std::string parse(int argc, char** argv, options* o) {
    for (int n = 1; n < argc; n++) {
        const std::string a = argv[n];
        const bool more = n + 1 < argc;
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--list") {
            o->list = true;
        } else if (a == "--report") {
            o->report = true;
        } else if (a == "-o" || a == "--output") {
            if (!more) return a + " needs a file name";
            o->output = argv[++n];
            if (o->output.empty()) return a + " needs a file name";
        } else if (a == "--points") {
            if (!more) return "--points needs a number, 3 to 20";
            if (!pointcount(argv[++n], &o->points))
                return std::string("--points takes a whole number from 3 to 20, not \"") + argv[n] + "\"";
        } else if (a == "--fill") {
            if (!more) return "--fill needs a font";
            o->fill = argv[++n];
        } else if (a.size() > 1 && a[0] == '-') {
            return "no option " + a;
        } else if (o->font.empty()) {
            o->font = a;
        } else {
            return "one font only (\"" + o->font + "\", then \"" + a + "\")";
        }
    }
    if (o->font.empty() && !o->help) return "no FONT given";
    return "";
}

std::string describe(const fontfile& f) {
    if (f.family.empty()) return f.path;
    return f.family + " " + f.style + " (" + f.path + ")";
}

// Finds and opens FONT, with a clear message for every way that fails.
bool open(const std::string& name, fontfile* file, fontface* face, std::string* error) {
    if (!findfont(name, file, error)) return false;
    if (!openface(*file, face, error)) return false;
    if (file->family.empty() && face->face->family_name) {
        file->family = face->face->family_name;
        file->style = face->face->style_name ? face->face->style_name : "";
    }
    return true;
}

// "the capital Q", "the capitals N O X Z".
std::string spelled(const std::string& letters) {
    std::string out = letters.size() == 1 ? "the capital" : "the capitals";
    for (char c : letters) out += " " + std::string(1, c);
    return out;
}

}  // namespace

// Everything main does, apart from what it does with an exception.
int letterfile(int argc, char** argv) {
    options o;
    const std::string wrongline = parse(argc, argv, &o);
    if (o.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!wrongline.empty()) return wrong(wrongline);

    fontfile file, fillfile;
    fontface face, fillface;
    std::string error;
    if (!open(o.font, &file, &face, &error)) return fail(error);
    if (o.list) {
        std::printf("file: %s\nface: %d\nfamily: %s\nstyle: %s\n", shown(file.path).c_str(), file.index,
                    shown(file.family).c_str(), shown(file.style).c_str());
        return 0;
    }

    const std::string missing = missingcapitals(face.face);
    if (missing.size() == 26)
        return fail(describe(file) + " has no outlines for the capitals A to Z");
    const fontface* from[26];
    for (int n = 0; n < 26; n++) from[n] = &face;
    if (!missing.empty()) {
        if (o.fill.empty())
            return fail(describe(file) + " lacks " + spelled(missing) +
                        "; nothing written (--fill FONT takes them from another font)");
        if (!open(o.fill, &fillfile, &fillface, &error)) return fail("--fill: " + error);
        const std::string lacking = missingcapitals(fillface.face);
        for (char c : missing) {
            if (lacking.find(c) != std::string::npos)
                return fail(describe(file) + " lacks " + spelled(missing) + ", and " +
                            describe(fillfile) + " has no " + std::string(1, c) + " either");
            from[c - 'A'] = &fillface;
        }
    }

    const double scale = facescale(face.face);
    const double fillscale = missing.empty() ? 0 : facescale(fillface.face);
    std::vector<contour> outlines;
    double sum = 0, worst = 1, plainsum = 0, plainworst = 1;
    for (int n = 0; n < 26; n++) {
        const unsigned code = 'A' + n;
        const madeletter made =
            makeletter(*from[n], code, from[n] == &face ? scale : fillscale, o.points, effort{});
        if (made.outline.empty())
            return fail(describe(from[n] == &face ? file : fillfile) + ": the outline of " +
                        std::string(1, static_cast<char>(code)) + " encloses nothing");
        outlines.push_back(made.outline);
        sum += made.iou, plainsum += made.leastareaiou;
        worst = std::min(worst, made.iou), plainworst = std::min(plainworst, made.leastareaiou);
        if (o.report)
            std::fprintf(stderr, "%c  %2zu points  %d of %d contours  IoU %.4f  (least-area removal %.4f)%s%s\n",
                         code, made.outline.size(), made.kept, made.contours, made.iou, made.leastareaiou,
                         made.traced ? "  traced: its contours overlap" : "", from[n] == &face ? "" : "  from --fill");
    }
    if (o.report)
        std::fprintf(stderr, "mean IoU %.4f  worst %.4f  (least-area removal: mean %.4f  worst %.4f)\n", sum / 26,
                     worst, plainsum / 26, plainworst);

    std::string title = "velmora letter shapes made by velmora-letters from " + describe(file);
    if (!missing.empty()) title += ", " + missing + " from " + describe(fillfile);
    const std::string bytes = letters::letterfile(outlines, title + ", " + std::to_string(o.points) + " points a letter");
    if (o.output.empty() || o.output == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            return fail("cannot write the letters to standard output");
        return 0;
    }
    if (!writeoutput(o.output, bytes, &error)) return fail(error);
    return 0;
}

int main(int argc, char** argv) {
    try {
        return letterfile(argc, argv);
    } catch (const std::exception& e) {  // FreeType failing to render, or no memory: nothing written
        return fail(e.what());
    }
}
