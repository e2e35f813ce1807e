// velmora-letters: writes a letter shape file from an installed typeface.
//
//   velmora-letters [options] FONT -o letters.dat
//
// Exit status 0 when the file is written (or --list, --help answered), 1 when
// the font cannot give the letters or the file cannot be written, 2 for a
// wrong command line. Nothing is written on any failure.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "shapes/letters.h"
#include "shapes/sheet.h"
#include "tools/letters/face.h"
#include "tools/letters/flatten.h"
#include "tools/letters/fontlookup.h"
#include "tools/letters/letter.h"
#include "tools/letters/letterfile.h"
#include "tools/letters/output.h"

using namespace letters;

namespace {

// Printed on standard output for --help; a wrong command line gets only a pointer to it, from
// wrong(). The ranges and defaults told here are held separately in options and parse, so a change
// to one needs the other.
const char* usage =
    "usage: velmora-letters [options] FONT -o letters.dat\n"
    "Writes the capitals A to Z of a typeface as a letter shape file for velmora:\n"
    "each letter one outline of at most N points, holes joined by thin cuts\n"
    "(or at one point they share, where that keeps the shape better).\n"
    "FONT is a fontconfig name (\"DejaVu Sans:bold\", \"Serif\") or a font file\n"
    "(a name with a \"/\" or a font file's ending; FILE.ttc:N for a face of a collection).\n"
    "\n"
    "  -o FILE       write FILE instead of standard output (\"-\"); a plain file is\n"
    "                written whole or not at all, keeping its owner and permissions\n"
    "  --points N    points a letter, 3 to 20 (20)\n"
    "  --fill FONT   take the capitals FONT lacks, or all when they are not Latin, from this font\n"
    "  --face N      the face N of a font file that holds several (0)\n"
    "  --sheet FILE  draw the 26 letters as velmora draws them on a PNG sheet; the\n"
    "                letter file is then written only with -o\n"
    "  --list        show which font file, family and style FONT stands for\n"
    "  --report      show each letter's intersection over union with the glyph\n"
    "                as FreeType renders it, and their mean and worst, on stderr\n"
    "  --help        show this\n"
    "Options taking a value take it as the next argument or after \"=\"; \"--\" ends the options.\n";

// An empty string stands for an option not given, and parse relies on that to notice repeats. face
// starts at -1 because 0 is a face one can ask for.
struct options {
    std::string font, fill, output, sheet;
    int points = 20;
    long face = -1;
    bool list = false, report = false, help = false;
};

// Messages carry names from the command line and from font files: bytes
// other than printable ASCII are shown as \xNN, never sent to the terminal.
std::string shown(const std::string& text) {
    std::string out;
    // Taken as unsigned char, so that a byte above 127 fails the range test and prints as two hex
    // digits instead of a sign-extended number.
    for (const unsigned char c : text) {
        // Exactly the four characters of "\x1B" and the ending zero. A line end is escaped too, so
        // a name cannot break a message into two lines.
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

// Returns the exit status 2, so that a caller can report and leave in one statement. Only the
// reason goes through shown(); the line ends of the format stay real.
int wrong(const std::string& why) {
    std::fprintf(stderr, "velmora-letters: %s\n(velmora-letters --help tells the options)\n", shown(why).c_str());
    return 2;
}

// As wrong(), but with status 1: the command line was right and the work could not be done.
int fail(const std::string& why) {
    std::fprintf(stderr, "velmora-letters: %s\n", shown(why).c_str());
    return 1;
}

// A whole number in lo..hi, written as such.
bool wholenumber(const std::string& text, long lo, long hi, long* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number look out of range.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The test on `end` catches text without digits, and the one on *end catches a tail, as in
    // "20x". *value is left alone on failure.
    if (text.empty() || end == text.c_str() || *end != '\0' || errno != 0 || n < lo || n > hi) return false;
    *value = n;
    return true;
}

// Parses the command line; "" when it is right, else what is wrong.
std::string parse(int argc, char** argv, options* o) {
    // points has a real default, so its value cannot tell whether the option was given; these
    // flags do, for the "given twice" check.
    bool optionsend = false, pointsgiven = false, facegiven = false;
    for (int n = 1; n < argc; n++) {
        std::string a = argv[n];
        if (!optionsend && a == "--") {
            optionsend = true;
            continue;
        }
        // A lone "-" is taken as a font name, and after "--" so is a name that begins with a dash.
        if (optionsend || a.size() < 2 || a[0] != '-') {
            if (!o->font.empty()) return "one font only (\"" + o->font + "\", then \"" + a + "\")";
            o->font = a;
            continue;
        }
        // --name=value, or the value as the next argument.
        std::string value;
        bool inline_ = false;
        const size_t equals = a.find('=');
        // Only long options are split, at the first "=": "--fill=A=B" gives "--fill" and "A=B".
        // The value must be copied out before `a` is cut short, or it would be lost.
        if (a.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = a.substr(equals + 1), a = a.substr(0, equals), inline_ = true;
        }
        // Returns "" on success, else the complaint. It moves the loop's own n past a value taken
        // from the next argument. That value may begin with a dash, which is what lets "-o -" mean
        // standard output.
        auto takevalue = [&](const std::string& needs) -> std::string {
            if (inline_) return value.empty() ? a + " needs " + needs : "";
            if (n + 1 >= argc || argv[n + 1][0] == '\0') return a + " needs " + needs;
            value = argv[++n];
            return "";
        };
        // For the text options. "Already given" is read from *into not being empty, which works
        // because takevalue refuses empty values.
        auto once = [&](std::string* into, const std::string& needs) -> std::string {
            const std::string wrongvalue = takevalue(needs);
            if (!wrongvalue.empty()) return wrongvalue;
            if (!into->empty()) return a + " is given twice (\"" + *into + "\", then \"" + value + "\")";
            *into = value;
            return "";
        };
        std::string wrongvalue;
        // Checked ahead of the names below, since "--list=yes" has by now been cut to "--list" and
        // would match with its value ignored.
        if (inline_ && (a == "--help" || a == "--list" || a == "--report")) {
            return a + " takes no value";
        } else if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--list") {
            o->list = true;
        } else if (a == "--report") {
            o->report = true;
        } else if (a == "-o" || a == "--output") {
            wrongvalue = once(&o->output, "a file name");
        } else if (a == "--sheet") {
            wrongvalue = once(&o->sheet, "a file name");
        } else if (a == "--fill") {
            wrongvalue = once(&o->fill, "a font");
        } else if (a == "--points" || a == "--face") {
            const bool points = a == "--points";
            // A reference, so that setting `given` at the end marks the flag of whichever of the
            // two options this is.
            bool& given = points ? pointsgiven : facegiven;
            wrongvalue = takevalue(points ? "a number, 3 to 20" : "a face number");
            if (wrongvalue.empty() && given) wrongvalue = a + " is given twice";
            long number = 0;
            if (wrongvalue.empty() && !wholenumber(value, points ? 3 : 0, points ? 20 : 65535, &number))
                wrongvalue = points ? "--points takes a whole number from 3 to 20, not \"" + value + "\""
                                    : "--face takes a face number from 0, not \"" + value + "\"";
            // After a bad value this stores the 0 that number began with; the complaint is
            // returned just below, and letterfile then makes no letters.
            if (points) o->points = static_cast<int>(number);
            else o->face = number;
            given = true;
        } else {
            return "no option " + a;
        }
        // The first complaint ends the parsing, so a --help further along is not seen, while one
        // before it still is.
        if (!wrongvalue.empty()) return wrongvalue;
    }
    if (o->font.empty() && !o->help) return "no FONT given";
    if (o->sheet == "-" && (o->output.empty() || o->output == "-"))
        return "--sheet - is standard output: give the letters a file with -o";
    return "";
}

// Falls back to the path when neither the lookup nor the font file gave a family name.
std::string describe(const fontfile& f) {
    if (f.family.empty()) return f.path;
    return f.family + " " + f.style + " (" + f.path + ")";
}

// Finds and opens FONT, with a clear message for every way that fails, and
// checks that it gives letters: the Latin capitals, some of them at least.
bool open(const std::string& name, long faceindex, fontfile* file, fontface* face, std::string* error) {
    // On failure *error holds the message, and the caller puts its own words before it. Which
    // capitals the face has is asked afterwards, through lacking().
    if (!findfont(name, faceindex, file, error)) return false;
    if (!openface(*file, face, error)) return false;
    // Names already found are kept; the font file's own serve only when there are none. FreeType
    // may have a null style name, which must not be assigned to a string.
    if (file->family.empty() && face->face->family_name) {
        file->family = face->face->family_name;
        file->style = face->face->style_name ? face->face->style_name : "";
    }
    return true;
}

// "the capital Q", "the capitals N O X Z".
std::string spelled(const std::string& letters) {
    std::string out = letters.size() == 1 ? "the capital" : "the capitals";
    for (char c : letters) out += ' ', out += c;
    return out;
}

// What the face lacks of `missing`: " lacks the capital N" for a letter
// it has no outline for, and for one FreeType cannot load, that and why.
std::string lackwords(const fontface& face, const std::string& missing) {
    std::string absent, refused;
    for (char c : missing) {
        const std::string why = refusal(face.face, static_cast<unsigned char>(c));
        if (why.empty()) absent += c;
        else refused += std::string(refused.empty() ? "" : "; ") + "FreeType cannot load its capital " + c + ": " + why;
    }
    // The result is made to follow describe() directly. With N absent and Q refused it reads "
    // lacks the capital N; FreeType cannot load its capital Q: ..."; with Q alone it begins with
    // ": ".
    const std::string lacks = absent.empty() ? "" : " lacks " + spelled(absent);
    return refused.empty() ? lacks : lacks + (lacks.empty() ? ": " : "; ") + refused;
}

// Whether FreeType cannot load any of the capitals.
bool anyrefused(const fontface& face, const std::string& missing) {
    return std::any_of(missing.begin(), missing.end(),
                       [&](char c) { return !refusal(face.face, static_cast<unsigned char>(c)).empty(); });
}

// lacking() returns this whole string for a face that is not Latin, so a size of 26 means that the
// face gives no letter at all, for either reason.
const std::string everycapital = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The capitals the face cannot give: all when they are not the Latin ones
// (`why` then says so), else those it has no outline for.
std::string lacking(const fontface& face, std::string* why) {
    *why = notlatin(face.face);
    // A face that is not Latin may well have outlines at A to Z, so missingcapitals is not asked
    // about it.
    return why->empty() ? missingcapitals(face.face) : everycapital;
}

// For what does not stop the run. It goes to stderr because standard output may be carrying the
// letter file.
void note(const std::string& what) { std::fprintf(stderr, "velmora-letters: %s\n", shown(what).c_str()); }

// The style asked for is not the style found.
void notestyle(const fontfile& file) {
    if (!file.note.empty()) note(file.family + " " + file.style + " (" + file.path + "): " + file.note);
}

// Draws from the letter file's own text, read back, so the sheet shows the coordinates as rounded
// there. Throws when it cannot, which main turns into status 1.
std::vector<uint8_t> sheetof(const std::string& letterbytes) {
    // The stream reads straight from the string's buffer, so the string must outlive it. The cast
    // only meets fmemopen's signature: mode "r" does not write.
    std::FILE* stream = fmemopen(const_cast<char*>(letterbytes.data()), letterbytes.size(), "r");
    if (!stream) throw std::runtime_error("no memory for the sheet");
    velmora::textfile input{stream, false};
    velmora::letter* first = velmora::loadletters(&input);
    // Closed before the result is looked at, so that a failed load does not leave the stream open.
    std::fclose(stream);
    if (!first) throw std::runtime_error("the letters written cannot be read back for the sheet");
    const std::vector<uint8_t> png = velmora::alphabetsheet(first, 1.0f);
    // The list is the caller's to free: `next` is read before its node goes, and the points before
    // the node that holds them.
    while (first) {
        velmora::letter* next = first->next;
        std::free(first->points);
        std::free(first);
        first = next;
    }
    return png;
}

}  // namespace

// Everything main does, apart from what it does with an exception.
int letterfile(int argc, char** argv) {
    options o;
    const std::string wrongline = parse(argc, argv, &o);
    // Comes before the complaint is looked at, so --help is answered without a FONT too.
    if (o.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!wrongline.empty()) return wrong(wrongline);

    fontfile file, fillfile;
    fontface face, fillface;
    std::string error, why, fillwhy;
    if (!open(o.font, o.face, &file, &face, &error)) return fail(error);
    notestyle(file);
    // Answered before the capitals are looked for, so a font that could not give the letters can
    // still be identified.
    if (o.list) {
        // In FreeType's face index the low 16 bits number the face and the bits above them a named
        // instance: 0x20001 prints as face 1.
        std::printf("file: %s\nface: %ld\n", shown(file.path).c_str(), file.index & 0xFFFF);
        const std::string instance = instancename(face.face);
        if (!instance.empty()) std::printf("instance: %s\n", shown(instance).c_str());
        std::printf("family: %s\nstyle: %s\n", shown(file.family).c_str(), shown(file.style).c_str());
        return 0;
    }

    const std::string missing = lacking(face, &why);
    if (missing.size() == 26 && why.empty() && o.fill.empty())
        return fail(describe(file) + (anyrefused(face, missing) ? lackwords(face, missing) + "; nothing written"
                                                                : " has no outlines for the capitals A to Z"));
    // A --fill font must give letters as the font does, used or not.
    std::string fillmissing;
    if (!o.fill.empty()) {
        // The -1 is "no face given": --face applies to FONT alone.
        if (!open(o.fill, -1, &fillfile, &fillface, &error)) return fail("--fill: " + error);
        notestyle(fillfile);
        fillmissing = lacking(fillface, &fillwhy);
        if (!fillwhy.empty())
            return fail("--fill: the A to Z of " + describe(fillfile) + " are not the Latin capitals: " + fillwhy);
        if (fillmissing.size() == 26) return fail("--fill: " + describe(fillfile) + " has no outlines for the capitals A to Z");
    }
    // Which face gives each letter, A at 0. The pointers are to the two locals above, and
    // comparing them later tells whose letter it is.
    const fontface* from[26];
    for (int n = 0; n < 26; n++) from[n] = &face;
    if (!missing.empty()) {
        const std::string lacks = why.empty() ? lackwords(face, missing)
                                              : "'s A to Z are not the Latin capitals: " + why;
        if (o.fill.empty())
            return fail(describe(file) + lacks + "; nothing written (--fill FONT takes them from another font)");
        // Letters the fill font lacks matter only where FONT lacks them too. If FONT lacks Q and
        // the fill font Z, from[16] becomes the fill font and nothing fails.
        for (char c : missing) {
            if (fillmissing.find(c) != std::string::npos)
                return fail(describe(file) + lacks + ", and " + describe(fillfile) + " has no " + std::string(1, c) +
                            " either");
            from[c - 'A'] = &fillface;
        }
    }

    // Each face has its own scale, worked out only if a letter comes from it. The 0 is never used,
    // and without the second test a fillface that was never opened would be measured.
    const double scale = missing.size() == 26 ? 0 : facescale(face.face);
    const double fillscale = missing.empty() ? 0 : facescale(fillface.face);
    std::vector<contour> outlines;
    std::string leftout, weak;
    // The worst figures start at 1, the most an intersection over union can be, so the first
    // letter replaces them.
    double sum = 0, worst = 1, plainsum = 0, plainworst = 1;
    for (int n = 0; n < 26; n++) {
        const unsigned code = 'A' + n;
        const bool own = from[n] == &face;
        const std::string letter = std::string(1, static_cast<char>(code));
        const std::string whose = describe(own ? file : fillfile) + ", the capital " + letter;
        madeletter made;
        // Caught here so that the message can name the font and the letter; other exceptions, such
        // as running out of memory, go on to main.
        try {
            made = makeletter(*from[n], code, own ? scale : fillscale, o.points, effort{});
        } catch (const std::runtime_error& e) {  // FreeType failing to render it
            return fail(whose + ": " + e.what() + "; nothing written");
        }
        if (made.outline.empty()) return fail(whose + ": its outline encloses nothing");
        // The file names letters by their position, so none may be skipped: a letter that fails
        // ends the run instead.
        outlines.push_back(made.outline);
        sum += made.iou, plainsum += made.leastareaiou;
        worst = std::min(worst, made.iou), plainworst = std::min(plainworst, made.leastareaiou);
        if (made.kept < made.contours)
            leftout += std::string(leftout.empty() ? " " : ", ") + letter + " keeps " + std::to_string(made.kept) +
                       " of " + std::to_string(made.contours);
        char figure[16];
        std::snprintf(figure, sizeof figure, " %.3f", made.iou);
        // The test uses the unrounded figure, so 0.7996 is listed although it prints as 0.800.
        if (made.iou < 0.80) weak += (weak.empty() ? " " : ", ") + letter + figure;
        if (o.report)
            std::fprintf(stderr, "%c  %2zu points  %d of %d contours  IoU %.4f  (least-area removal %.4f)%s%s\n",
                         code, made.outline.size(), made.kept, made.contours, made.iou, made.leastareaiou,
                         made.traced ? "  traced: its contours overlap" : "", own ? "" : "  from --fill");
    }
    // Dividing by 26 is right because the loop ends early only by returning.
    if (o.report)
        std::fprintf(stderr, "mean IoU %.4f  worst %.4f  (least-area removal: mean %.4f  worst %.4f)\n", sum / 26,
                     worst, plainsum / 26, plainworst);
    const std::string budget = std::to_string(o.points) + " points a letter";
    if (!leftout.empty()) note("contours left out to stay within " + budget + ":" + leftout);
    if (!weak.empty()) note("warning: at " + budget + " these letters overlap their glyphs by less than 0.80:" + weak);

    // Three cases: all letters from FONT, some from the fill font (", NQ from ..." is added), or
    // all from the fill font, when FONT is not named.
    std::string title = "velmora letter shapes made by velmora-letters from " + describe(file);
    if (missing.size() == 26) title = "velmora letter shapes made by velmora-letters from " + describe(fillfile);
    else if (!missing.empty()) title += ", " + missing + " from " + describe(fillfile);
    const std::string bytes = letters::letterfile(outlines, title + ", " + std::to_string(o.points) + " points a letter");
    if (!o.sheet.empty()) {
        // Made before any output is opened, so a sheet that cannot be drawn leaves both files
        // untouched.
        const std::vector<uint8_t> png = sheetof(bytes);
        const std::string picture(png.begin(), png.end());
        if (o.sheet == "-") {
            // The flush is part of the test: fwrite may only fill the buffer, and a full disk
            // would show up later. parse has made sure that the letters go to a named file here.
            if (std::fwrite(picture.data(), 1, picture.size(), stdout) != picture.size() || std::fflush(stdout) != 0)
                return fail("cannot write the sheet to standard output");
        } else if (!writeoutput(o.sheet, picture, &error)) {
            return fail("--sheet: " + error);
        }
        // With a sheet and no -o, the letters are not sent to standard output.
        if (o.output.empty()) return 0;
    }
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
        // An exception that reaches here becomes a message and status 1 instead of ending the
        // program abnormally.
        return letterfile(argc, argv);
    } catch (const std::exception& e) {  // FreeType failing to render, or no memory: nothing written
        return fail(e.what());
    }
}
