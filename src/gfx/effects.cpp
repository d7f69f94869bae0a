/*
 * Drives the game screen's pan, stretch, background colour and fade directly through the VGA
 * ports, and keeps every value between calls in the shared effects record. setDisplayStart turns
 * panPosition into a start address plus a pixel pan. beginStretch must run before releaseStretch
 * or closeStretch, because both step from the scan-line value it saved. initBackgroundColour picks
 * the colour and the directions that each driftBackgroundColour call then moves.
 */
#include "gfx/effects.h"

#include "gfx/video_modes.h"
#include "pc/machine.h"

namespace stackle {

Effects effects;

void resetEffects() { effects = Effects{}; }

namespace {


// Bit 3 of the input status register is set during vertical retrace.
bool inRetrace(pc::Machine& pc) { return pc.inPort(0x3DA) & 0x08; }

// Leaves any retrace already in progress first, so each call lasts until a fresh retrace begins.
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
  for (std::uint8_t c : effects.backgroundColour) pc.outPort(0x3C9, c);
}

}  // namespace

void setDisplayStart(pc::Machine& pc) {
  std::uint16_t p = effects.panPosition;
  // Level 0 addresses memory in 4-byte units and pans by 2 pixels; the
  // 16-colour modes in bytes of 8 pixels and pan by single pixels.
  bool svga = graphicsLevel == 0;
  // With p = 640 in a 16-colour mode: low 80, high 0, pan 0. With p = 1024 at level 0: low 0, high
  // 1, pan 0.
  auto low = static_cast<std::uint8_t>(svga ? (p & 0x3FC) >> 2 : (p & 0x7F8) >> 3);
  auto high = static_cast<std::uint8_t>(svga ? (p >> 8) >> 2 : (p >> 8) >> 3);
  auto panning = static_cast<std::uint8_t>(svga ? (p & 2) >> 1 : p & 7);
  // The start address is written outside retrace, and the pan only once the next retrace has
  // begun.
  while (inRetrace(pc)) {
  }
  pc.outPort(0x3D4, 0x0D);
  pc.outPort(0x3D5, low);
  pc.outPort(0x3D4, 0x0C);
  pc.outPort(0x3D5, high);
  while (!inRetrace(pc)) {
  }
  (void)pc.inPort(0x3DA);
  // The status read just before resets the attribute controller, so 0x33 goes in as the index and
  // panning as the value.
  pc.outPort(0x3C0, 0x33);
  pc.outPort(0x3C0, panning);
}

void beginStretch(pc::Machine& pc) {
  pc.outPort(0x3D4, 9);
  effects.savedMaxScanLine = pc.inPort(0x3D5);
  // Raises the maximum scan line by 31 at once; both stepping functions count from the saved
  // value.
  pc.outPort(0x3D5, static_cast<std::uint8_t>(effects.savedMaxScanLine + 31));
}

void releaseStretch(pc::Machine& pc) {
  // Steps from saved + 30 back down to the saved value, one step per retrace, which takes 31
  // frames.
  for (int k = 30; k >= 0; --k) {
    waitForRetrace(pc);
    setMaxScanLine(pc, effects.savedMaxScanLine + k);
  }
}

void closeStretch(pc::Machine& pc) {
  // Steps from the saved value up to saved + 31 over 32 retraces.
  for (int k = 0; k <= 31; ++k) {
    waitForRetrace(pc);
    setMaxScanLine(pc, effects.savedMaxScanLine + k);
  }
}

void initBackgroundColour(pc::Machine& pc) {
  for (auto& c : effects.backgroundColour) c = 0;
  do {
    // Each component lands in 10..53, and the draw repeats until the three sum to 64..127; for
    // example, (40, 20, 15) sums to 75 and is kept.
    for (auto& c : effects.backgroundColour) c = static_cast<std::uint8_t>(pc.rand() % 44 + 10);
  } while (effects.backgroundColour[0] + effects.backgroundColour[1] + effects.backgroundColour[2] < 64 ||
           effects.backgroundColour[0] + effects.backgroundColour[1] + effects.backgroundColour[2] > 127);
  // A component with bit 0x20 set starts rising, the others falling: (40, 20, 15) gets steps +1,
  // -1, -1.
  for (int i = 0; i < 3; ++i) effects.backgroundStep[i] = (effects.backgroundColour[i] & 0x20) ? 1 : -1;
  effects.driftComponent = 0;
  loadBackgroundColour(pc);
}

void driftBackgroundColour(pc::Machine& pc) {
  // Moves one component per call in the turn 1, 2, 0, because driftComponent starts at 0 and is
  // advanced first.
  effects.driftComponent = static_cast<std::uint8_t>(effects.driftComponent == 2 ? 0 : effects.driftComponent + 1);
  std::uint8_t& c = effects.backgroundColour[effects.driftComponent];
  c = static_cast<std::uint8_t>(c + effects.backgroundStep[effects.driftComponent]);
  // The component turns back below 5 or above 60, which keeps it inside the DAC's 6-bit range.
  if (c < 5) effects.backgroundStep[effects.driftComponent] = 1;
  if (c > 60) effects.backgroundStep[effects.driftComponent] = -1;
  loadBackgroundColour(pc);
}

void fadeToBlack(pc::Machine& pc) {
  // 768 bytes is the whole 256-entry DAC; 48 bytes is only the sixteen colours.
  int n = graphicsLevel == 0 ? 768 : 48;
  pc.outPort(0x3C7, 0);
  for (int i = 0; i < n; ++i) effects.savedPalette[i] = pc.inPort(0x3C9);
  for (int f = 63; f >= 0; --f) {
    pc.outPort(0x3C8, 0);
    waitForRetrace(pc);
    // Each frame scales the saved value by f / 64: a component of 63 becomes 31 at f = 32 and 0 on
    // the last frame.
    for (int i = 0; i < n; ++i) pc.outPort(0x3C9, static_cast<std::uint8_t>((effects.savedPalette[i] * f) >> 6));
  }
}

}  // namespace stackle
