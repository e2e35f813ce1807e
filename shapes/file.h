// file.h: the number reader of the letter shape file.
//
// The file is text: values, each a '#' directly followed by a number text
// (digits, '.' and '-'), with anything but '#' as filler between them. It is
// read once, front to back, one byte at a time, nothing put back. Reading is
// DOS text mode done by hand, since this platform translates nothing: a
// carriage return is dropped, and a byte 1Ah ends the data as the end of the
// file does. A read error ends the data too.
#pragma once

#include <cstdio>

namespace velmora {

// The value read once the data has ended, and on every read after.
constexpr float endofdata = -9999.0f;

// The longest number text that is converted; a longer run is consumed whole
// and only its first maxnumbertext characters count.
constexpr int maxnumbertext = 19;

// An open letter shape file, read in text mode.
struct textfile {
    std::FILE* stream;
    bool ended;  // the data has ended: end of file, byte 1Ah or read error
};

// The next byte of the data as a signed char widened to int, carriage
// returns dropped; sets `ended` (and gives 0x1A or -1) at the end of the data.
int readchar(textfile* input);

// Skips filler up to the next '#', reads the number text and the one
// character behind it, and gives the value rounded to float; endofdata
// when the data ends before a marker. The value is that of the longest
// leading part of the text that forms a decimal number (an optional '-',
// digits with at most one '.', at least one digit), rounded to the nearest
// double and then to float; 0.0 without such a part. Nineteen characters
// of digits stay below 1e19, so the value is always finite.
float getvalue(textfile* input);

}  // namespace velmora
