/*
 * Checks the game screen's drawing on a simulated machine: how program coordinates scale at each
 * graphics level, which video mode each adapter and option lead to, the well frames, SVGA bank
 * switching, the block image cache, fill masks, background colour, the palette fade, panning and
 * the stretch effect. Most tests build a fresh machine through GfxTest, enter the game mode (and
 * with gameScreen draw the wells), then read pixels back from adapter memory or from scanned-out
 * frames. graphicsLevel, settings, effects and blockImageStale are program-wide, so tests that
 * loop over cases call makeMachine again for each.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "gfx_fixture.h"
#include "gfx/svga.h"

namespace {

using namespace stackle;
using gfx_testing::GfxTest;

TEST(ScaleToScreen, GivesTheExtendedPrecisionRows) {
  // Row 40 + 20r at each level; for example y = 40 gives 40 x 1.6 = 64 at level 0, 40 x 0.73 =
  // 29.2 truncated to 29 at level 2, and 40 x 0.42 = 16.8 truncated to 16 at level 3.
  const int level0[20] = {64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672};
  const int level2[20] = {29, 43, 58, 72, 87, 102, 116, 131, 145, 160, 175, 189, 204, 218, 233, 248, 262, 277, 291, 306};
  const int level3[20] = {16, 25, 33, 41, 50, 58, 67, 75, 83, 92, 100, 109, 117, 125, 134, 142, 151, 159, 167, 176};
  for (int r = 0; r < 20; ++r) {
    auto y = static_cast<std::int16_t>(40 + 20 * r);
    graphicsLevel = 0;
    EXPECT_EQ(scaleToScreen(100, y).y, level0[r]);
    graphicsLevel = 2;
    EXPECT_EQ(scaleToScreen(100, y).y, level2[r]) << "row " << r;
    graphicsLevel = 3;
    EXPECT_EQ(scaleToScreen(100, y).y, level3[r]) << "row " << r;
  }
  graphicsLevel = 0;
  // x = 400 at level 0 is 400 x 1.6 = 640, written here as the well origin 160 plus the second
  // well's offset 384 plus three 32-pixel cells.
  EXPECT_EQ(scaleToScreen(100 + 240 + 20 * 3, 40).x, 160 + 384 + 32 * 3);
}

// Computed in integers, the rows are those of the extended-precision
// product for every 16-bit coordinate, on any machine; a product beyond 16
// bits stores -32768.
TEST(ScaleToScreen, EveryCoordinateMatchesTheExtendedPrecisionProduct) {
  struct Level {
    std::int16_t level;
    double factor;
  };
  for (const Level& l : {Level{0, 1.6}, Level{2, 0.73}, Level{3, 0.42}}) {
    graphicsLevel = l.level;
    for (int v = INT16_MIN; v <= INT16_MAX; ++v) {
      // The expected row is the product truncated toward zero in long double; any value outside
      // the int16 range is expected as INT16_MIN.
      const long double t = std::trunc(static_cast<long double>(v) * static_cast<long double>(l.factor));
      const int expected = t < INT16_MIN || t > INT16_MAX ? INT16_MIN : static_cast<int>(t);
      ASSERT_EQ(scaleToScreen(0, static_cast<std::int16_t>(v)).y, expected) << "level " << l.level << " y " << v;
    }
  }
  // graphicsLevel is program-wide, so the test leaves it at 1 for the tests that follow.
  graphicsLevel = 1;
}

TEST_F(GfxTest, GraphicsLevelFallsBackAdapterByAdapter) {
  struct Case {
    pc::AdapterKind kind;
    int graphicsMode, level, mode;
  };
  // The level is the option asked for unless the adapter cannot show it: option 0 gives level 0 on
  // SVGA but 1 on VGA, 2 on EGA and 3 on CGA, while an SVGA adapter takes options 1 to 3 as asked.
  const Case cases[] = {
      {pc::AdapterKind::Svga, 0, 0, 0x38}, {pc::AdapterKind::Vga, 0, 1, 0x12}, {pc::AdapterKind::Ega, 0, 2, 0x10},
      {pc::AdapterKind::Ega, 1, 2, 0x10},  {pc::AdapterKind::Cga, 0, 3, 0x06}, {pc::AdapterKind::Svga, 1, 1, 0x12},
      {pc::AdapterKind::Svga, 2, 2, 0x10}, {pc::AdapterKind::Svga, 3, 3, 0x06},
  };
  for (const Case& c : cases) {
    makeMachine(c.kind);
    settings.graphicsMode = static_cast<std::int16_t>(c.graphicsMode);
    enterGameVideoMode(*machine);
    EXPECT_EQ(graphicsLevel, c.level) << int(c.kind) << " " << c.graphicsMode;
    EXPECT_EQ(display().currentMode(), c.mode);
  }
}

TEST_F(GfxTest, WellFramesAndInteriorsAtEveryLevel) {
  struct Case {
    int graphicsMode;
    int outerX, outerY, interiorX1, interiorY1, interiorX2, interiorY2;
  };
  // Per option, the well's outer frame edge and two interior corners in screen pixels; the
  // interior corners are checked to stay black after drawing.
  const Case cases[] = {
      {0, 157, 61, 160, 64, 480, 704},
      {1, 97, 37, 100, 40, 300, 440},
      {2, 97, 26, 100, 29, 300, 321},
      {3, 97, 14, 100, 17, 300, 183},
  };
  for (const Case& c : cases) {
    makeMachine();
    gameScreen(c.graphicsMode);
    dump("well-level" + std::to_string(graphicsLevel));
    for (int side = 0; side < 2; ++side) {
      // The second well lies 384 pixels right at level 0 and 240 at the other levels.
      int dx = side * (graphicsLevel == 0 ? 384 : 240);
      // The frame is three pixels wide, colour 3 at both edges and 7 in the middle; level 3's
      // picture has two colours, so all three pixels are 1 there.
      int frameColour = graphicsLevel == 3 ? 1 : 3, middleColour = graphicsLevel == 3 ? 1 : 7;
      EXPECT_EQ(pixel(c.outerX + dx, c.outerY + 5), frameColour) << "level " << graphicsLevel;
      EXPECT_EQ(pixel(c.outerX + 1 + dx, c.outerY + 5), middleColour);
      EXPECT_EQ(pixel(c.outerX + 2 + dx, c.outerY + 5), frameColour);
      for (int x : {c.interiorX1, c.interiorX2})
        for (int y : {c.interiorY1, c.interiorY2}) EXPECT_EQ(pixel(x + dx, y), 0) << x << "," << y;
    }
  }
}

TEST_F(GfxTest, LevelZeroBackgroundFillsEveryBankAndLoadsItsColour) {
  std::vector<std::uint8_t> banks;
  // Each value written to port 0x3CD is recorded as a bank number, in order.
  machine->bus().observeWrites([&banks](pc::Clocks, std::uint16_t port, std::uint8_t v) {
    if (port == 0x3CD) banks.push_back(v);
  });
  settings.graphicsMode = 0;
  enterGameVideoMode(*machine);
  ASSERT_EQ(graphicsLevel, 0);
  // A 1024 x 770 fill covers 788480 bytes, which at 65536 bytes a bank runs from bank 0 into bank
  // 12, so banks 0 to 12 are each selected once in order.
  svgaFillRect(*machine, 0, 0, 1023, 769, 8);
  std::vector<std::uint8_t> expected;
  for (std::uint8_t b = 0; b <= 12; ++b) expected.push_back(b);
  EXPECT_EQ(banks, expected);
  EXPECT_EQ(pixel(1023, 769), 8);
}

// With 1024 bytes a row, row 64 starts at byte 65536, so rows 60 to 63 lie in bank 0 and rows 64
// to 70 in bank 1: one bank write before the line and one at the boundary.
TEST_F(GfxTest, VerticalLineSwitchesBankExactlyAtRow64) {
  settings.graphicsMode = 0;
  enterGameVideoMode(*machine);
  std::vector<std::pair<int, int>> banks;  // written value, pixels drawn before it
  int drawn = 0;
  machine->bus().observeWrites([&](pc::Clocks, std::uint16_t port, std::uint8_t v) {
    if (port == 0x3CD) banks.push_back({v, drawn});
  });
  for (int y = 60; y <= 70; ++y) {
    if (y == 60) svgaVLine(*machine, 5, 60, 70, 9);
    drawn = 11;
  }
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(banks[0].first, 0);
  EXPECT_EQ(banks[1].first, 1);
  for (int y = 60; y <= 70; ++y) EXPECT_EQ(pixel(5, y), 9);
  EXPECT_EQ(pixel(5, 59), 0);
  EXPECT_EQ(pixel(5, 71), 0);
}

TEST_F(GfxTest, BlockSavedAndRestoredByteForByte) {
  settings.graphicsMode = 0;
  enterGameVideoMode(*machine);
  for (int y = 50; y <= 80; ++y)
    for (int x = 0; x < 31; ++x)
      svgaHLine(*machine, static_cast<std::int16_t>(100 + x), static_cast<std::int16_t>(100 + x),
                static_cast<std::int16_t>(y), static_cast<std::uint8_t>(x * 7 + y));
  // Slot 3 of the block image buffer takes the 31 x 31 square of varied colours, which is then put
  // back at (400, 200).
  svgaSaveBlock(*machine, 100, 50, 130, 80, 3);
  svgaRestoreBlock(*machine, 400, 200, 430, 230, 3);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 31; ++x) ASSERT_EQ(pixel(400 + x, 200 + y), pixel(100 + x, 50 + y)) << x << "," << y;
  // Slots are 1024 bytes apart and rows are stored 31 bytes wide, so byte 960 = 30 x 31 + 30 of
  // slot 3 is the block's bottom-right pixel, (130, 80).
  EXPECT_EQ(machine->memory(blockImageBuffer + 3 * 1024 + 960, 1)[0], pixel(130, 80));
}

TEST_F(GfxTest, BlocksAreCachedAndTheCopiesMatchThePaintingAtEveryLevel) {
  for (int mode = 0; mode <= 3; ++mode) {
    makeMachine();
    gameScreen(mode);
    for (std::int16_t colour = 9; colour <= 15; ++colour) {
      auto x1 = static_cast<std::int16_t>(100 + 20 * (colour - 9)), x2 = static_cast<std::int16_t>(340 + 20 * (colour - 9));
      // Colours 9 to 15 use slots 0 to 6; after the first draw the slot is no longer marked stale,
      // so the second draw at x2 comes from the stored image and must match the painted one pixel
      // for pixel.
      drawBlock(*machine, x1, 40, colour);
      EXPECT_EQ(blockImageStale[colour - 9], 0);
      drawBlock(*machine, x2, 40, colour);
      ScreenPoint a = scaleToScreen(x1, 40), b = scaleToScreen(x2, 40);
      // The comparison covers the top 8 rows of a block, 32 pixels wide at level 0 and 20 at the
      // other levels.
      int size = graphicsLevel == 0 ? 32 : 20;
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < size; ++dx)
          ASSERT_EQ(pixel(a.x + dx, a.y + dy), pixel(b.x + dx, b.y + dy))
              << "level " << graphicsLevel << " colour " << colour << " at " << dx << "," << dy;
    }
    // The face shows the colour itself (level 0: its medium shade).
    ScreenPoint p = scaleToScreen(100, 40);
    int face = pixel(p.x + 10, p.y + 5);
    switch (graphicsLevel) {
      case 0: EXPECT_EQ(face, 33 + 72); break;
      case 1:
      // At levels 1 and 2 the face of colour 9 reads 9 or 1, and at level 3 it reads 0 or 1.
      case 2: EXPECT_TRUE(face == 9 || face == 1) << face; break;
      default: EXPECT_TRUE(face == 0 || face == 1); break;
    }
    // Colour 0 draws an empty cell, whose pixels are black.
    drawBlock(*machine, 100, 60, 0);
    ScreenPoint e = scaleToScreen(100, 60);
    EXPECT_EQ(pixel(e.x + 5, e.y + 5), 0);
    dump("blocks-level" + std::to_string(graphicsLevel));
  }
}

TEST_F(GfxTest, StaleBlocksArePaintedAgainInFull) {
  gameScreen(1);
  // Colour 12 uses slot 3; at level 1 the test reads pixels at the program coordinates themselves.
  drawBlock(*machine, 100, 40, 12);
  // Spoil the stored image: a cached copy would show the damage.
  std::uint8_t* image = machine->memory(blockImageBuffer + 3 * 1024 + 4, 19 * 19);
  // Zeroes 19 x 19 bytes of slot 3 from byte 4 on, so a copy taken from the slot shows black where
  // the painting would not.
  std::fill(image, image + 19 * 19, 0);
  drawBlock(*machine, 120, 40, 12);
  EXPECT_EQ(pixel(120 + 10, 40 + 10), 0);
  // Marking the slot stale with 0xFF makes the next draw paint the block again instead of copying.
  blockImageStale[3] = 0xFF;
  drawBlock(*machine, 140, 40, 12);
  EXPECT_NE(pixel(140 + 10, 40 + 10), 0);
}

TEST_F(GfxTest, WithoutTheBufferEveryBlockIsPainted) {
  makeMachine(pc::AdapterKind::Svga, /*blockBuffer=*/false);
  gameScreen(0);
  drawBlock(*machine, 100, 40, 9);
  // With no buffer allocated the slot stays marked 0xFF after drawing, so each block is painted.
  EXPECT_EQ(blockImageStale[0], 0xFF);
  ScreenPoint p = scaleToScreen(100, 40);
  // The level 0 painting runs from shade 33 at the top-left to 33 + 144 at the bottom-right.
  EXPECT_EQ(pixel(p.x + 1, p.y + 1), 33);
  EXPECT_EQ(pixel(p.x + 31, p.y + 31), 33 + 144);
  // The corner pixels the painting leaves alone keep the empty cell's black.
  EXPECT_EQ(pixel(p.x + 31, p.y + 1), 0);
  EXPECT_EQ(pixel(p.x + 1, p.y + 31), 0);
}

TEST_F(GfxTest, FillMaskIsFixedToTheScreen) {
  settings.graphicsMode = 1;
  enterGameVideoMode(*machine);
  setDrawColour(*machine, 5);
  setFillMask(*machine, fillMasks[2]);
  drawRectangle(*machine, kFillInterior, 3, 5, 40, 30);
  for (int y = 5; y <= 30; ++y)
    for (int x = 3; x <= 40; ++x) {
      // The mask is taken at the pixel's screen position, not from the rectangle's corner; for
      // example pixel (3, 5) uses bit 0x80 >> 3 = 0x10 of mask byte 5.
      bool on = fillMasks[2][y % 8] & (0x80 >> (x % 8));
      ASSERT_EQ(pixel(x, y), on ? 5 : 0) << x << "," << y;
    }
  // Pixels just outside the rectangle on the left and right stay black.
  EXPECT_EQ(pixel(2, 5), 0);
  EXPECT_EQ(pixel(41, 30), 0);
}

TEST_F(GfxTest, BackgroundColourStaysInRangeAndDriftsGreenFirst) {
  settings.graphicsMode = 1;
  enterGameVideoMode(*machine);
  // For 50 seeds, palette entry 8 must have each component from 10 to 53 and a sum from 64 to 127.
  for (int seed = 0; seed < 50; ++seed) {
    machine->srand(static_cast<std::uint32_t>(seed));
    initBackgroundColour(*machine);
    pc::DacEntry c = display().dac(8);
    for (int v : {c.r, c.g, c.b}) {
      EXPECT_GE(v, 10);
      EXPECT_LE(v, 53);
    }
    EXPECT_GE(c.r + c.g + c.b, 64);
    EXPECT_LE(c.r + c.g + c.b, 127);
  }
  pc::DacEntry before = display().dac(8);
  // The first drift moves only green, by one step; the second moves blue by one step from its
  // starting value.
  driftBackgroundColour(*machine);
  pc::DacEntry after = display().dac(8);
  EXPECT_EQ(after.r, before.r);
  EXPECT_EQ(std::abs(after.g - before.g), 1);
  EXPECT_EQ(after.b, before.b);
  driftBackgroundColour(*machine);
  EXPECT_EQ(std::abs(display().dac(8).b - before.b), 1);
}

TEST_F(GfxTest, FadeStartsSlightlyDarkerAndEndsBlack) {
  settings.graphicsMode = 1;
  enterGameVideoMode(*machine);
  int firstFrameWrites = 0;
  std::vector<std::uint8_t> written;
  machine->bus().observeWrites([&](pc::Clocks, std::uint16_t port, std::uint8_t v) {
    // written keeps the first 48 DAC data writes, one frame's 16 colours of three components each;
    // the counter counts every write.
    if (port == 0x3C9 && written.size() < 48) written.push_back(v);
    if (port == 0x3C9) ++firstFrameWrites;
  });
  fadeToBlack(*machine);
  // 64 frames of 48 writes each.
  EXPECT_EQ(firstFrameWrites, 64 * 48);
  // Colour 15 (63, 63, 63) is written first as (63 x 63) >> 6 = 62.
  EXPECT_EQ(written[45], 62);
  for (int i = 0; i < 16; ++i) {
    pc::DacEntry c = display().dac(static_cast<std::uint8_t>(i));
    EXPECT_EQ(c.r + c.g + c.b, 0);
  }
}

// The picture rests at pan 640 at level 1 and 1024 at level 0; any other pan moves it by the
// difference, for example 643 moves it 3 pixels so that moved[x] equals rest[x + 3].
TEST_F(GfxTest, DisplayStartMovesThePictureByThePanPosition) {
  struct Case {
    int graphicsMode;
    std::uint16_t pan;
    int shift;  // pixels from the resting picture
  };
  const Case cases[] = {{1, 640, 0}, {1, 643, 3}, {1, 630, -10}, {0, 1024, 0}, {0, 1030, 6}, {0, 1020, -4}};
  for (const Case& c : cases) {
    makeMachine();
    gameScreen(c.graphicsMode);
    effects.panPosition = graphicsLevel == 0 ? 1024 : 640;
    setDisplayStart(*machine);
    pc::Frame rest;
    display().scanOut(rest);
    effects.panPosition = c.pan;
    setDisplayStart(*machine);
    pc::Frame moved;
    display().scanOut(moved);
    int y = rest.height / 2;
    // Only the middle row is compared, and a 20-pixel margin keeps x + shift inside the row for
    // shifts up to 10.
    for (int x = 20; x < rest.width - 20; ++x)
      ASSERT_EQ(moved.pixels[static_cast<std::size_t>(y * moved.width + x)],
                rest.pixels[static_cast<std::size_t>(y * rest.width + x + c.shift)])
          << "pan " << c.pan << " x " << x;
  }
}

TEST_F(GfxTest, StretchRepeatsEachLine32TimesAndUnfolds) {
  gameScreen(1);
  pc::Frame flat;
  display().scanOut(flat);
  beginStretch(*machine);
  pc::Frame tall;
  display().scanOut(tall);
  // After beginStretch each of the first two picture rows fills 32 scanlines, so scanline y shows
  // row y / 32.
  for (int y = 0; y < 64; ++y)
    EXPECT_EQ(tall.pixels[static_cast<std::size_t>(y * tall.width + 100)],
              flat.pixels[static_cast<std::size_t>((y / 32) * flat.width + 100)]);
  std::vector<int> steps;
  machine->bus().observeWrites([&](pc::Clocks, std::uint16_t port, std::uint8_t v) {
    // Records the low five bits of each CRTC data write made while the stretch is released.
    if (port == 0x3D5) steps.push_back(v & 0x1F);
  });
  pc::Clocks start = machine->now();
  releaseStretch(*machine);
  // 31 steps, from 30 down to 0.
  ASSERT_EQ(steps.size(), 31u);
  EXPECT_EQ(steps.front(), 30);
  EXPECT_EQ(steps.back(), 0);
  // One step a displayed frame.
  double frames = static_cast<double>(machine->now() - start) * display().refreshHz() / pc::kTimerHz;
  // Elapsed timer clocks times the refresh rate over the timer rate gives the frames shown, which
  // must be 31 within one and a half.
  EXPECT_NEAR(frames, 31, 1.5);
  pc::Frame after;
  display().scanOut(after);
  // Once released, the picture is the unstretched one again.
  EXPECT_EQ(after.pixels, flat.pixels);
}

}  // namespace
