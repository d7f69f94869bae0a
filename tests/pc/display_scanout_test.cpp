// The picture: display start, pixel panning and scan line repeats move and
// stretch it exactly; text cells and pages; sizes and shape.
#include <gtest/gtest.h>

#include "display_test_util.h"
#include "pc/fonts.h"

namespace pc {
namespace {

using test::pixel;
using test::Rig;

// Mode 38h with every DAC entry a distinct colour and every picture byte a
// function of its position, so any shift shows.
class Picture256 : public testing::Test {
 protected:
  void SetUp() override {
    rig.setMode(0x38);
    for (int i = 0; i < 256; ++i) rig.dacWrite(static_cast<std::uint8_t>(i), i & 63, i >> 2, (i * 7) & 63);
    std::vector<std::uint8_t> row(1024);
    for (int y = 0; y < 770; ++y) {
      for (int x = 0; x < 1024; ++x) row[x] = static_cast<std::uint8_t>(x * 5 + y * 3 + (x >> 8) * 17);
      for (int half = 0; half < 1024; half += 512) {  // a row never straddles a bank
        const std::uint32_t a = static_cast<std::uint32_t>(y) * 1024 + half;
        const auto bank = static_cast<std::uint8_t>(a >> 16);
        rig.out(0x3CD, static_cast<std::uint8_t>(bank | bank << 4));
        rig.display.writeMemoryBlock(0xA0000 + (a & 0xFFFF), row.data() + half, 512);
      }
    }
    base = rig.shot();
  }
  // The colour of picture byte a.
  std::uint32_t colourAt(std::uint32_t a) const {
    const std::uint8_t i = rig.display.memoryByte(a);
    return test::rgb6(i & 63, i >> 2, (i * 7) & 63);
  }
  Rig rig;
  Frame base;
};

TEST_F(Picture256, StartCountsFourPixelsAndPanningTwo) {
  ASSERT_EQ(base.width, 1024);
  ASSERT_EQ(base.height, 768);
  for (int y : {0, 100, 767})
    for (int x : {0, 1, 513, 1023}) ASSERT_EQ(pixel(base, x, y), colourAt(1024u * y + x));

  rig.start(1);
  const Frame s1 = rig.shot();
  rig.attr(0x13, 1);  // the program writes 33h, then the panning value
  const Frame s1p1 = rig.shot();
  for (int y : {0, 1, 300, 767}) {
    for (int x = 0; x < 1018; x += 37) {
      EXPECT_EQ(pixel(s1, x, y), pixel(base, x + 4, y)) << x << "," << y;
      EXPECT_EQ(pixel(s1p1, x, y), pixel(base, x + 6, y)) << x << "," << y;
    }
    // The line runs on into the next row of memory.
    EXPECT_EQ(pixel(s1p1, 1023, y), colourAt(1024u * y + 1023 + 6));
  }
}

TEST_F(Picture256, ProgramPositionsMoveThePictureByThemselves) {
  // The program's register values for a picture position pos (even).
  for (std::uint32_t pos : {0u, 2u, 6u, 1024u * 2 + 10, 1024u * 2 + 4}) {
    rig.crtc(0x0D, static_cast<std::uint8_t>((pos & 0x3FC) >> 2));
    rig.crtc(0x0C, static_cast<std::uint8_t>((pos >> 8) >> 2));
    rig.attr(0x13, static_cast<std::uint8_t>((pos & 2) >> 1));
    const Frame f = rig.shot();
    for (int y : {0, 400})
      for (int x : {0, 700}) EXPECT_EQ(pixel(f, x, y), colourAt(pos + 1024u * y + x)) << pos;
  }
}

TEST_F(Picture256, RowsBelowThePictureShowWhenTheStartMovesDown) {
  rig.start(2 * 1024 / 4);  // two rows down
  const Frame f = rig.shot();
  EXPECT_EQ(pixel(f, 10, 766), colourAt(768u * 1024 + 10));
  EXPECT_EQ(pixel(f, 10, 767), colourAt(769u * 1024 + 10));
}

TEST_F(Picture256, MaximumScanLinePlus31RepeatsEachLine32Times) {
  const std::uint8_t saved = rig.crtc(0x09);
  rig.crtc(0x09, static_cast<std::uint8_t>(saved + 31));
  const Frame f = rig.shot();
  for (int y = 0; y < 768; y += 5)
    for (int x : {0, 333, 1023}) ASSERT_EQ(pixel(f, x, y), pixel(base, x, y / 32)) << y;
  rig.crtc(0x09, saved);
  EXPECT_EQ(rig.shot().pixels, base.pixels);
}

TEST(DisplayScanOut, PlanarStartCountsEightPixelsAndPanningOne) {
  Rig rig;
  rig.setMode(0x12);
  // Identity attribute palette and distinct DAC colours for 0-15.
  for (int i = 0; i < 16; ++i) rig.attr(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i));
  for (int i = 0; i < 16; ++i) rig.dacWrite(static_cast<std::uint8_t>(i), i * 4, 63 - i * 4, i * 2);
  // Colour of pixel (x, y) = (x + y) mod 16, written plane by plane.
  for (int p = 0; p < 4; ++p) {
    rig.seq(0x02, static_cast<std::uint8_t>(1 << p));
    for (int y = 0; y < 481; ++y)
      for (int b = 0; b < 80; ++b) {
        std::uint8_t v = 0;
        for (int k = 0; k < 8; ++k) v = static_cast<std::uint8_t>(v << 1 | (((b * 8 + k + y) % 16) >> p & 1));
        rig.display.writeMemory(0xA0000 + y * 80 + b, v);
      }
  }
  const Frame base = rig.shot();
  ASSERT_EQ(base.width, 640);
  ASSERT_EQ(base.height, 480);
  for (int x = 0; x < 32; ++x) ASSERT_EQ(pixel(base, x, 3), test::rgb6(((x + 3) % 16) * 4, 63 - ((x + 3) % 16) * 4, ((x + 3) % 16) * 2));

  rig.start(1);
  const Frame s1 = rig.shot();
  rig.attr(0x13, 3);
  const Frame s1p3 = rig.shot();
  for (int y : {0, 7, 479})
    for (int x = 0; x < 629; x += 13) {
      EXPECT_EQ(pixel(s1, x, y), pixel(base, x + 8, y));
      EXPECT_EQ(pixel(s1p3, x, y), pixel(base, x + 11, y));
    }

  rig.attr(0x13, 0);
  rig.start(0);
  rig.crtc(0x09, static_cast<std::uint8_t>(rig.crtc(0x09) + 31));
  const Frame stretched = rig.shot();
  for (int y = 0; y < 480; y += 7) EXPECT_EQ(pixel(stretched, 100, y), pixel(base, 100, y / 32));
}

TEST(DisplayScanOut, SixteenColourModesShowColourSixBrown) {
  struct Case {
    AdapterKind kind;
    std::uint8_t mode;
  };
  for (Case c : {Case{AdapterKind::Svga, 0x12}, Case{AdapterKind::Svga, 0x10}, Case{AdapterKind::Vga, 0x03},
                 Case{AdapterKind::Ega, 0x10}, Case{AdapterKind::Ega, 0x03}, Case{AdapterKind::Cga, 0x03}}) {
    SCOPED_TRACE(testing::Message() << adapterKindName(c.kind) << " mode " << std::hex << int(c.mode));
    Rig rig(c.kind);
    rig.setMode(c.mode);
    if (c.mode == 0x03) {
      rig.display.writeMemory(0xB8000, 0xDB);  // full block
      rig.display.writeMemory(0xB8001, 0x06);
    } else {
      rig.gc(0x01, 0x0F), rig.gc(0x00, 0x06);
      rig.display.writeMemory(0xA0000, 0);
    }
    EXPECT_EQ(pixel(rig.shot(), 0, 0), 0xAA5500u);
  }
}

TEST(DisplayScanOut, Mode12hColoursFollowDacEntriesOnceTheAttributePaletteIsIdentity) {
  Rig rig;
  rig.setMode(0x12);
  rig.gc(0x01, 0x0F), rig.gc(0x00, 0x09);
  rig.display.writeMemory(0xA0000, 0);
  EXPECT_EQ(pixel(rig.shot(), 0, 0), 0x5555FFu);  // EGA colour 39h: light blue
  // The library's remapping: palette registers 0-15 to 0-15 with the
  // palette address source clear, then the display re-enabled.
  rig.in(0x3DA);
  for (int i = 0; i < 16; ++i) rig.out(0x3C0, static_cast<std::uint8_t>(i)), rig.out(0x3C0, static_cast<std::uint8_t>(i));
  EXPECT_EQ(pixel(rig.shot(), 0, 0), 0x000000u);  // border colour while the palette is open
  rig.out(0x3C0, 0x20);
  rig.dacWrite(9, 0x10, 0x20, 0x30);
  EXPECT_EQ(pixel(rig.shot(), 0, 0), test::rgb6(0x10, 0x20, 0x30));
}

TEST(DisplayScanOut, TextBoxDrawingCharactersReachIntoTheNinthColumn) {
  Rig rig;
  const Frame empty = rig.shot();
  ASSERT_EQ(empty.width, 720);
  ASSERT_EQ(empty.height, 400);
  // Row 0: a horizontal line (C4h) twice, then an inverse bullet (08h),
  // whose glyph is also lit in its eighth column but lies outside C0h-DFh.
  for (int c = 0; c < 3; ++c) {
    rig.display.writeMemory(0xB8000 + 2 * c, c < 2 ? 0xC4 : 0x08);
    rig.display.writeMemory(0xB8000 + 2 * c + 1, 0x0F);
  }
  const Frame f = rig.shot();
  const std::uint8_t* bar = fonts::glyph(16, 0xC4);
  int barRow = -1;
  for (int l = 0; l < 16; ++l)
    if (bar[l] == 0xFF) barRow = l;
  ASSERT_GE(barRow, 0);
  for (int x = 0; x < 18; ++x) EXPECT_EQ(pixel(f, x, barRow), 0xFFFFFFu) << x;  // continuous across the cells
  const std::uint8_t* bullet = fonts::glyph(16, 0x08);
  for (int l = 0; l < 16; ++l) {
    if (!(bullet[l] & 1)) continue;
    EXPECT_EQ(pixel(f, 18 + 7, l), 0xFFFFFFu);
    EXPECT_EQ(pixel(f, 18 + 8, l), 0x000000u);  // ninth column blank
  }
}

TEST(DisplayScanOut, TextAttributesUseBrightBackgroundsAndPagesFollowTheBios) {
  Rig rig;
  // On page 1 at row 10: a full block and a blank, attribute C4h (red on
  // bright red, bit 7 being intensity, not blink).
  rig.bios(0x0201, 0x0100, 0, 0x0A05);
  rig.bios(0x09DB, 0x01C4, 1);
  rig.bios(0x0201, 0x0100, 0, 0x0A06);
  rig.bios(0x0920, 0x01C4, 1);
  const Frame page0 = rig.shot();
  EXPECT_EQ(pixel(page0, 5 * 9, 10 * 16), 0x000000u);
  rig.bios(0x0501);
  const Frame page1 = rig.shot();
  EXPECT_EQ(rig.display.crtc(0x0C) << 8 | rig.display.crtc(0x0D), 0x800);
  EXPECT_EQ(pixel(page1, 5 * 9, 10 * 16), 0xAA0000u);
  EXPECT_EQ(pixel(page1, 6 * 9, 10 * 16), 0xFF5555u);
  EXPECT_EQ(rig.display.textCell(1, 10, 5).attribute, 0xC4);
}

TEST(DisplayScanOut, PicturesFillAFourByThreeDisplay) {
  struct Case {
    std::uint8_t mode;
    int w, h;
  };
  for (Case c : {Case{0x03, 720, 400}, Case{0x06, 640, 200}, Case{0x10, 640, 350}, Case{0x12, 640, 480},
                 Case{0x38, 1024, 768}}) {
    Rig rig;
    rig.setMode(c.mode);
    const Frame f = rig.shot();
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
    EXPECT_DOUBLE_EQ(f.displayAspect, 4.0 / 3.0);
    EXPECT_EQ(f.pixels.size(), static_cast<std::size_t>(c.w) * c.h);
  }
}

}  // namespace
}  // namespace pc
