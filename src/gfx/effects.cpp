#include "gfx/effects.h"

#include "pc/machine.h"

namespace stackle {

std::uint16_t panPosition = 640;
std::uint16_t panTarget = 640;

void setDisplayStart(pc::Machine&) {}
void beginStretch(pc::Machine&) {}
void releaseStretch(pc::Machine&) {}
void closeStretch(pc::Machine&) {}
void initBackgroundColour(pc::Machine&) {}
void driftBackgroundColour(pc::Machine&) {}
void fadeToBlack(pc::Machine&) {}

}  // namespace stackle
