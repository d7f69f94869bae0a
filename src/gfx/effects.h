// Effects of the game screen made with the adapter's registers: display
// start (the pan), the scan-line stretch, the drifting background colour
// and the closing fade. Each visible step waits for the vertical retrace.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

extern std::uint16_t panPosition;  // pixels; 640, or 1024 at level 0, at rest
extern std::uint16_t panTarget;

void setDisplayStart(pc::Machine& pc);
void beginStretch(pc::Machine& pc);
void releaseStretch(pc::Machine& pc);
void closeStretch(pc::Machine& pc);
void initBackgroundColour(pc::Machine& pc);
void driftBackgroundColour(pc::Machine& pc);
void fadeToBlack(pc::Machine& pc);

}  // namespace stackle
