// The number reader of the letter shape file: one byte at a time, front to
// back, DOS text mode done by hand.
#include "shapes/file.h"

#include <charconv>

namespace velmora {

namespace {

constexpr int carriagereturn = 0x0D;
constexpr int dosend = 0x1A;

bool isnumberchar(int c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The value of the longest leading part of `text` that forms a decimal
// number: an optional '-', then digits holding at most one '.' and at least
// one digit. 0.0 when there is no such part. The text is at most
// maxnumbertext characters of digits, '.' and '-', so the value stays below
// 1e19 in size: it always fits a float, and no infinity or NaN comes out.
double decimalvalue(const char* text, int length) {
    int end = 0;
    if (end < length && text[end] == '-') end++;
    bool point = false;
    bool digit = false;
    while (end < length) {
        if (isdigit(text[end])) {
            digit = true;
        } else if (text[end] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        end++;
    }
    if (!digit) return 0.0;

    // Correctly rounded, and independent of the locale's decimal point.
    double value = 0.0;
    std::from_chars(text, text + end, value, std::chars_format::fixed);
    return value;
}

}  // namespace

int readchar(textfile* input) {
    if (input->ended) return -1;
    for (;;) {
        const int byte = std::fgetc(input->stream);
        if (byte == EOF) {  // the end of the file, or a read error
            input->ended = true;
            return -1;
        }
        if (byte == dosend) {
            input->ended = true;
            return dosend;
        }
        if (byte != carriagereturn) return static_cast<signed char>(byte);
    }
}

float getvalue(textfile* input) {
    int c = readchar(input);
    while (c != '#') {
        c = readchar(input);
        if (input->ended) return endofdata;
    }

    // The whole run of number characters is consumed; the characters beyond
    // the buffer are dropped. At the end of the data readchar gives a byte
    // that is no number character, which ends the run.
    char string[maxnumbertext + 1];
    int n = 0;
    c = readchar(input);
    while (isnumberchar(c)) {
        if (n < maxnumbertext) string[n++] = static_cast<char>(c);
        c = readchar(input);
    }
    string[n] = '\0';
    return static_cast<float>(decimalvalue(string, n));
}

}  // namespace velmora
