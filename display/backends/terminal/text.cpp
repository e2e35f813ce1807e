/*
 * Turns the screen's grid of text cells into lines, row by row: each row is trimmed, made
 * printable and wrapped, then the list is cut at both ends.
 */
#include "display/backends/terminal/text.h"

namespace velmora {

char textcell(unsigned char byte) {
    if (byte == 0) return ' ';
    return byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '?';
}

std::vector<std::string> textlines(const screen& s, int width, int height) {
    if (width < 1) width = 1;
    std::vector<std::string> lines;
    std::size_t kept = 0;  // lines up to the last one holding text
    for (int row = 0; row < textrows; row++) {
        int used = textcols;
        while (used > 0 && s.text[row][used - 1] == 0) used--;
        std::string line;
        for (int col = 0; col < used; col++) line += textcell(s.text[row][col]);
        // Runs once even for a blank row, so gaps between texts stay as empty lines; 100
        // characters at width 40 give lines of 40, 40 and 20.
        do {
            lines.push_back(line.substr(0, static_cast<std::size_t>(width)));
            line.erase(0, static_cast<std::size_t>(width));
        } while (!line.empty());
        if (used > 0) kept = lines.size();
    }
    lines.resize(kept);
    const std::size_t room = height > 0 ? static_cast<std::size_t>(height) : 0;
    if (lines.size() > room) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(room));
    return lines;
}

}  // namespace velmora
