// The glyph tables converted from the console fonts.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "pc/fonts.h"

namespace pc {
namespace {

TEST(DisplayFonts, EveryCodePage437GlyphIsDrawnInEachSize) {
  for (int h : {8, 14, 16}) {
    SCOPED_TRACE(h);
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t* g = fonts::glyph(h, static_cast<std::uint8_t>(c));
      int lit = 0;
      for (int l = 0; l < h; ++l) lit += std::popcount(g[l]);
      const bool blank = c == 0x00 || c == 0x20 || c == 0xFF;
      EXPECT_EQ(lit == 0, blank) << std::hex << c;
    }
    // Box drawing and blocks where the cell's edges need them.
    const std::uint8_t* full = fonts::glyph(h, 0xDB);
    for (int l = 0; l < h; ++l) EXPECT_EQ(full[l], 0xFF);
    const std::uint8_t* upper = fonts::glyph(h, 0xDF), *lower = fonts::glyph(h, 0xDC);
    EXPECT_EQ(upper[0], 0xFF);
    EXPECT_EQ(upper[h - 1], 0x00);
    EXPECT_EQ(lower[0], 0x00);
    EXPECT_EQ(lower[h - 1], 0xFF);
    const std::uint8_t* vertical = fonts::glyph(h, 0xB3), *cross = fonts::glyph(h, 0xC5);
    EXPECT_EQ(vertical[0], vertical[h - 1]);
    EXPECT_NE(vertical[0], 0);
    int fullRows = 0;
    for (int l = 0; l < h; ++l) fullRows += cross[l] == 0xFF;
    EXPECT_GE(fullRows, 1);
    EXPECT_NE(cross[0], 0);
    EXPECT_NE(std::memcmp(fonts::glyph(h, 0xE0), fonts::glyph(h, 0xE1), h), 0);  // alpha is not sharp s
  }
}

}  // namespace
}  // namespace pc
