/*
 * Reads a BLASTER line one character at a time into a base port and a DMA channel, then checks the
 * port against where a card can sit. A port no card can take leaves the default 220h in place and
 * explains why in problem. A usable port is taken, and a refused channel is reported while the
 * accepted port stands.
 */
#include "pc/blaster_line.h"

#include <cstdio>

namespace pc {

namespace {

// Returns -1 for anything that is not a hexadecimal digit, which ends an A's run of digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Uppercase hexadecimal with an h suffix: 544 gives "220h".
std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%Xh", v);
  return b;
}

// A card's jumpers choose a base on a 16-port boundary among the expansion
// ports, and its DSP must not land on the display adapter's registers.
bool cardCanSitAt(unsigned port) {
  // 220h passes; 3C0h fails, since the range 3B0h-3D0h is excluded inclusively; 228h fails the
  // 16-port boundary.
  return port >= 0x100 && port <= 0x3F0 && port % 0x10 == 0 && !(port >= 0x3B0 && port <= 0x3D0);
}

}  // namespace

BlasterPlace placeBlaster(const std::optional<std::string>& line) {
  BlasterPlace place;
  if (!line) return place;
  const std::string& s = *line;
  // Starts from the default, so a line with no A keeps 220h.
  unsigned port = place.port;
  int refusedDma = -1;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i++];
    if (c == 'A' || c == 'a') {
      port = 0;
      // Each step keeps 16 bits, so "A12345" ends at 2345h; an A with no digits leaves 0, which
      // cardCanSitAt refuses.
      for (int digit; i < s.size() && (digit = hexDigit(s[i])) >= 0; ++i) port = (port * 16 + static_cast<unsigned>(digit)) & 0xFFFF;
    } else if ((c == 'D' || c == 'd') && i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Channels 0-3 are taken, and a later D overwrites an earlier one; "D5" is only remembered
      // for the message.
      if (s[i] <= '3')
        place.dma = s[i] - '0';
      else
        refusedDma = s[i] - '0';
      // Only one digit is consumed, so in "D12" the 2 is skipped as an ordinary character.
      ++i;
    }
  }
  std::string where = "BLASTER=\"" + s + "\": ";
  if (!cardCanSitAt(port)) {
    place.problem = where + "no Sound Blaster can sit at port " + hex(port) + "; the card stays at 220h, DMA " +
                    std::to_string(place.dma) + ", where the game will not look for it, so its speech is silent";
  } else {
    // The port is taken only when the card can sit there.
    place.port = static_cast<std::uint16_t>(port);
    if (refusedDma >= 0)
      place.problem = where + "DMA " + std::to_string(refusedDma) + " is not an 8-bit channel (0-3); the card and the game use DMA " +
                      std::to_string(place.dma);
  }
  return place;
}

}  // namespace pc
