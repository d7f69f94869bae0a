#include "gfx/graphlib.h"

#include "pc/machine.h"

namespace stackle {

std::int16_t setVideoMode(pc::Machine&, std::int16_t) { return 0; }
void setTextPosition(pc::Machine&, std::int16_t, std::int16_t) {}
void setTextColour(pc::Machine&, std::int16_t) {}
void outputText(pc::Machine&, const char*) {}
void setDrawColour(pc::Machine&, std::int16_t) {}
void setFillMask(pc::Machine&, const std::uint8_t*) {}
void drawRectangle(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void moveTo(pc::Machine&, std::int16_t, std::int16_t) {}
void lineTo(pc::Machine&, std::int16_t, std::int16_t) {}
void getImage(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::uint32_t) {}
void putImage(pc::Machine&, std::int16_t, std::int16_t, std::uint32_t, std::int16_t) {}
std::int16_t setActivePage(pc::Machine&, std::int16_t) { return -1; }
std::int16_t setVisualPage(pc::Machine&, std::int16_t) { return -1; }
void showCursor(pc::Machine&, std::int16_t) {}
void clearScreen(pc::Machine&, std::int16_t) {}

}  // namespace stackle
