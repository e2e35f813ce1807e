// letters.h: the letter list read from the letter shape file, and the text
// drawn as a row of letters turned in space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/rotate.h"
#include "shapes/file.h"

namespace velmora {

// One letter shape: a closed outline in the plane z = 0, about the letter's
// own origin, x to the right and y downward in the start view.
struct letter {
    int16_t numpoints;
    _3dcoords* points;  // numpoints points, owned by this record
    letter* next;       // null in the last record
};

// Every letter gets a slot this wide along x.
constexpr int16_t slotwidth = 120;

// The working copy of one letter holds this many points.
constexpr int maxcopied = 40;

// Reads the whole file into a new letter list, A first. Null when there is
// no list: the heap refused the head record or a points array, the letter
// count is below 1, or a letter's point count is below 1. A failed load gives
// back everything it took. When the heap refuses the record of a later
// letter, the list ends with the letters read so far. A letter keeps every
// point it has, also beyond maxcopied. Counts are truncated toward zero and
// take the low 16 bits of the result.
letter* loadletters(textfile* input);

// Where the loader takes its memory from, and where a failed load gives it
// back. Tests point these at an allocator that refuses a chosen request and
// counts what comes back; null means std::malloc and std::free.
extern void* (*letteralloc)(std::size_t bytes);
extern void (*letterfree)(void* block);

// Draws the text as a row of letters, 120 units a character, turned as one
// body by `rotation` and moved by `offset`. Reads everything it is given and
// changes nothing.
void put3dtext(const char* text, const letter* first, const _3dcoords* offset,
               const _3dcoords* rotation, const coords* middle, float zoom, float aspect);

// Turns a working copy of one letter and draws it with its own origin at
// `offset` (the letter place).
void drawletter(const letter* myletter, const _3dcoords* offset, const _3dcoords* rotation,
                const coords* midscreen, float zoom, float aspect);

}  // namespace velmora
