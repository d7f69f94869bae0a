#include "gfx/effects.h"

#include "gfx/video_modes.h"
#include "pc/machine.h"

namespace stackle {

std::uint16_t panPosition = 640;
std::uint16_t panTarget = 640;

namespace {

std::uint16_t savedMaxScanLine = 0;
std::uint8_t backgroundColour[3] = {0, 0, 0};
std::int8_t backgroundStep[3] = {0, 0, 0};
std::uint8_t driftComponent = 0;
std::uint8_t savedPalette[768] = {};

bool inRetrace(pc::Machine& pc) { return pc.inPort(0x3DA) & 0x08; }

void waitForRetrace(pc::Machine& pc) {
  while (inRetrace(pc)) {
  }
  while (!inRetrace(pc)) {
  }
}

void setMaxScanLine(pc::Machine& pc, int value) {
  pc.outPort(0x3D4, 9);
  pc.outPort(0x3D5, static_cast<std::uint8_t>(value));
}

void loadBackgroundColour(pc::Machine& pc) {
  pc.outPort(0x3C8, 8);
  for (std::uint8_t c : backgroundColour) pc.outPort(0x3C9, c);
}

}  // namespace

void setDisplayStart(pc::Machine& pc) {
  std::uint16_t p = panPosition;
  // Level 0 addresses memory in 4-byte units and pans by 2 pixels; the
  // 16-colour modes in bytes of 8 pixels and pan by single pixels.
  bool svga = graphicsLevel == 0;
  auto low = static_cast<std::uint8_t>(svga ? (p & 0x3FC) >> 2 : (p & 0x7F8) >> 3);
  auto high = static_cast<std::uint8_t>(svga ? (p >> 8) >> 2 : (p >> 8) >> 3);
  auto panning = static_cast<std::uint8_t>(svga ? (p & 2) >> 1 : p & 7);
  while (inRetrace(pc)) {
  }
  pc.outPort(0x3D4, 0x0D);
  pc.outPort(0x3D5, low);
  pc.outPort(0x3D4, 0x0C);
  pc.outPort(0x3D5, high);
  while (!inRetrace(pc)) {
  }
  (void)pc.inPort(0x3DA);
  pc.outPort(0x3C0, 0x33);
  pc.outPort(0x3C0, panning);
}

void beginStretch(pc::Machine& pc) {
  pc.outPort(0x3D4, 9);
  savedMaxScanLine = pc.inPort(0x3D5);
  pc.outPort(0x3D5, static_cast<std::uint8_t>(savedMaxScanLine + 31));
}

void releaseStretch(pc::Machine& pc) {
  for (int k = 30; k >= 0; --k) {
    waitForRetrace(pc);
    setMaxScanLine(pc, savedMaxScanLine + k);
  }
}

void closeStretch(pc::Machine& pc) {
  for (int k = 0; k <= 31; ++k) {
    waitForRetrace(pc);
    setMaxScanLine(pc, savedMaxScanLine + k);
  }
}

void initBackgroundColour(pc::Machine& pc) {
  for (auto& c : backgroundColour) c = 0;
  do {
    for (auto& c : backgroundColour) c = static_cast<std::uint8_t>(pc.rand() % 44 + 10);
  } while (backgroundColour[0] + backgroundColour[1] + backgroundColour[2] < 64 ||
           backgroundColour[0] + backgroundColour[1] + backgroundColour[2] > 127);
  for (int i = 0; i < 3; ++i) backgroundStep[i] = (backgroundColour[i] & 0x20) ? 1 : -1;
  driftComponent = 0;
  loadBackgroundColour(pc);
}

void driftBackgroundColour(pc::Machine& pc) {
  driftComponent = static_cast<std::uint8_t>(driftComponent == 2 ? 0 : driftComponent + 1);
  std::uint8_t& c = backgroundColour[driftComponent];
  c = static_cast<std::uint8_t>(c + backgroundStep[driftComponent]);
  if (c < 5) backgroundStep[driftComponent] = 1;
  if (c > 60) backgroundStep[driftComponent] = -1;
  loadBackgroundColour(pc);
}

void fadeToBlack(pc::Machine& pc) {
  int n = graphicsLevel == 0 ? 768 : 48;
  pc.outPort(0x3C7, 0);
  for (int i = 0; i < n; ++i) savedPalette[i] = pc.inPort(0x3C9);
  for (int f = 63; f >= 0; --f) {
    pc.outPort(0x3C8, 0);
    waitForRetrace(pc);
    for (int i = 0; i < n; ++i) pc.outPort(0x3C9, static_cast<std::uint8_t>((savedPalette[i] * f) >> 6));
  }
}

}  // namespace stackle
