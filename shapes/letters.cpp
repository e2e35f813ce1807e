// The letter loader: the letter shape file read front to back into a chain
// of letter records, A first.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "shapes/letters.h"

namespace velmora {

void* (*letteralloc)(std::size_t bytes) = nullptr;
void (*letterfree)(void* block) = nullptr;

namespace {

void* take(std::size_t bytes) {
    return letteralloc ? letteralloc(bytes) : std::malloc(bytes);
}

void giveback(void* block) {
    if (letterfree) {
        letterfree(block);
    } else {
        std::free(block);
    }
}

// Gives back every record from `head` on, with its points.
void givebacklist(letter* head) {
    while (head) {
        letter* next = head->next;
        giveback(head->points);
        giveback(head);
        head = next;
    }
}

letter* newrecord() {
    auto* record = static_cast<letter*>(take(sizeof(letter)));
    if (record) *record = {0, nullptr, nullptr};
    return record;
}

// A count: the value truncated toward zero, of which the low 16 bits count.
// A float of 2^63 or more in size is a multiple of 2^40, so its low 16 bits
// are 0. getvalue never gives NaN or an infinity; they count as 0 too.
int16_t countof(float value) {
    if (!std::isfinite(value) || std::fabs(value) >= 0x1p63f) return 0;
    const auto whole = static_cast<int64_t>(value);
    return static_cast<int16_t>(static_cast<uint16_t>(whole));
}

}  // namespace

letter* loadletters(textfile* input) {
    letter* head = newrecord();
    if (!head) return nullptr;

    const int16_t count = countof(getvalue(input));
    if (count < 1) {
        givebacklist(head);
        return nullptr;
    }

    letter* current = head;
    for (int16_t n = 0; n < count;) {
        current->numpoints = countof(getvalue(input));
        if (current->numpoints < 1) {
            givebacklist(head);
            return nullptr;
        }
        current->points = static_cast<_3dcoords*>(
            take(static_cast<std::size_t>(current->numpoints) * sizeof(_3dcoords)));
        if (!current->points) {
            givebacklist(head);
            return nullptr;
        }
        for (int16_t m = 0; m < current->numpoints; m++) {
            const float x = getvalue(input);
            const float y = getvalue(input);
            current->points[m] = {x, y, 0.0f};
        }

        n++;
        if (n < count) {
            letter* next = newrecord();
            if (!next) return head;  // the list ends with the letter just read
            current->next = next;
            current = next;
        }
    }
    return head;
}

}  // namespace velmora
