#include "gfx/video_modes.h"

#include "pc/machine.h"

namespace stackle {

std::int16_t graphicsLevel = 1;
std::int16_t titleHeight = 350;
const std::uint8_t fillMasks[10][8] = {};

void enterGameVideoMode(pc::Machine&) {}
std::int16_t detectEt4000(pc::Machine&) { return 0; }
void enterTitleVideoMode(pc::Machine&) {}
ScreenPoint scaleToScreen(std::int16_t x, std::int16_t y) { return {x, y}; }
void drawScreenBackground(pc::Machine&) {}
void drawWell(pc::Machine&, std::int16_t) {}
void writeGameText(pc::Machine&, std::int16_t, TextAnchor, const char*) {}
PixelRect wellInterior(std::int16_t side) {
  return {static_cast<std::int16_t>(100 + 240 * side), 40, static_cast<std::int16_t>(300 + 240 * side), 440};
}

}  // namespace stackle
