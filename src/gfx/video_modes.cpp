#include "gfx/video_modes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/records.h"
#include "gfx/effects.h"
#include "gfx/graphlib.h"
#include "gfx/svga.h"
#include "pc/machine.h"
#include "settings/settings.h"

namespace stackle {

std::int16_t graphicsLevel = 1;
std::int16_t titleHeight = 350;

void resetVideoModes() {
  graphicsLevel = 1;
  titleHeight = 350;
}

const std::uint8_t fillMasks[10][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0x3B, 0x8B, 0x73, 0x74, 0x2E, 0xCE, 0xD1, 0xDC}, {0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA},
    {0xDD, 0xBB, 0x88, 0x11, 0xDD, 0xBB, 0x88, 0x11}, {0x55, 0x44, 0x55, 0xBB, 0x55, 0x44, 0x55, 0xBB},
    {0x55, 0xDD, 0x11, 0xEE, 0x55, 0xDD, 0x11, 0xEE}, {0x33, 0xBB, 0x99, 0x77, 0xCC, 0xEE, 0x66, 0xDD},
    {0x59, 0x65, 0x95, 0x56, 0x59, 0x65, 0x95, 0x56}, {0x5B, 0x6B, 0x6D, 0xAD, 0xB5, 0xB6, 0xD6, 0xDA},
};

namespace {

[[noreturn]] void noGraphics(pc::Machine& pc) {
  pc.writeStdout("\nPlay me when you get graphics!\n");
  shutdown(pc, 1);
}

// The well frames per level: outer, middle, inner, and the interior.
struct WellGeometry {
  PixelRect interior, outer, middle, inner;
  std::int16_t step;  // between the two sides
};

WellGeometry wellGeometry() {
  switch (graphicsLevel) {
    case 0: return {{160, 64, 480, 704}, {157, 61, 483, 707}, {158, 62, 482, 706}, {159, 63, 481, 705}, 384};
    case 1: return {{100, 40, 300, 440}, {97, 37, 303, 443}, {98, 38, 302, 442}, {99, 39, 301, 441}, 240};
    case 2: return {{100, 29, 300, 321}, {97, 26, 303, 324}, {98, 27, 302, 323}, {99, 28, 301, 322}, 240};
    default: return {{100, 17, 300, 183}, {97, 14, 303, 186}, {98, 15, 302, 185}, {99, 16, 301, 184}, 240};
  }
}

PixelRect onSide(PixelRect r, std::int16_t side, std::int16_t step) {
  auto dx = static_cast<std::int16_t>(step * side);
  return {static_cast<std::int16_t>(r.x1 + dx), r.y1, static_cast<std::int16_t>(r.x2 + dx), r.y2};
}

// The program multiplies the design coordinate by a double-precision factor
// (1.6, 0.73 or 0.42) in the extended precision of the floating-point unit
// and truncates. The doubles lie just above 1.6 and just below 0.73 and
// 0.42, and no product of a 16-bit coordinate comes near enough to a whole
// number to round onto it, so the result is the decimal product truncated,
// except where that product is whole and the double lies below it: there it
// is one step nearer zero (100 x 0.73 is 72, not 73). Computed here in
// integers, so that every machine gets it, extended precision or not. A
// result beyond 16 bits is what the unit stores then: -32768.
struct Factor {
  std::int32_t numerator, denominator;
  bool doubleBelow;  // the double is a little below numerator / denominator
};
constexpr Factor kTimes1_6{16, 10, false}, kTimes0_73{73, 100, true}, kTimes0_42{42, 100, true};

std::int16_t scaled(std::int16_t v, Factor f) {
  const std::int32_t product = v * f.numerator;
  std::int32_t q = product / f.denominator;
  if (product % f.denominator == 0 && f.doubleBelow && q != 0) q += q > 0 ? -1 : 1;
  if (q < INT16_MIN || q > INT16_MAX) return INT16_MIN;
  return static_cast<std::int16_t>(q);
}

}  // namespace

std::int16_t detectEt4000(pc::Machine& pc) {
  if (settings.graphicsMode != 0) return 0;
  // The adapter's extension key.
  pc.outPort(0x3BF, 0x03);
  pc.outPort((pc.inPort(0x3CC) & 1) ? 0x3D8 : 0x3B8, 0xA0);
  // Attribute controller register 16h keeps a changed bit 4 only on the SVGA.
  (void)pc.inPort(0x3DA);
  pc.outPort(0x3C0, 0x16);
  std::uint8_t b = pc.inPort(0x3C1);
  (void)pc.inPort(0x3DA);
  pc.outPort(0x3C0, 0x16);
  pc.outPort(0x3C0, static_cast<std::uint8_t>(b ^ 0x10));
  (void)pc.inPort(0x3DA);
  pc.outPort(0x3C0, 0x16);
  std::uint8_t c = pc.inPort(0x3C1);
  (void)pc.inPort(0x3DA);
  pc.outPort(0x3C0, 0x16);
  pc.outPort(0x3C0, b);
  if (c != (b ^ 0x10)) return 0;
  // CRTC register 33h exists only on the SVGA.
  std::uint16_t base = (pc.inPort(0x3CC) & 1) ? 0x3D0 : 0x3B0;
  pc.outPort(static_cast<std::uint16_t>(base + 4), 0x33);
  std::uint8_t d = pc.inPort(static_cast<std::uint16_t>(base + 5));
  pc.outPort(static_cast<std::uint16_t>(base + 5), static_cast<std::uint8_t>(d ^ 0x0F));
  std::uint8_t e = pc.inPort(static_cast<std::uint16_t>(base + 5));
  pc.outPort(static_cast<std::uint16_t>(base + 5), d);
  if (e != (d ^ 0x0F)) return 0;
  pc::Regs r;
  r.ax = 0x0038;
  pc.int10(r);
  return 1;
}

void enterGameVideoMode(pc::Machine& pc) {
  if (settings.graphicsMode == 0 && detectEt4000(pc) == 1) {
    graphicsLevel = 0;
    return;
  }
  graphicsLevel = 1;
  if (setVideoMode(pc, 0x12) && settings.graphicsMode <= 1) return;
  graphicsLevel = 2;
  if (setVideoMode(pc, 0x10) && settings.graphicsMode <= 2) return;
  graphicsLevel = 3;
  if (setVideoMode(pc, 0x06)) return;
  noGraphics(pc);
}

void enterTitleVideoMode(pc::Machine& pc) {
  titleHeight = 350;
  if (!setVideoMode(pc, 0x10) || settings.graphicsMode == 3) {
    titleHeight = 200;
    if (!setVideoMode(pc, 0x06)) noGraphics(pc);
  }
}

ScreenPoint scaleToScreen(std::int16_t x, std::int16_t y) {
  switch (graphicsLevel) {
    case 0: return {scaled(x, kTimes1_6), scaled(y, kTimes1_6)};
    case 2: return {x, scaled(y, kTimes0_73)};
    case 3: return {x, scaled(y, kTimes0_42)};
    default: return {x, y};
  }
}

PixelRect wellInterior(std::int16_t side) {
  WellGeometry g = wellGeometry();
  return onSide(g.interior, side, g.step);
}

void drawScreenBackground(pc::Machine& pc) {
  switch (graphicsLevel) {
    case 0:
      svgaFillRect(pc, 0, 0, 1023, 769, 8);
      initBackgroundColour(pc);
      return;
    case 1:
      setFillMask(pc, fillMasks[0]);
      setDrawColour(pc, 8);
      drawRectangle(pc, kFillInterior, 0, 0, 639, 479);
      initBackgroundColour(pc);
      return;
    default:
      break;
  }
  // Levels 2 and 3: two colours and a pattern, drawn from the random
  // generator in this order.
  std::int16_t c1 = static_cast<std::int16_t>(pc.rand() % 6 + 1);
  if (graphicsLevel == 2) {
    setFillMask(pc, fillMasks[0]);
    setDrawColour(pc, c1);
    drawRectangle(pc, kFillInterior, 0, 0, 639, 350);
  }
  std::int16_t c2;
  do {
    c2 = static_cast<std::int16_t>(pc.rand() % 6 + 1);
  } while (c2 == c1);
  setDrawColour(pc, c2);
  int k = pc.rand() % 8 + 2;
  setFillMask(pc, fillMasks[k]);
  if (graphicsLevel == 3) {
    drawRectangle(pc, kFillInterior, 0, 0, 639, 200);
    return;
  }
  drawRectangle(pc, kFillInterior, 0, 0, 319, 350);
  std::uint8_t moved[8];
  for (int i = 0; i < 8; ++i) moved[i] = fillMasks[k][(i + 1) % 8];
  setFillMask(pc, moved);
  drawRectangle(pc, kFillInterior, 320, 0, 639, 350);
}

void drawWell(pc::Machine& pc, std::int16_t side) {
  WellGeometry g = wellGeometry();
  PixelRect in = onSide(g.interior, side, g.step), outer = onSide(g.outer, side, g.step),
            middle = onSide(g.middle, side, g.step), inner = onSide(g.inner, side, g.step);
  if (graphicsLevel == 0) {
    svgaFillRect(pc, in.x1, in.y1, in.x2, in.y2, 0);
    svgaFrame(pc, outer.x1, outer.y1, outer.x2, outer.y2, 3);
    svgaFrame(pc, inner.x1, inner.y1, inner.x2, inner.y2, 3);
    svgaFrame(pc, middle.x1, middle.y1, middle.x2, middle.y2, 7);
    return;
  }
  setFillMask(pc, fillMasks[0]);
  setDrawColour(pc, 0);
  drawRectangle(pc, kFillInterior, in.x1, in.y1, in.x2, in.y2);
  setDrawColour(pc, 3);
  drawRectangle(pc, kBorder, outer.x1, outer.y1, outer.x2, outer.y2);
  drawRectangle(pc, kBorder, inner.x1, inner.y1, inner.x2, inner.y2);
  setDrawColour(pc, 7);
  drawRectangle(pc, kBorder, middle.x1, middle.y1, middle.x2, middle.y2);
}

void writeGameText(pc::Machine& pc, std::int16_t side, TextAnchor anchor, const char* text) {
  struct Anchor {
    std::int16_t row0, column0, colour0;  // level 0: video BIOS cells from 0
    std::int16_t row1, column1, colour1;  // level 1: library positions from 1
    std::int16_t row2, column2, colour2;  // levels 2 and 3
  };
  static const Anchor anchors[] = {
      {45, 36, 12, 29, 22, 4, 25, 22, 4},   // score label
      {45, 43, 12, 29, 29, 4, 25, 29, 4},   // score value
      {1, 36, 14, 1, 22, 14, 1, 22, 14},    // player name
  };
  const Anchor& a = anchors[static_cast<int>(anchor)];
  if (graphicsLevel == 0) {
    svgaText(pc, a.row0, static_cast<std::int16_t>(a.column0 + 48 * side), static_cast<std::uint8_t>(a.colour0), text);
    return;
  }
  bool one = graphicsLevel == 1;
  setTextColour(pc, one ? a.colour1 : a.colour2);
  setTextPosition(pc, one ? a.row1 : a.row2, static_cast<std::int16_t>((one ? a.column1 : a.column2) + 30 * side));
  outputText(pc, text);
}

}  // namespace stackle
