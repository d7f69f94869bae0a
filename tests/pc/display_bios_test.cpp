// Video BIOS character output, cursor and scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display_test_util.h"
#include "pc/fonts.h"

namespace pc {
namespace {

using test::Rig;

// In mode 38h a glyph cell is 8 pixels wide and 16 scan lines tall, and memory has a pitch of 1024
// bytes, so row 2, column 3 starts at byte 32*1024 + 24.
TEST(DisplayBios, TeletypeInMode38hDrawsTheGlyphInItsCellAndAdvances) {
  Rig rig;
  rig.setMode(0x38);
  rig.display.fillMemory(0xA0000, 0x77, 0x10000);  // a background to overwrite
  rig.bios(0x0200, 0, 0, 0x0203);               // row 2, column 3
  rig.bios(0x0E41, 0x002C);                      // 'A' in colour 2Ch
  const std::uint8_t* g = fonts::glyph(16, 'A');
  // Each lit font bit becomes colour 2Ch and each clear bit 00h; bit 7 of a glyph line is the
  // leftmost pixel, hence the shift by 7 - k.
  for (int l = 0; l < 16; ++l)
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(rig.display.memoryByte((32u + l) * 1024 + 24 + k), (g[l] >> (7 - k) & 1) ? 0x2C : 0x00) << l << "," << k;
  EXPECT_EQ(rig.display.memoryByte(32u * 1024 + 23), 0x77);
  EXPECT_EQ(rig.display.memoryByte(48u * 1024 + 24), 0x77);
  const Regs r = rig.bios(0x0300);
  EXPECT_EQ(r.dh(), 2);
  EXPECT_EQ(r.dl(), 4);
  // AH from service 0Fh is the column count: 1024 pixels / 8 = 128.
  EXPECT_EQ(rig.bios(0x0F00).ah(), 128);
}

TEST(DisplayBios, TeletypeHandlesControlsWrapsAndScrolls) {
  Rig rig;
  rig.bios(0x0200, 0, 0, 0x0500);
  // A lands in column 0 and B in column 1; the backspace steps back, so C overwrites B; CR and LF
  // move to row 6, column 0 for D; the bell prints nothing.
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
  // Writing X at row 24, column 79 wraps the cursor past the last row, so the screen scrolls up
  // one line and X ends on row 23.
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
  // Four copies from column 78 run on to 10,78, 10,79, 11,0 and 11,1, leaving 11,2 blank.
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
  // Page 1 starts 8000h bytes into each plane; colour 0Eh has bits 1-3 set, so plane 1 is filled
  // and plane 0 stays clear.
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
  // Bit 5 of the start line in CH is passed through to CRTC register 0Ah, where it hides the
  // cursor.
  rig.bios(0x0100, 0, 0x2000);
  EXPECT_EQ(rig.display.crtc(0x0A) & 0x20, 0x20);
  rig.bios(0x0100, 0, 0x0D0E);
  EXPECT_EQ(rig.display.crtc(0x0A), 0x0D);
  EXPECT_EQ(rig.bios(0x0300).cx, 0x0D0E);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// Services that read or write tables in conventional memory.
TEST(DisplayBios, TableServicesUseSystemMemory) {
  test::Rig rig;
  std::vector<std::uint8_t> ram(0x10000, 0);
  // Both hooks mask addresses to 64 KB, so the segment:offset pairs below index ram directly, e.g.
  // 0100:0010 is 1010h.
  rig.display.connectSystemMemory({[&](std::uint32_t a) { return ram[a & 0xFFFF]; },
                                   [&](std::uint32_t a, std::uint8_t v) { ram[a & 0xFFFF] = v; }});
  auto call = [&](std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx, std::uint16_t es,
                  std::uint16_t bp = 0) {
    Regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.es = es, r.bp = bp;
    rig.display.int10(r, 0);
  };
  // DAC block: three entries from 0100:0010, read back to 0100:0040.
  const std::uint8_t entries[9] = {1, 2, 3, 4, 5, 6, 0x3F, 0x3E, 0x3D};
  std::copy(entries, entries + 9, ram.begin() + 0x1010);
  // Sets three DAC entries, starting at BX=40h, from ES:DX; entry 41h takes the second triple
  // 4,5,6.
  call(0x1012, 0x0040, 3, 0x0010, 0x0100);
  EXPECT_EQ(rig.display.dac(0x41), (DacEntry{4, 5, 6}));
  call(0x1017, 0x0040, 3, 0x0040, 0x0100);
  EXPECT_TRUE(std::equal(entries, entries + 9, ram.begin() + 0x1040));

  // All palette registers and the overscan colour.
  for (int i = 0; i < 17; ++i) ram[0x2000 + i] = static_cast<std::uint8_t>(16 - i);
  // Loads 17 bytes from 0200:0000: sixteen palette registers, then the overscan colour, which
  // lands in attribute register 11h; with values 16 - i, register 0 gets 16 and register 15 gets
  // 1.
  call(0x1002, 0, 0, 0x0000, 0x0200);
  EXPECT_EQ(rig.display.attribute(0x00), 16);
  EXPECT_EQ(rig.display.attribute(0x0F), 1);
  EXPECT_EQ(rig.display.attribute(0x11), 0);

  // A string with its own attributes at row 3, column 70, cursor moved.
  const std::uint8_t text[] = {'h', 0x1F, 'i', 0x2E, '\r', 0x07, '\n', 0x07, '!', 0x4F};
  std::copy(std::begin(text), std::end(text), ram.begin() + 0x3000);
  // AL=03 writes CX=5 character/attribute pairs from ES:BP 0300:0000 at DX=0346h (row 3, column
  // 70) and moves the cursor; CR and LF act as controls, so '!' goes to row 4, column 0 and the
  // cursor ends at column 1.
  call(0x1303, 0x0000, 5, 0x0346, 0x0300, 0x0000);
  EXPECT_EQ(rig.display.textCell(0, 3, 70).character, 'h');
  EXPECT_EQ(rig.display.textCell(0, 3, 71).attribute, 0x2E);
  EXPECT_EQ(rig.display.textCell(0, 4, 0).character, '!');
  EXPECT_EQ(rig.display.textCell(0, 4, 0).attribute, 0x4F);
  EXPECT_EQ(rig.display.cursor(0).row, 4);
  EXPECT_EQ(rig.display.cursor(0).column, 1);
}

TEST(DisplayBios, ScrollWindowDownFillsWithTheGivenAttribute) {
  test::Rig rig;
  for (int row = 0; row < 25; ++row) {
    rig.bios(0x0200, 0, 0, static_cast<std::uint16_t>(row << 8));
    rig.bios(static_cast<std::uint16_t>(0x0900 | ('A' + row)), 0x0007, 80);
  }
  // AH=07 scrolls down by AL=2 inside the window CX..DX and blanks its top two rows with BH=30h;
  // row 4 now shows row 2's C and row 6 shows row 4's E.
  rig.bios(0x0702, 0x3000, 0x0205, 0x060A);  // rows 2-6, columns 5-10, two lines down
  EXPECT_EQ(rig.display.textCell(0, 2, 5).character, ' ');
  EXPECT_EQ(rig.display.textCell(0, 3, 10).attribute, 0x30);
  EXPECT_EQ(rig.display.textCell(0, 4, 5).character, 'C');
  EXPECT_EQ(rig.display.textCell(0, 6, 10).character, 'E');
  EXPECT_EQ(rig.display.textCell(0, 6, 11).character, 'G');  // outside the window
  EXPECT_EQ(rig.display.textCell(0, 7, 5).character, 'H');
}

}  // namespace
}  // namespace pc
