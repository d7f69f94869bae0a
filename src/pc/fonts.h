// The character generator's glyphs: code page 437 in cells 8 pixels wide,
// one byte per row, bit 7 leftmost. Generated at build time from Debian's
// console fonts (tools/psf2cpp, cmake/Fonts.cmake).
#pragma once
#include <cstdint>

namespace pc::fonts {

extern const std::uint8_t kFont8x8[256 * 8];
extern const std::uint8_t kFont8x14[256 * 14];
extern const std::uint8_t kFont8x16[256 * 16];

// Rows of one glyph in the font of the given cell height (8, 14 or 16).
inline const std::uint8_t* glyph(int height, std::uint8_t code) {
  switch (height) {
    case 8: return kFont8x8 + code * 8;
    case 14: return kFont8x14 + code * 14;
    default: return kFont8x16 + code * 16;
  }
}

}  // namespace pc::fonts
