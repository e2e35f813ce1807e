// The text as a row of letters: one 120-unit slot a character along x, the
// whole row turned as one body about the own origin of the character at
// size / 2, then moved by the view's offset.
#include <cstring>

#include "shapes/fastdraw.h"
#include "shapes/letters.h"

namespace velmora {

// Letter index of a character: 0..25 for a and A to z and Z, -1 otherwise.
static int letterindex(unsigned char code) {
    int data = -1;
    if (code >= 'a' && code <= 'z') data = code - 'a';
    if (code >= 'A' && code <= 'Z') data = code - 'A';
    return data;
}

void put3dtext(const char* text, const letter* first, const _3dcoords* offset,
               const _3dcoords* rotation, const coords* middle, float zoom, float aspect) {
    put3dtextfast(text, first, offset, rotation, middle, zoom, aspect);
}

void put3dtextplain(const char* text, const letter* first, const _3dcoords* offset,
                    const _3dcoords* rotation, const coords* middle, float zoom, float aspect) {
    // Lengths and the start position in 64-bit integers: an argument can be
    // far longer than 16 bits can count, and the row stays centred anyway.
    const int64_t size = static_cast<int64_t>(std::strlen(text));
    float x = static_cast<float>(-((size / 2) * slotwidth));

    for (int64_t n = 0; n < size; n++) {
        const int data = letterindex(static_cast<unsigned char>(text[n]));
        if (data >= 0) {
            _3dcoords swap = {x, 0, 0};
            _3drotate(1, &swap, rotation->x, rotation->y, rotation->z);
            swap.x = swap.x + offset->x;
            swap.y = swap.y + offset->y;
            swap.z = swap.z + offset->z;

            // A list shorter than the letter needs: the letter draws nothing.
            const letter* current = first;
            for (int m = 0; m != data && current; m++) current = current->next;
            if (current) drawletter(current, &swap, rotation, middle, zoom, aspect);
        }
        x = static_cast<float>(x + 120.0);
    }
}

void drawletter(const letter* myletter, const _3dcoords* offset, const _3dcoords* rotation,
                const coords* midscreen, float zoom, float aspect) {
    // Only the first 40 points fit the working copy; only the first 20 are
    // ever drawn.
    _3dcoords xyz[maxcopied];
    const int16_t count = myletter->numpoints < maxcopied ? myletter->numpoints : maxcopied;
    for (int16_t n = 0; n < count; n++) xyz[n] = myletter->points[n];
    _3drotate(count, xyz, rotation->x, rotation->y, rotation->z);
    draw3d(count, xyz, offset, midscreen, zoom, aspect);
}

}  // namespace velmora
