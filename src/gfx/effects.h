// Effects of the game screen made with the adapter's registers: display
// start (the pan), the scan-line stretch, the drifting background colour
// and the closing fade. Each visible step waits for the vertical retrace.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// The effects' records.
struct Effects {
  std::uint16_t panPosition = 640;  // pixels; 640, or 1024 at level 0, at rest
  std::uint16_t panTarget = 640;
  std::uint16_t savedMaxScanLine = 0;
  std::uint8_t backgroundColour[3] = {0, 0, 0};
  std::int8_t backgroundStep[3] = {0, 0, 0};
  std::uint8_t driftComponent = 0;
  std::uint8_t savedPalette[768] = {};
};
extern Effects effects;
void resetEffects();

void setDisplayStart(pc::Machine& pc);
void beginStretch(pc::Machine& pc);
void releaseStretch(pc::Machine& pc);
void closeStretch(pc::Machine& pc);
void initBackgroundColour(pc::Machine& pc);
void driftBackgroundColour(pc::Machine& pc);
void fadeToBlack(pc::Machine& pc);

}  // namespace stackle
