#include "display/backends/terminal/keys.h"

#include "display/backend.h"

namespace velmora {

namespace {

constexpr unsigned char esc = 0x1b;
constexpr std::size_t longestparams = 32;  // longer ones are still eaten, not kept
constexpr int swallowed = -1;

int plainkey(unsigned char b) {
    switch (b) {
        case 0: return extendedkey(3);
        case '\n': return '\r';
        case 0x7f: return '\b';
        default: return b;
    }
}

int functionkey(int n) { return extendedkey(n <= 10 ? scanf1 + n - 1 : n == 11 ? scanf11 : scanf12); }

// The key of a final byte that names it by itself (CSI or SS3).
int letterkey(unsigned char final) {
    switch (final) {
        case 'A': case 'a': return extendedkey(scanup);
        case 'B': case 'b': return extendedkey(scandown);
        case 'C': case 'c': return extendedkey(scanright);
        case 'D': case 'd': return extendedkey(scanleft);
        case 'H': return extendedkey(scanhome);
        case 'F': return extendedkey(scanend);
        case 'P': case 'Q': case 'R': case 'S': return functionkey(final - 'P' + 1);
        default: return swallowed;
    }
}

// ESC [ n ~ (and rxvt's ^ @ $ for the same keys with modifiers).
int numberkey(int n) {
    switch (n) {
        case 1: case 7: return extendedkey(scanhome);
        case 2: return extendedkey(scaninsert);
        case 3: return extendedkey(scandelete);
        case 4: case 8: return extendedkey(scanend);
        case 5: return extendedkey(scanpageup);
        case 6: return extendedkey(scanpagedown);
        case 11: case 12: case 13: case 14: case 15: return functionkey(n - 10);
        case 17: case 18: case 19: case 20: case 21: return functionkey(n - 11);
        case 23: return functionkey(11);
        case 24: return functionkey(12);
        default: return swallowed;
    }
}

// The first parameter; -1 when there is none, or for private sequences
// (mouse, focus and the like), which are never keys.
int firstparam(const std::string& params) {
    if (params.empty() || params[0] < '0' || params[0] > ';') return -1;
    int n = 0;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        if (n < 1000) n = n * 10 + (c - '0');
    }
    return n;
}

int csikey(const std::string& params, unsigned char final) {
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return swallowed;
    if (final == '~' || final == '^' || final == '@' || final == '$') return numberkey(firstparam(params));
    return letterkey(final);
}

// SS3 also carries the keypad in application mode: Enter, '=' and * + , - . / 0..9.
int ss3key(unsigned char final) {
    if (final == 'M') return '\r';
    if (final == 'X') return '=';
    if (final >= 'j' && final <= 'y') return final - 0x40;
    return letterkey(final);
}

constexpr unsigned char bel = 0x07, can = 0x18, sub = 0x1a, del = 0x7f;

bool paramorintermediate(unsigned char b) { return b >= 0x20 && b <= 0x3f; }
bool finalbyte(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
bool digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

void keepparam(keydecoder* d, unsigned char b) {
    if (d->params.size() < longestparams) d->params += static_cast<char>(b);
}

void begin(keydecoder* d) {
    d->state = keydecoder::escape;
    d->params.clear();
    d->broken = false;
    d->begun++;
}

// The sequence is over: its key, unless a stray byte broke it.
void finish(keydecoder* d, std::vector<int>* keys, int key) {
    if (key != swallowed && !d->broken) keys->push_back(key);
    d->state = keydecoder::ground;
    d->broken = false;
}

// The device attributes answer the program's last question.
void noteanswer(keydecoder* d, unsigned char final) {
    if (final == 'c' && !d->params.empty() && d->params[0] == '?') d->answersdue = false;
}

// What every sequence does with ESC, CAN, SUB and the other control bytes
// (and DEL): ESC begins the next sequence, CAN and SUB cancel this one, the
// rest are passed over. False for any other byte.
bool sequencecontrol(keydecoder* d, unsigned char b) {
    if (b == esc) begin(d);
    else if (b == can || b == sub) d->state = keydecoder::ground, d->broken = false;
    else if (!(b < 0x20 || b == del)) return false;
    return true;
}

// One byte; false when it ended a broken sequence and must be read again
// from the ground state.
bool step(keydecoder* d, unsigned char b, std::vector<int>* keys) {
    switch (d->state) {
        case keydecoder::ground:
            if (b == esc) begin(d);
            else keys->push_back(plainkey(b));
            return true;
        case keydecoder::escape:
            switch (b) {
                case '[': d->state = keydecoder::csi; return true;
                case 'O': d->state = keydecoder::ss3; return true;
                case ']': case 'P': case '_': case '^': case 'X': d->state = keydecoder::controlstring; return true;
                case esc: keys->push_back(esc), begin(d); return true;
                default:
                    // Escape, then another key typed at once (or Alt with it).
                    keys->push_back(esc);
                    d->state = keydecoder::ground;
                    return false;
            }
        case keydecoder::csi:
            if (sequencecontrol(d, b)) return true;
            if (b == '[' && d->params.empty() && !d->broken) {
                d->state = keydecoder::linuxfkey;
                return true;
            }
            // rxvt ends its modified editing keys with '$' after one number.
            if (b == '$' && digits(d->params)) {
                finish(d, keys, csikey(d->params, b));
                return true;
            }
            if (paramorintermediate(b)) keepparam(d, b);
            else if (finalbyte(b)) noteanswer(d, b), finish(d, keys, csikey(d->params, b));
            else d->broken = true;
            return true;
        case keydecoder::ss3:
            if (sequencecontrol(d, b)) return true;
            if (paramorintermediate(b)) keepparam(d, b);
            else if (finalbyte(b)) finish(d, keys, ss3key(b));
            else d->broken = true;
            return true;
        case keydecoder::linuxfkey:
            if (sequencecontrol(d, b)) return true;
            if (finalbyte(b)) finish(d, keys, b >= 'A' && b <= 'E' ? functionkey(b - 'A' + 1) : swallowed);
            else d->broken = true;
            return true;
        case keydecoder::controlstring:
            if (b == esc) d->state = keydecoder::stringend;
            else if (b == bel || b == can || b == sub) d->state = keydecoder::ground;
            return true;
        case keydecoder::stringend:
            if (b == '\\') {
                d->state = keydecoder::ground;
                return true;
            }
            // No string terminator: the ESC ended the string and begins a
            // sequence of its own.
            begin(d);
            return false;
    }
    return true;
}

}  // namespace

void decodekeys(keydecoder* d, const char* bytes, std::size_t count, std::vector<int>* keys) {
    for (std::size_t i = 0; i < count; i++) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (!step(d, b, keys)) step(d, b, keys);
    }
}

bool keyspending(const keydecoder& d) { return d.state != keydecoder::ground; }

int settlewait(const keydecoder& d) {
    switch (d.state) {
        case keydecoder::ground: return 0;
        case keydecoder::escape: return d.answersdue ? sequencewaitms : escapewaitms;
        case keydecoder::ss3: return escapewaitms;
        default: return sequencewaitms;
    }
}

void settlekeys(keydecoder* d, std::vector<int>* keys) {
    if (d->state == keydecoder::escape) keys->push_back(esc);
    if (d->state == keydecoder::ss3 && d->params.empty() && !d->broken) keys->push_back(esc), keys->push_back('O');
    d->state = keydecoder::ground;
    d->params.clear();
    d->broken = false;
}

}  // namespace velmora
