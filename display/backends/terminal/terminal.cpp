// terminal.cpp: the back end that shows the screen in the terminal and reads
// keys from it.
//
// The console text shows as the terminal's own text lines (text.h) at
// the top; the picture takes the room below, centred (scale.h), in one of
// three forms:
//   symbols  character cells (cells.h), the only form every terminal has;
//   sixel    one sixel image a picture (sixel.h);
//   kitty    kitty's graphics protocol (kittyimage.h).
// The form is the one the terminal says it has when asked at start
// (query.h): kitty's graphics when it answers their query, sixel when 4
// is among its device attributes, else symbols. A terminal that answers
// nothing is judged by its environment: kitty for TERM=xterm-kitty or a
// KITTY_WINDOW_ID, sixel for mlterm and foot, else symbols. The Linux
// console (TERM=linux) is not asked: it has symbols only. Inside tmux or
// GNU screen (type.h) nothing goes out as an APC string: no kitty query,
// and no kitty picture even when forced; sixel is shown there only where
// tmux says every terminal it draws on shows it (tmux.h), as tmux's
// device attributes list sixel whatever those terminals can show. After a resize a sixel terminal
// is asked its largest sixel again.
// VELMORA_TERMINAL forces a form: symbols, sixel or kitty, or symbols of one
// set: blocks (half blocks), quadrants, sextants, braille or ascii. Symbols
// without a set are quadrants in a locale whose character set is UTF-8 (half
// blocks on the Linux console, whose font lacks quadrants), ASCII in any
// other (C and POSIX among them); sextants and braille are
// there when asked for, as fonts that have them are not the rule. Colours:
// 24-bit when COLORTERM says so, the xterm 256 for TERM=*-256color, else
// the 16 ANSI colours; runs of one colour erased only where the terminal
// has back-colour erase (type.h).
//
// Only what changed is sent: nothing when the screen and the terminal's size
// are as last drawn; in symbols only the changed cells and text lines; in a
// pixel form one picture. Everything is drawn again after a resize, a
// return from Ctrl-Z, or a picture that was cut. When more keys are waiting
// already (a held key over a slow link, a paste) nothing is drawn for a
// key: each still makes its pass, and only the newest picture is shown.
// Console text with more lines than the terminal has rows shows its last
// lines, so the prompt is always in view. The terminal itself, raw mode and
// signals: session.h. Keys: keys.h.
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/backends/terminal/cells.h"
#include "display/backends/terminal/forms.h"
#include "display/backends/terminal/kittyimage.h"
#include "display/backends/terminal/scale.h"
#include "display/backends/terminal/sixel.h"
#include "display/backends/terminal/keys.h"
#include "display/backends/terminal/query.h"
#include "display/backends/terminal/session.h"
#include "display/backends/terminal/text.h"
#include "display/backends/terminal/tmux.h"
#include "display/backends/terminal/type.h"

namespace velmora {

namespace {

using steadyclock = std::chrono::steady_clock;

// Where things go on the terminal, in cells.
struct layout {
    int cols, rows;
    int cellwidth, cellheight;  // pixels
    int textlines;              // the top lines the console text takes
    picturearea picture;        // width 0 when there is no room
    bool operator==(const layout&) const = default;
};

struct terminal {
    pictureform form = pictureform::symbols;
    symbolset symbols = symbolset::quadrants;
    colourmode colours = colourmode::xterm256;
    bool backcolourerase = true;  // erases fill with the background colour set
    terminalanswers answers;

    keydecoder decoder;
    unsigned long pendingbegun = 0;  // the decoder's count of sequences begun, when last seen
    steadyclock::time_point pendingsince;  // when the latest of them began
    steadyclock::time_point askedat;       // when the terminal was asked what it can show
    std::vector<int> keys;
    std::size_t nextkey = 0;
    bool ended = false;  // no more input: every further key is 'q'

    // What the terminal shows now.
    bool drawn = false;
    layout drawnlayout{};
    std::vector<std::string> drawnlines;
    std::vector<uint8_t> drawnpixels;  // the screen without its text cells
    cellpicture drawncells;
    int imageid = 0;  // kitty: the picture shown, 1 or 2
    bool kittycut = false;  // kitty: the last picture's chunks were cut short
};

terminal t;

bool named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

bool startswith(const char* s, const char* head) { return s && std::strncmp(s, head, std::strlen(head)) == 0; }

bool endswith(const char* s, const char* tail) {
    if (!s) return false;
    const std::size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

colourmode coloursfromenvironment() {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    if (named(colorterm, "truecolor") || named(colorterm, "24bit")) return colourmode::truecolour;
    if (endswith(term, "-256color") || endswith(term, "-256")) return colourmode::xterm256;
    return colourmode::ansi16;
}

// Whether the locale's character set is UTF-8, as the C library names it for
// the locale the environment sets (C and POSIX have ASCII). A locale this
// machine lacks is judged by its name.
bool unicodeterminal() {
    if (locale_t l = newlocale(LC_CTYPE_MASK, "", locale_t{})) {
        const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") == 0;
        freelocale(l);
        return utf8;
    }
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(name);
        if (locale && *locale) break;
    }
    if (!locale) return false;
    std::string lower;
    for (const char* p = locale; *p; p++) lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool linuxconsole() { return startswith(std::getenv("TERM"), "linux"); }

symbolset defaultsymbols() {
    if (!unicodeterminal()) return symbolset::ascii;
    return linuxconsole() ? symbolset::halfblocks : symbolset::quadrants;
}

pictureform formfromenvironment() {
    const char* term = std::getenv("TERM");
    const char* kittywindow = std::getenv("KITTY_WINDOW_ID");
    if (insidemultiplexer()) return pictureform::symbols;  // kitty's window id is passed on inside
    if (named(term, "xterm-kitty") || (kittywindow && *kittywindow)) return pictureform::kitty;
    if (startswith(term, "mlterm") || startswith(term, "foot")) return pictureform::sixel;
    return pictureform::symbols;
}

bool kernelknowscells() {
    winsize ws{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_xpixel && ws.ws_ypixel;
}

// The form and the symbols; asks the terminal when the choice or the
// picture's size needs it. Bytes read meanwhile go to *input.
bool chooseform(std::string* why, std::string* input) {
    const formname* chosen = nullptr;
    if (!forcedform(&chosen, why)) return false;
    t.symbols = chosen && !chosen->defaultset ? chosen->symbols : defaultsymbols();
    t.answers = {};
    // The Linux console has no pixel form, and would print the kitty query
    // as text: it is not asked.
    if (linuxconsole() && !chosen) {
        t.form = pictureform::symbols;
        return true;
    }
    const bool multiplexed = insidemultiplexer();
    if (multiplexed && chosen && chosen->form == pictureform::kitty) {
        *why = "kitty's graphics do not pass through tmux or GNU screen, which show them as a title; "
               "use VELMORA_TERMINAL=symbols or sixel there";
        return false;
    }
    if (!chosen || chosen->form != pictureform::symbols) {
        const questions q = {!multiplexed, !kernelknowscells(), chosen && chosen->form == pictureform::sixel};
        t.askedat = steadyclock::now();
        t.answers = askterminal(STDIN_FILENO, STDOUT_FILENO, q, answerms, input);
        t.decoder.answersdue = !t.answers.answered;
        // tmux says sixel whatever its clients show: they are asked
        // (GNU screen shows no sixel at all).
        if (multiplexed && t.answers.sixel && !chosen && !tmuxclientsshowsixel()) t.answers.sixel = false;
    }
    if (chosen) t.form = chosen->form;
    else if (t.answers.kitty) t.form = pictureform::kitty;
    else if (t.answers.answered) t.form = t.answers.sixel ? pictureform::sixel : pictureform::symbols;
    else t.form = formfromenvironment();
    return true;
}

// After a resize a sixel terminal is asked again: the largest sixel may
// follow the window's size, and the cell size its font. Keys typed
// meanwhile are kept.
void askagain() {
    if (t.form != pictureform::sixel || !t.answers.answered) return;
    const bool cellsize = !kernelknowscells();
    std::string input;
    const terminalanswers a = ask(STDIN_FILENO, STDOUT_FILENO, sixelqueries(cellsize), answerms, &input);
    if (a.sixelwidth > 0) t.answers.sixelwidth = a.sixelwidth, t.answers.sixelheight = a.sixelheight;
    if (a.cellwidth > 0) t.answers.cellwidth = a.cellwidth, t.answers.cellheight = a.cellheight;
    decodekeys(&t.decoder, input.data(), input.size(), &t.keys);
}

// True once after the terminal changed its size, asked again what it needs.
bool resized() {
    if (!takeresized()) return false;
    askagain();
    return true;
}

// Drawing.

// The terminal's size in cells and the cells' size in pixels.
layout measure() {
    layout l{};
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) ws = {24, 80, 0, 0};
    l.cols = ws.ws_col;
    l.rows = ws.ws_row;
    // Cells are about twice as tall as wide where neither the kernel nor the
    // terminal says.
    l.cellwidth = 10, l.cellheight = 20;
    if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
        l.cellwidth = ws.ws_xpixel / ws.ws_col;
        l.cellheight = ws.ws_ypixel / ws.ws_row;
    } else if (t.answers.cellwidth > 0 && t.answers.cellheight > 0) {
        l.cellwidth = t.answers.cellwidth;
        l.cellheight = t.answers.cellheight;
    }
    return l;
}

// The text at the top and the picture in the room below it.
layout place(layout l, int textlinecount) {
    l.textlines = textlinecount < l.rows ? textlinecount : l.rows;
    if (t.form == pictureform::symbols) {
        l.picture = cellarea(l.cols, l.rows - l.textlines, l.textlines, l.cellwidth, l.cellheight);
    } else {
        // A picture in pixels may move the cursor below itself: the last
        // line stays free, or the terminal would scroll.
        const bool sixel = t.form == pictureform::sixel;
        l.picture = pixelarea(l.cols, l.rows - l.textlines - 1, l.textlines, l.cellwidth, l.cellheight,
                              sixel ? t.answers.sixelwidth : 0, sixel ? t.answers.sixelheight : 0);
    }
    return l;
}

void moveto(std::string* out, int row, int col) {
    *out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// The screen as the picture shows it: the console text's cells, which hold
// only their glyphs, are left black, as that text shows as terminal text.
std::vector<uint8_t> picturepixels(const screen& s) {
    std::vector<uint8_t> pixels(s.pixels, s.pixels + sizeof s.pixels);
    for (int row = 0; row < textrows; row++)
        for (int col = 0; col < textcols; col++) {
            if (!s.text[row][col]) continue;
            for (int y = row * glyphheight; y < (row + 1) * glyphheight; y++)
                std::memset(&pixels[static_cast<std::size_t>(y) * screenwidth + col * glyphwidth], 0, glyphwidth);
        }
    return pixels;
}

void drawtext(std::string* out, const std::vector<std::string>& lines, const layout& l, bool whole) {
    for (int i = 0; i < l.textlines; i++) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        if (!whole && i < static_cast<int>(t.drawnlines.size()) && t.drawnlines[static_cast<std::size_t>(i)] == line)
            continue;
        moveto(out, i, 0);
        *out += "\x1b[0m" + line;
        // A line as wide as the terminal leaves the cursor on its last cell,
        // which erasing the rest of the line would take too.
        if (static_cast<int>(line.size()) < l.cols) *out += "\x1b[K";
    }
}

void drawpicture(std::string* out, const std::vector<uint8_t>& pixels, const layout& l, bool whole) {
    const picturearea& a = l.picture;
    if (a.width == 0) return;
    if (!whole && pixels == t.drawnpixels) return;
    if (t.form == pictureform::symbols) {
        cellpicture cells = picturecells(pixels.data(), screenwidth, screenheight, screenwidth, a.cols, a.rows,
                                         t.symbols, palette);
        *out += drawcells(cells, whole ? nullptr : &t.drawncells, a.left, a.top, t.symbols, t.colours, palette,
                          t.backcolourerase);
        t.drawncells = std::move(cells);
        return;
    }
    const std::vector<uint8_t> scaled =
        scalenearest(pixels.data(), screenwidth, screenheight, screenwidth, a.width, a.height);
    moveto(out, a.top, a.left);
    if (t.form == pictureform::sixel) {
        *out += encodesixel(scaled.data(), a.width, a.height, palette);
    } else {
        // A picture a suspension cut leaves kitty waiting for its last
        // chunk: an empty one ends it (its picture is deleted below).
        if (t.kittycut) *out += "\x1b_Gm=0,q=2;\x1b\\";
        t.kittycut = false;
        const int id = t.imageid == 1 ? 2 : 1;
        *out += encodekitty(scaled.data(), a.width, a.height, palette, id, t.imageid);
        t.imageid = id;
    }
}

// Shows the screen, or what changed of it since it was last drawn; `again`
// draws everything, as after a resize or a return from suspension.
void draw(const screen& s, bool again) {
    if (takespoiled()) again = true;  // the terminal taken again first
    resized();                        // measured now
    const layout size = measure();
    const std::vector<std::string> lines = textlines(s, size.cols, size.rows);
    const layout l = place(size, static_cast<int>(lines.size()));
    std::vector<uint8_t> pixels = picturepixels(s);
    const bool whole = again || !t.drawn || !(l == t.drawnlayout);
    if (!whole && lines == t.drawnlines && pixels == t.drawnpixels) return;
    std::string out;
    if (whole) out += "\x1b[0m\x1b[H\x1b[J";
    drawtext(&out, lines, l, whole);
    drawpicture(&out, pixels, l, whole);
    t.drawn = writeterminal(out);  // a picture a suspension cut is drawn whole next time
    if (!t.drawn && t.form == pictureform::kitty) t.kittycut = true;
    t.drawnlayout = l;
    t.drawnlines = lines;
    t.drawnpixels = std::move(pixels);
}

// Keys.

int msince(steadyclock::time_point then) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(steadyclock::now() - then).count());
}

// Decodes bytes as they came, noting when a new sequence began: what is
// begun is waited for from then.
void decode(const char* bytes, std::size_t count) {
    decodekeys(&t.decoder, bytes, count, &t.keys);
    if (t.decoder.begun != t.pendingbegun) {
        t.pendingbegun = t.decoder.begun;
        t.pendingsince = steadyclock::now();
    }
}

// How long to wait for more of what is begun before it is settled; -1 when
// nothing is. Answers still missing a second after the question never come.
int settleleft() {
    if (t.decoder.answersdue && msince(t.askedat) >= sequencewaitms) t.decoder.answersdue = false;
    const int wait = settlewait(t.decoder);
    return wait == 0 ? -1 : std::max(0, wait - msince(t.pendingsince));
}

void readkeys() {
    char bytes[256];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) decode(bytes, static_cast<std::size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN)) t.ended = true;  // hung up
}

// A key is read already, or bytes wait to be read (a held key, a paste):
// the picture of this one would be drawn over at once, so it is left out.
// Every key still makes its pass; only the newest picture is shown.
bool keyswaiting() {
    if (t.nextkey < t.keys.size() || t.ended) return true;
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) readkeys();
    return t.nextkey < t.keys.size() || t.ended;
}

// The back end.

bool terminalopen(std::string* why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *why = "the terminal display needs standard input and output on a terminal";
        return false;
    }
    if (const char* reason = escapelessterminal()) {
        *why = reason;
        return false;
    }
    t.decoder = keydecoder{};
    t.pendingbegun = 0;
    t.keys.clear();
    t.nextkey = 0;
    t.ended = false;
    t.drawn = false;
    t.drawnlines.clear();
    t.drawncells = {};
    t.imageid = 0;
    t.kittycut = false;
    t.colours = coloursfromenvironment();
    t.backcolourerase = backcolourerase();
    if (!opensession(why)) return false;
    // Raw from here on, so the terminal's answers are not echoed.
    std::string input;
    if (!chooseform(why, &input)) {
        closesession();
        return false;
    }
    decode(input.data(), input.size());
    return true;
}

void terminalshow(const screen& s) {
    if (!keyswaiting()) draw(s, false);
}

// The text is in the screen already; show it at once.
void terminalecho(const char*, std::size_t) { draw(currentscreen(), false); }

int terminalkey(const screen& s) {
    if (!keyswaiting()) draw(s, false);
    for (;;) {
        if (t.nextkey < t.keys.size()) return t.keys[t.nextkey++];
        t.keys.clear();
        t.nextkey = 0;
        if (t.ended) return 'q';
        if (spoilt() || resized() || !t.drawn) {
            draw(s, true);
            continue;  // keys may have come while the terminal was asked
        }
        pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {sessionwakeup(), POLLIN, 0}};
        const int ready = poll(wait, 2, settleleft());
        if (ready < 0) {
            if (errno != EINTR) t.ended = true;
            continue;
        }
        if (ready == 0) {
            settlekeys(&t.decoder, &t.keys);
            continue;
        }
        if (wait[1].revents) drainwakeup();
        if (wait[0].revents) readkeys();
    }
}

void terminalclose(const screen& s, bool unfinished) {
    if (t.form == pictureform::kitty && t.imageid) {
        writeterminal(deletekitty(t.imageid));
        t.imageid = 0;
    }
    closesession();
    t.drawnpixels.clear();
    t.drawnpixels.shrink_to_fit();
    t.drawncells = {};
    if (!unfinished) return;
    std::string text;
    for (const std::string& line : textlines(s, textcols)) text += line + "\n";
    writeterminal(text);
}

}  // namespace

const backend terminalbackend = {"terminal", terminalopen, terminalshow, terminalecho, terminalkey,
                                 terminalclose, false};

}  // namespace velmora

// What the program looks up when it loads this module.
extern "C" const velmora::backend* velmora_backend() { return &velmora::terminalbackend; }
