#include "gfx/blocks.h"

#include "pc/machine.h"

namespace stackle {

std::uint8_t blockImageStale[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void drawBlock(pc::Machine&, std::int16_t, std::int16_t, std::int16_t) {}

}  // namespace stackle
