// Drawing primitives of the 1024 x 768 x 256 mode, straight into the
// adapter's memory through its 64 KB window and bank register.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

void svgaHLine(pc::Machine& pc, std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour);
void svgaVLine(pc::Machine& pc, std::int16_t x, std::int16_t y1, std::int16_t y2, std::uint8_t colour);
void svgaFillRect(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                  std::uint8_t colour);
void svgaFrame(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
               std::uint8_t colour);
void svgaText(pc::Machine& pc, std::int16_t row, std::int16_t column, std::uint8_t colour, const char* text);
void svgaSaveBlock(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                   std::int16_t slot);
void svgaRestoreBlock(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                      std::int16_t slot);

}  // namespace stackle
