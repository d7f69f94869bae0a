// The DAC's ports and the palettes the BIOS loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "display_test_util.h"

namespace pc {
namespace {

using test::Rig;

TEST(DisplayDac, WritesAndReadsBackWithAutoIncrement) {
  Rig rig;
  rig.out(0x3C8, 0x10);
  // The six writes fill entries 10h and 11h, red, green, blue each; only the low six bits are
  // kept, so FFh becomes 3Fh, and the write index moves on to 12h.
  for (std::uint8_t v : {0x01, 0x02, 0x03, 0x3F, 0xFF, 0x20}) rig.out(0x3C9, v);
  EXPECT_EQ(rig.in(0x3C8), 0x12);
  EXPECT_EQ(rig.display.dac(0x11), (DacEntry{0x3F, 0x3F, 0x20}));  // six bits kept

  // Setting the read index to 10h makes the next six reads of 3C9h return both entries again.
  rig.out(0x3C7, 0x10);
  std::uint8_t got[6];
  for (auto& g : got) g = rig.in(0x3C9);
  const std::uint8_t want[6] = {0x01, 0x02, 0x03, 0x3F, 0x3F, 0x20};
  EXPECT_TRUE(std::equal(got, got + 6, want));
  EXPECT_EQ(rig.in(0x3C7), 0x03);  // in read mode

  // Entry 255 wraps to 0.
  rig.out(0x3C8, 0xFF);
  // Starting at FFh, the first three writes fill entry FFh and the next three wrap to entry 0.
  for (int i = 0; i < 6; ++i) rig.out(0x3C9, 0x2A);
  EXPECT_EQ(rig.display.dac(0x00), (DacEntry{0x2A, 0x2A, 0x2A}));

  // The BIOS services reach the same entries.
  const Regs r = rig.bios(0x1015, 0x0010);
  EXPECT_EQ(r.dh(), 0x01);
  EXPECT_EQ(r.ch(), 0x02);
  EXPECT_EQ(r.cl(), 0x03);
  rig.bios(0x1010, 0x0020, 0x0506, 0x0700);
  EXPECT_EQ(rig.display.dac(0x20), (DacEntry{0x07, 0x05, 0x06}));
}

TEST(DisplayDac, PixelMaskSelectsEntries) {
  Rig rig;
  rig.setMode(0x38);
  rig.display.writeMemory(0xA0000, 0x2F);
  rig.dacWrite(0x0F, 0x3F, 0x00, 0x00);
  // The mask is ANDed with each pixel value: 2Fh & 0Fh = 0Fh, the entry just set to pure red.
  rig.out(0x3C6, 0x0F);
  Frame f;
  rig.display.scanOut(f);
  EXPECT_EQ(f.pixels[0], 0xFF0000u);
}

struct Hsv {
  double h, s, v;
};
// Converts a six-bit DAC entry to hue in degrees, saturation and value, with each channel scaled
// to 0..1 by dividing by 63.
Hsv hsv(DacEntry e) {
  const double r = e.r / 63.0, g = e.g / 63.0, b = e.b / 63.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    if (mx == r) h = 60 * std::fmod((g - b) / d + 6, 6);
    else if (mx == g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  return {h, mx > 0 ? d / mx : 0, mx};
}

TEST(DisplayDac, Mode38hLoadsTheVgaPaletteWithItsThreeIntensities) {
  Rig rig;
  rig.setMode(0x38);
  const Display& d = rig.display;
  EXPECT_EQ(d.dac(6), (DacEntry{0x2A, 0x15, 0x00}));  // brown
  EXPECT_EQ(d.dac(15), (DacEntry{0x3F, 0x3F, 0x3F}));
  EXPECT_EQ(d.dac(16), (DacEntry{0, 0, 0}));
  EXPECT_EQ(d.dac(31), (DacEntry{0x3F, 0x3F, 0x3F}));
  EXPECT_EQ(d.dac(32), (DacEntry{0x00, 0x00, 0x3F}));
  EXPECT_EQ(d.dac(40), (DacEntry{0x3F, 0x00, 0x00}));
  EXPECT_EQ(d.dac(48), (DacEntry{0x00, 0x3F, 0x00}));
  EXPECT_EQ(d.dac(248), (DacEntry{0, 0, 0}));
  // From entry 32 the test expects three blocks of 72 entries, at high, medium and low intensity,
  // so b, b+72 and b+144 share hue and saturation while the value falls.
  for (int b : {33, 46, 53, 42, 59, 43, 100}) {
    SCOPED_TRACE(b);
    const Hsv high = hsv(d.dac(static_cast<std::uint8_t>(b))), medium = hsv(d.dac(static_cast<std::uint8_t>(b + 72))),
              low = hsv(d.dac(static_cast<std::uint8_t>(b + 144)));
    // Hues of neighbouring entries are 15 degrees apart.
    EXPECT_NEAR(medium.h, high.h, 4);
    EXPECT_NEAR(low.h, high.h, 4);
    EXPECT_NEAR(medium.s, high.s, 0.05);
    EXPECT_NEAR(low.s, high.s, 0.05);
    EXPECT_GT(high.v, medium.v);
    EXPECT_GT(medium.v, low.v);
  }
}

TEST(DisplayDac, SixteenColourModesMapTheAttributePaletteToEgaColours) {
  Rig rig;
  rig.setMode(0x12);
  // Palette register 6 maps to 14h, the brown entry, and registers 8-15 map to the bright entries
  // 38h-3Fh.
  const std::uint8_t want[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rig.display.attribute(static_cast<std::uint8_t>(i)), want[i]);
  EXPECT_EQ(rig.display.dac(0x14), (DacEntry{0x2A, 0x15, 0x00}));
  EXPECT_EQ(rig.display.dac(0x39), (DacEntry{0x15, 0x15, 0x3F}));
  EXPECT_EQ(rig.display.dac(0x07), (DacEntry{0x2A, 0x2A, 0x2A}));
  // Through the BIOS: set and read a palette register.
  rig.bios(0x1000, 0x2A03);
  EXPECT_EQ(rig.bios(0x1007, 0x0003).bh(), 0x2A);
}

}  // namespace
}  // namespace pc
