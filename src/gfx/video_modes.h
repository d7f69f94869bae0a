// Video modes and the game screen's geometry: the graphics level in use, the
// scaling of design coordinates, the wells, frames, background and texts.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

extern std::int16_t graphicsLevel;  // 0: 1024x768x256, 1: 640x480x16, 2: 640x350x16, 3: 640x200x2
extern std::int16_t titleHeight;    // 350 or 200
void resetVideoModes();
extern const std::uint8_t fillMasks[10][8];

struct ScreenPoint {
  std::int16_t x, y;
};

void enterGameVideoMode(pc::Machine& pc);  // does not return when no mode can be set
std::int16_t detectEt4000(pc::Machine& pc);
void enterTitleVideoMode(pc::Machine& pc);  // sets titleHeight
ScreenPoint scaleToScreen(std::int16_t x, std::int16_t y);
void drawScreenBackground(pc::Machine& pc);
void drawWell(pc::Machine& pc, std::int16_t side);

enum class TextAnchor { ScoreLabel, ScoreValue, PlayerName };
void writeGameText(pc::Machine& pc, std::int16_t side, TextAnchor anchor, const char* text);

struct PixelRect {
  std::int16_t x1, y1, x2, y2;
};
PixelRect wellInterior(std::int16_t side);  // at the current graphics level

}  // namespace stackle
