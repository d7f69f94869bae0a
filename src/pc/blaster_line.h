// Where a Sound Blaster sits, as its BLASTER line names it: A and the base
// port in hexadecimal, D and the 8-bit DMA channel ("A220 I5 D1 T3"). A PC
// whose card matches its own line has the card there; a line that names a
// place no card can take leaves the card at its factory setting (220h,
// DMA 1) and says why, for the host to tell the player.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

struct BlasterPlace {
  std::uint16_t port = 0x220;
  int dma = 1;
  std::string problem;  // empty when the line is usable as it stands
};

// Reads the line as programs of the time did: every A takes the hexadecimal
// digits after it (none gives 0), every D the one digit after it, a channel
// above 3 not taken; anything else is skipped. No line: the factory setting.
BlasterPlace placeBlaster(const std::optional<std::string>& line);

}  // namespace pc
