#include "gfx/svga.h"

#include "pc/machine.h"

namespace stackle {

void svgaHLine(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::uint8_t) {}
void svgaVLine(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::uint8_t) {}
void svgaFillRect(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::uint8_t) {}
void svgaFrame(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::uint8_t) {}
void svgaText(pc::Machine&, std::int16_t, std::int16_t, std::uint8_t, const char*) {}
void svgaSaveBlock(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void svgaRestoreBlock(pc::Machine&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}

}  // namespace stackle
