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

bool paramorintermediate(unsigned char b) { return b >= 0x20 && b <= 0x3f; }
bool finalbyte(unsigned char b) { return b >= 0x40 && b <= 0x7e; }

void emit(std::vector<int>* keys, int key) {
    if (key != swallowed) keys->push_back(key);
}

void keepparam(keydecoder* d, unsigned char b) {
    if (d->params.size() < longestparams) d->params += static_cast<char>(b);
}

// One byte; false when it ended a broken sequence and must be read again
// from the ground state.
bool step(keydecoder* d, unsigned char b, std::vector<int>* keys) {
    switch (d->state) {
        case keydecoder::ground:
            if (b == esc) d->state = keydecoder::escape, d->params.clear();
            else emit(keys, plainkey(b));
            return true;
        case keydecoder::escape:
            if (b == '[') d->state = keydecoder::csi;
            else if (b == 'O') d->state = keydecoder::ss3;
            else if (b == '_') d->state = keydecoder::apc;
            else if (b == esc) emit(keys, esc);
            else {
                // Escape, then another key typed at once (or Alt with it).
                emit(keys, esc);
                d->state = keydecoder::ground;
                return false;
            }
            return true;
        case keydecoder::csi:
            if (b == '[' && d->params.empty()) {
                d->state = keydecoder::linuxfkey;
                return true;
            }
            // rxvt ends its modified editing keys with '$'.
            if (b == '$' && !d->params.empty() && d->params.back() >= '0' && d->params.back() <= '9') {
                emit(keys, csikey(d->params, b));
                d->state = keydecoder::ground;
                return true;
            }
            if (paramorintermediate(b)) {
                keepparam(d, b);
                return true;
            }
            d->state = keydecoder::ground;
            if (!finalbyte(b)) return false;
            emit(keys, csikey(d->params, b));
            return true;
        case keydecoder::ss3:
            if (paramorintermediate(b)) {
                keepparam(d, b);
                return true;
            }
            d->state = keydecoder::ground;
            if (!finalbyte(b)) return false;
            emit(keys, ss3key(b));
            return true;
        case keydecoder::linuxfkey:
            d->state = keydecoder::ground;
            if (b >= 'A' && b <= 'E') emit(keys, functionkey(b - 'A' + 1));
            return finalbyte(b);
        case keydecoder::apc:
            if (b == esc) d->state = keydecoder::apcescape;
            else if (b == 0x07) d->state = keydecoder::ground;
            return true;
        case keydecoder::apcescape:
            if (b == '\\') {
                d->state = keydecoder::ground;
                return true;
            }
            // No string terminator: the ESC begins a sequence of its own.
            d->state = keydecoder::escape;
            d->params.clear();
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

void settlekeys(keydecoder* d, std::vector<int>* keys) {
    const bool bare = d->params.empty();
    switch (d->state) {
        case keydecoder::ground: break;
        case keydecoder::escape: keys->push_back(esc); break;
        case keydecoder::csi:
            if (bare) keys->push_back(esc), keys->push_back('[');
            break;
        case keydecoder::ss3:
            if (bare) keys->push_back(esc), keys->push_back('O');
            break;
        case keydecoder::linuxfkey: case keydecoder::apc: case keydecoder::apcescape: break;
    }
    d->state = keydecoder::ground;
    d->params.clear();
}

}  // namespace velmora
