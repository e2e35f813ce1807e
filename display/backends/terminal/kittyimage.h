// kittyimage.h: a palette picture in kitty's graphics protocol.
//
// The picture goes as a PNG (f=100) of the fewest bits a pixel that hold its
// colours (a white word on black: one bit), rows filtered "up" so that a row
// like the one above it is all zeros, deflated at the highest level. The
// protocol carries it in base64 in chunks of at most 4096 bytes, each an
// APC escape ESC _ G <keys> ; <data> ESC \, all but the last with m=1.
// a=T sends and shows it at the cursor, C=1 leaves the cursor where it was,
// q=2 asks for no reply, i=n names it. A new picture is shown under another
// id before the old one is deleted (a=d,d=I frees its data too), so the
// terminal never shows a blank between the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// The PNG file of `pixels` (width x height indices 0..15, colours in `palette`).
std::vector<uint8_t> encodepicturepng(const uint8_t* pixels, int width, int height, const uint32_t* palette);

// The escapes that show the picture at the cursor as image `id`, then delete
// image `previous` (0: none).
std::string encodekitty(const uint8_t* pixels, int width, int height, const uint32_t* palette, int id,
                        int previous);

// The escape that deletes image `id` and frees its data.
std::string deletekitty(int id);

// Standard base64 with padding.
std::string base64(const uint8_t* bytes, std::size_t count);

}  // namespace velmora
