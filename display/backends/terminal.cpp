// terminal.cpp: the back end that shows the screen in the terminal, drawn by
// chafa, and reads keys from it in raw mode.
//
// While it runs the terminal is on its alternate screen with the cursor
// hidden. The picture fills the terminal at the screen's aspect ratio: as
// sixel or kitty graphics where chafa knows the terminal has them, otherwise
// in character cells with block symbols and the best colours the terminal
// offers; VELMORA_TERMINAL=symbols|sixel|kitty forces one form. The console
// text, as safe text lines (termtext.h), takes the top lines; the picture
// the rest.
//
// The terminal is always given back as it was: at close, and on SIGINT,
// SIGTERM, SIGHUP and SIGQUIT, whose handlers restore it and then let the
// signal end the program as it would have (killed by that signal: 130, 143
// and so on in a shell). Ctrl-Z (SIGTSTP) restores it before stopping; on
// SIGCONT it is taken again and redrawn. Keys: termkeys.h.
#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/backends/termkeys.h"
#include "display/backends/termtext.h"

extern char** environ;

namespace velmora {

namespace {

// Alternate screen, hidden cursor, no autowrap; and back. CAN first ends any
// sequence a signal may have cut short.
constexpr char takesequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char givesequence[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int escapewait = 50;  // ms after an ESC before it counts as the Escape key
constexpr int fatalsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int othersignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

enum pictureform { symbols, sixel, kitty };

// Where things go on the terminal, in cells.
struct layout {
    int cols, rows;
    int cellwidth, cellheight;  // pixels, for sixel and kitty
    int textlines;              // the top lines the console text takes
    int left, top, width, height;  // the picture; width 0 when there is no room
    bool operator==(const layout&) const = default;
};

struct terminal {
    termios saved, raw;
    ChafaTermInfo* info = nullptr;
    ChafaCanvasMode mode = CHAFA_CANVAS_MODE_INDEXED_16;
    pictureform form = symbols;
    ChafaSymbolMap* symbolmap = nullptr;
    ChafaCanvas* canvas = nullptr;
    int canvassize[4] = {};  // width, height, cell width, cell height it was made for
    std::vector<uint8_t> rgba;
    std::string out;

    keydecoder decoder;
    std::vector<int> keys;
    std::size_t nextkey = 0;
    bool ended = false;  // no more input: every further key is 'q'

    // What the terminal shows now.
    bool drawn = false;
    layout drawnlayout{};
    std::vector<uint8_t> drawnpixels;
    std::vector<unsigned char> drawntext;
};

terminal t;

// Shared with the signal handlers.
volatile sig_atomic_t active = 0;
volatile sig_atomic_t resized = 0, continued = 0;
int wakeup[2] = {-1, -1};  // a byte here ends the wait for a key
struct sigaction before[NSIG];

void writeall(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done > 0) {
            bytes += done;
            count -= static_cast<std::size_t>(done);
        } else if (done < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (!(done < 0 && errno == EINTR)) {
            return;
        }
    }
}

// Async-signal-safe.
void giveback() {
    writeall(STDOUT_FILENO, givesequence, sizeof givesequence - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
}

void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeup[1], &byte, 1);
}

void onfatal(int sig) {
    if (active) giveback();
    active = 0;
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when the handler returns
}

void onsuspend(int) {
    const int saved = errno;
    if (active) giveback();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    struct sigaction again = {};
    again.sa_handler = onsuspend;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    errno = saved;
}

void oncontinue(int) {
    const int saved = errno;
    continued = 1;
    wake();
    errno = saved;
}

void onresize(int) {
    const int saved = errno;
    resized = 1;
    wake();
    errno = saved;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction a = {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    for (int other : fatalsignals) sigaddset(&a.sa_mask, other);
    sigaction(sig, &a, &before[sig]);
}

// A signal the program was started to ignore (nohup, a background job)
// stays ignored: a hangup then ends the input instead.
void handleunlessignored(int sig, void (*handler)(int)) {
    sigaction(sig, nullptr, &before[sig]);
    if (before[sig].sa_handler != SIG_IGN) handle(sig, handler);
}

void takesignals() {
    for (int sig : fatalsignals) handleunlessignored(sig, onfatal);
    handle(SIGTSTP, onsuspend);
    handle(SIGCONT, oncontinue);
    handle(SIGWINCH, onresize);
}

void leavesignals() {
    for (int sig : fatalsignals) sigaction(sig, &before[sig], nullptr);
    for (int sig : othersignals) sigaction(sig, &before[sig], nullptr);
}

// Raw input: bytes as typed, no echo; signals from Ctrl-C, Ctrl-\ and Ctrl-Z
// stay on, and output is left as it was.
termios rawmode(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

void take() {
    tcsetattr(STDIN_FILENO, TCSANOW, &t.raw);
    writeall(STDOUT_FILENO, takesequence, sizeof takesequence - 1);
}

// Choosing the form and the colours.

bool named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

bool endswith(const char* s, const char* tail) {
    const std::size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

// Chafa's term database says which colour sequences a terminal understands,
// but a true-colour picture on a terminal without it shows nothing at all:
// true colour only when COLORTERM says so.
ChafaCanvasMode colourmode(ChafaTermInfo* info) {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    if (named(colorterm, "truecolor") || named(colorterm, "24bit")) return CHAFA_CANVAS_MODE_TRUECOLOR;
    if (term && (endswith(term, "-256color") || endswith(term, "-256"))) return CHAFA_CANVAS_MODE_INDEXED_256;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_16)) return CHAFA_CANVAS_MODE_INDEXED_16;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_8)) return CHAFA_CANVAS_MODE_INDEXED_8;
    return CHAFA_CANVAS_MODE_FGBG;
}

// Block symbols need a UTF-8 terminal; a locale that names another
// character set gets ASCII art.
bool unicodeterminal() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(name);
        if (locale && *locale) break;
    }
    if (!locale || !*locale || named(locale, "C") || named(locale, "POSIX")) return true;
    std::string lower;
    for (const char* p = locale; *p; p++) lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

ChafaSymbolMap* symbolmap() {
    ChafaSymbolMap* map = chafa_symbol_map_new();
    if (unicodeterminal()) {
        chafa_symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                       CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID));
        chafa_symbol_map_remove_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
    } else {
        chafa_symbol_map_add_by_tags(map, CHAFA_SYMBOL_TAG_ASCII);
    }
    return map;
}

// A forced form the database does not know this terminal for still needs
// its sequences, or chafa prints nothing: borrow them from a terminal that
// has them.
void lendsequences(ChafaTermInfo* info, const char* term) {
    char variable[64] = "TERM=";
    std::strncat(variable, term, sizeof variable - 6);
    char* env[] = {variable, nullptr};
    ChafaTermInfo* lender = chafa_term_db_detect(chafa_term_db_get_default(), env);
    chafa_term_info_supplement(info, lender);
    chafa_term_info_unref(lender);
}

bool chooseform(ChafaTermInfo* info, pictureform* form, std::string* why) {
    const bool hassixel = chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
    const bool haskitty = chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
    const char* forced = std::getenv("VELMORA_TERMINAL");
    if (!forced || !*forced) {
        *form = haskitty ? kitty : hassixel ? sixel : symbols;
    } else if (named(forced, "symbols")) {
        *form = symbols;
    } else if (named(forced, "sixel")) {
        *form = sixel;
        if (!hassixel) lendsequences(info, "mlterm");
    } else if (named(forced, "kitty")) {
        *form = kitty;
        if (!haskitty) lendsequences(info, "xterm-kitty");
    } else {
        *why = "VELMORA_TERMINAL names no picture form; use symbols, sixel or kitty";
        return false;
    }
    return true;
}

// Drawing.

layout measure(int textlinecount) {
    layout l{};
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) ws = {24, 80, 0, 0};
    l.cols = ws.ws_col;
    l.rows = ws.ws_row;
    // Many terminals give no pixel size: cells are about twice as tall as wide.
    l.cellwidth = ws.ws_xpixel ? ws.ws_xpixel / ws.ws_col : 10;
    l.cellheight = ws.ws_ypixel ? ws.ws_ypixel / ws.ws_row : 20;
    if (l.cellwidth < 1 || l.cellheight < 1) l.cellwidth = 10, l.cellheight = 20;
    l.textlines = textlinecount < l.rows ? textlinecount : l.rows;
    // A picture in pixels moves the cursor below itself: keep the last line
    // free, or the terminal scrolls.
    const int room = l.rows - l.textlines - (t.form == symbols ? 0 : 1);
    if (room < 1) return l;
    int width = l.cols, height = room;
    chafa_calc_canvas_geometry(screenwidth, screenheight, &width, &height,
                               static_cast<float>(l.cellwidth) / static_cast<float>(l.cellheight), TRUE, FALSE);
    if (width < 1 || height < 1) return l;
    l.width = width;
    l.height = height;
    l.left = (l.cols - width) / 2;
    l.top = l.textlines + (room - height) / 2;
    return l;
}

ChafaCanvas* canvasfor(const layout& l) {
    const int size[4] = {l.width, l.height, l.cellwidth, l.cellheight};
    if (t.canvas && std::memcmp(size, t.canvassize, sizeof size) == 0) return t.canvas;
    if (t.canvas) chafa_canvas_unref(t.canvas);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, l.width, l.height);
    chafa_canvas_config_set_cell_geometry(config, l.cellwidth, l.cellheight);
    chafa_canvas_config_set_canvas_mode(config, t.mode);
    chafa_canvas_config_set_pixel_mode(config, t.form == sixel   ? CHAFA_PIXEL_MODE_SIXELS
                                               : t.form == kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                 : CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(config, t.symbolmap);
    t.canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    std::memcpy(t.canvassize, size, sizeof size);
    return t.canvas;
}

void moveto(int row, int col) {
    char move[32];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, col + 1);
    t.out.append(move, static_cast<std::size_t>(n));
}

void drawtext(const std::vector<std::string>& lines, const layout& l) {
    for (int i = 0; i < l.textlines; i++) {
        moveto(i, 0);
        t.out += "\x1b[0m";
        t.out += lines[static_cast<std::size_t>(i)];
        t.out += "\x1b[K";
    }
}

void drawpicture(const screen& s, const layout& l) {
    if (l.width == 0) return;
    // The console text shows as terminal text: its cells (which hold only
    // their glyphs) are left out of the picture.
    t.rgba.resize(static_cast<std::size_t>(screenwidth) * screenheight * 4);
    uint8_t* p = t.rgba.data();
    for (int y = 0; y < screenheight; y++) {
        for (int x = 0; x < screenwidth; x++, p += 4) {
            const bool text = s.text[y / glyphheight][x / glyphwidth] != 0;
            const uint32_t rgb = palette[text ? 0 : s.pixels[y * screenwidth + x] & 15];
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
            p[3] = 0xff;
        }
    }
    ChafaCanvas* canvas = canvasfor(l);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, t.rgba.data(), screenwidth,
                                 screenheight, screenwidth * 4);
    GString* printed = chafa_canvas_print(canvas, t.info);
    if (t.form == symbols) {
        // Chafa ends its rows with a bare line feed: place each row instead.
        const char* row = printed->str;
        for (int i = 0; i < l.height && row; i++) {
            const char* end = std::strchr(row, '\n');
            moveto(l.top + i, l.left);
            t.out.append(row, end ? static_cast<std::size_t>(end - row) : std::strlen(row));
            t.out += "\x1b[0m";
            row = end ? end + 1 : nullptr;
        }
    } else {
        if (t.form == kitty) t.out += "\x1b_Ga=d,q=2\x1b\\";  // the last picture goes
        moveto(l.top, l.left);
        t.out.append(printed->str, printed->len);
        t.out += "\x1b[0m";
    }
    g_string_free(printed, TRUE);
}

bool sameasdrawn(const screen& s, const layout& l) {
    return t.drawn && l == t.drawnlayout && std::memcmp(t.drawnpixels.data(), s.pixels, sizeof s.pixels) == 0 &&
           std::memcmp(t.drawntext.data(), s.text, sizeof s.text) == 0;
}

// Shows the screen unless the terminal shows it already; `again` draws it
// whole, as after a resize or a return from suspension.
void draw(const screen& s, bool again) {
    resized = 0;  // measured now
    const std::vector<std::string> lines = textlines(s, measure(0).cols);
    const layout l = measure(static_cast<int>(lines.size()));
    if (!again && sameasdrawn(s, l)) return;
    t.out.clear();
    if (again || !t.drawn || !(l == t.drawnlayout)) t.out += "\x1b[0m\x1b[H\x1b[J";
    drawtext(lines, l);
    drawpicture(s, l);
    writeall(STDOUT_FILENO, t.out.data(), t.out.size());
    t.drawn = true;
    t.drawnlayout = l;
    t.drawnpixels.assign(s.pixels, s.pixels + sizeof s.pixels);
    t.drawntext.assign(&s.text[0][0], &s.text[0][0] + sizeof s.text);
}

// The back end.

bool terminalopen(std::string* why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &t.saved) != 0) {
        *why = "the terminal display needs standard input and output on a terminal";
        return false;
    }
    if (wakeup[0] < 0 && pipe2(wakeup, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = "the terminal display cannot wait for keys (no pipe)";
        return false;
    }
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    pictureform form;
    if (!chooseform(info, &form, why)) {
        chafa_term_info_unref(info);
        return false;
    }
    if (t.info) chafa_term_info_unref(t.info);
    if (!t.symbolmap) t.symbolmap = symbolmap();
    t.info = info;
    t.form = form;
    t.mode = form == symbols ? colourmode(info) : CHAFA_CANVAS_MODE_TRUECOLOR;
    if (t.canvas) chafa_canvas_unref(t.canvas), t.canvas = nullptr;
    t.raw = rawmode(t.saved);
    t.decoder = keydecoder{};
    t.keys.clear();
    t.nextkey = 0;
    t.ended = false;
    t.drawn = false;
    resized = 0;
    continued = 0;

    takesignals();
    active = 1;
    take();
    return true;
}

void terminalshow(const screen& s) { draw(s, false); }

// The text is in the screen already; show it at once.
void terminalecho(const char*, std::size_t) { draw(currentscreen(), false); }

void readkeys() {
    char bytes[256];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) decodekeys(&t.decoder, bytes, static_cast<std::size_t>(got), &t.keys);
    else if (got == 0 || (errno != EINTR && errno != EAGAIN)) t.ended = true;  // hung up
}

int terminalkey(const screen& s) {
    draw(s, false);
    for (;;) {
        if (t.nextkey < t.keys.size()) return t.keys[t.nextkey++];
        t.keys.clear();
        t.nextkey = 0;
        if (t.ended) return 'q';
        if (continued) {
            continued = 0;
            take();
            draw(s, true);
        }
        if (resized) draw(s, true);
        pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeup[0], POLLIN, 0}};
        const int ready = poll(wait, 2, keyspending(t.decoder) ? escapewait : -1);
        if (ready < 0) {
            if (errno != EINTR) t.ended = true;
            continue;
        }
        if (ready == 0) {
            settlekeys(&t.decoder, &t.keys);
            continue;
        }
        if (wait[1].revents) {
            char drain[64];
            while (read(wakeup[0], drain, sizeof drain) > 0) {}
        }
        if (wait[0].revents) readkeys();
    }
}

void terminalclose(const screen& s, bool unfinished) {
    if (active) {
        active = 0;
        giveback();
        leavesignals();
    }
    if (t.canvas) chafa_canvas_unref(t.canvas), t.canvas = nullptr;
    if (!unfinished) return;
    std::string text;
    for (const std::string& line : textlines(s, textcols)) text += line + "\n";
    writeall(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

const backend terminalbackend = {"terminal", terminalopen, terminalshow, terminalecho, terminalkey,
                                 terminalclose};

}  // namespace velmora

// What the program looks up when it loads this module.
extern "C" const velmora::backend* velmora_backend() { return &velmora::terminalbackend; }
