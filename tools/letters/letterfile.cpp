// The letter shape file: every value a "#" directly followed by its number,
// a space or a line end after it.
#include "tools/letters/letterfile.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace letters {

std::string numbertext(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    if (std::strcmp(text, "-0.00") == 0) return "0.00";
    return text;
}

// Worked out without the text, since the search asks it of every point it
// tries: "%.2f" rounds the exact value times 100 to an integer k, half to
// even, and reading k / 100 as a single gives the single nearest it. A
// double times 100 needs at most 60 bits, so the extended product is exact;
// and k / 100, never a single's midpoint, lies far enough from one that the
// extended quotient rounds to the same single as the exact one.
static_assert(std::numeric_limits<long double>::digits >= 64, "the product below must be exact");

double asread(double v) {
    if (!(std::fabs(v) < 1e30)) return asreadbytext(v);  // beyond a single, or not a number
    const long double k = std::nearbyintl(static_cast<long double>(v) * 100);
    return k == 0 ? 0.0 : static_cast<float>(k / 100);  // "-0.00" is written "0.00"
}

double asreadbytext(double v) {
    const std::string text = numbertext(v);
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return value;
}

std::string letterfile(const std::vector<contour>& outlines, const std::string& title) {
    std::string heading = title;
    for (char& c : heading)
        if (c == '#' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    std::string out = heading + "\n";
    out += "Letters A to Z: the letter count, then for each letter its point count and its outline,\n";
    out += "one point a line (x to the right, y downward, about the letter's middle).\n";
    out += "Holes and separate pieces are reached by a thin cut: out along the same edge and back.\n\n";
    out += '#', out += std::to_string(outlines.size()), out += '\n';
    for (size_t n = 0; n < outlines.size(); n++) {
        out += "\n";
        out += static_cast<char>('A' + n % 26);
        out += " #", out += std::to_string(outlines[n].size()), out += '\n';
        for (const point& p : outlines[n])
            out += '#', out += numbertext(p.x), out += " #", out += numbertext(p.y), out += '\n';
    }
    return out;
}

}  // namespace letters
