// Video BIOS character output, cursor and scrolling.
#include <gtest/gtest.h>

#include "display_test_util.h"
#include "pc/fonts.h"

namespace pc {
namespace {

using test::Rig;

TEST(DisplayBios, TeletypeInMode38hDrawsTheGlyphInItsCellAndAdvances) {
  Rig rig;
  rig.setMode(0x38);
  rig.display.fillMemory(0xA0000, 0x77, 0x10000);  // a background to overwrite
  rig.bios(0x0200, 0, 0, 0x0203);               // row 2, column 3
  rig.bios(0x0E41, 0x002C);                      // 'A' in colour 2Ch
  const std::uint8_t* g = fonts::glyph(16, 'A');
  for (int l = 0; l < 16; ++l)
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(rig.display.memoryByte((32u + l) * 1024 + 24 + k), (g[l] >> (7 - k) & 1) ? 0x2C : 0x00) << l << "," << k;
  EXPECT_EQ(rig.display.memoryByte(32u * 1024 + 23), 0x77);
  EXPECT_EQ(rig.display.memoryByte(48u * 1024 + 24), 0x77);
  const Regs r = rig.bios(0x0300);
  EXPECT_EQ(r.dh(), 2);
  EXPECT_EQ(r.dl(), 4);
  EXPECT_EQ(rig.bios(0x0F00).ah(), 128);
}

TEST(DisplayBios, TeletypeHandlesControlsWrapsAndScrolls) {
  Rig rig;
  rig.bios(0x0200, 0, 0, 0x0500);
  for (char c : std::string("AB\bC\r\nD\a")) rig.bios(static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c)));
  EXPECT_EQ(rig.display.textCell(0, 5, 0).character, 'A');
  EXPECT_EQ(rig.display.textCell(0, 5, 1).character, 'C');
  EXPECT_EQ(rig.display.textCell(0, 6, 0).character, 'D');
  EXPECT_EQ(rig.display.cursor(0).row, 6);
  EXPECT_EQ(rig.display.cursor(0).column, 1);
  // The hardware cursor follows: cell 6*80+1.
  EXPECT_EQ(rig.display.crtc(0x0E) << 8 | rig.display.crtc(0x0F), 6 * 80 + 1);

  // Last cell of the screen: the character goes there, then all scrolls up.
  rig.bios(0x0200, 0, 0, 0x184F);
  rig.bios(0x0E58);
  EXPECT_EQ(rig.display.textCell(0, 23, 79).character, 'X');
  EXPECT_EQ(rig.display.textCell(0, 5, 0).character, 'D');  // was row 6
  EXPECT_EQ(rig.display.textCell(0, 24, 0).character, ' ');
  EXPECT_EQ(rig.display.cursor(0).row, 24);
  EXPECT_EQ(rig.display.cursor(0).column, 0);
}

TEST(DisplayBios, WriteCharacterRepeatsWithoutMovingTheCursor) {
  Rig rig;
  rig.bios(0x0200, 0, 0, 0x0A4E);  // row 10, column 78
  rig.bios(0x092A, 0x001F, 4);
  EXPECT_EQ(rig.display.textCell(0, 10, 78).character, '*');
  EXPECT_EQ(rig.display.textCell(0, 11, 1).character, '*');
  EXPECT_EQ(rig.display.textCell(0, 11, 1).attribute, 0x1F);
  EXPECT_EQ(rig.display.textCell(0, 11, 2).character, ' ');
  rig.bios(0x0A2B, 0x0000, 1);  // character only: the attribute stays
  EXPECT_EQ(rig.display.textCell(0, 10, 78).character, '+');
  EXPECT_EQ(rig.display.textCell(0, 10, 78).attribute, 0x1F);
  EXPECT_EQ(rig.display.cursor(0).column, 78);
}

TEST(DisplayBios, GraphicsPagesInMode10h) {
  Rig rig;
  rig.setMode(0x10);
  rig.bios(0x0201, 0x0100, 0, 0x0000);
  rig.bios(0x09DB, 0x010E, 1);  // full block, yellow, on page 1
  EXPECT_EQ(rig.display.planeByte(1, 0x8000), 0xFF);
  EXPECT_EQ(rig.display.planeByte(0, 0x8000), 0x00);
  EXPECT_EQ(rig.display.planeByte(1, 0x0000), 0x00);
  rig.bios(0x0501);
  EXPECT_EQ(rig.bios(0x0F00).bh(), 1);
  Frame f;
  rig.display.scanOut(f);
  EXPECT_EQ(f.pixels[0], 0xFFFF55u);
  // Pages beyond the mode's are refused.
  rig.bios(0x0502);
  EXPECT_EQ(rig.bios(0x0F00).bh(), 1);
}

TEST(DisplayBios, CursorShapeHidesTheCursor) {
  Rig rig;
  rig.bios(0x0100, 0, 0x2000);
  EXPECT_EQ(rig.display.crtc(0x0A) & 0x20, 0x20);
  rig.bios(0x0100, 0, 0x0D0E);
  EXPECT_EQ(rig.display.crtc(0x0A), 0x0D);
  EXPECT_EQ(rig.bios(0x0300).cx, 0x0D0E);
}

}  // namespace
}  // namespace pc
