// The block renderer: the only way playfield cells reach the screen.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// One byte per colour 9..15: non-zero while the colour's stored image is not
// valid for the current graphics level.
extern std::uint8_t blockImageStale[7];
void resetBlocks();

// x, y: design coordinates of the cell origin; colour 0 (empty) or 9..15.
void drawBlock(pc::Machine& pc, std::int16_t x, std::int16_t y, std::int16_t colour);

}  // namespace stackle
