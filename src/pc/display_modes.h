// The adapter's video modes as its BIOS sets them: the picture's layout and
// timing, the register values loaded and the default colours. Shared by the
// display's source files only.
#pragma once
#include <array>
#include <cstdint>

#include "pc/display.h"

namespace pc::display_detail {

// How picture memory becomes pixels.
enum class Format : std::uint8_t {
  Text,       // character/attribute cells in planes 0 and 1
  Cga2,       // 1 bit per pixel in plane 0, rows interleaved by scan line
  Planar16,   // 1 bit per pixel in each of 4 planes
  Packed256,  // 1 byte per pixel, chain-4
};

// What the DAC holds after a mode set (the EGA and CGA have none).
enum class DacLoad : std::uint8_t { None, Ega64, Cga64, Vga256 };

struct Timing {
  std::uint32_t lineHz;      // horizontal frequency
  std::uint16_t totalLines;  // per frame
  std::uint16_t activeLines; // lines of picture, from the top of the frame
  std::uint16_t syncStart;   // first line of the vertical sync pulse
  std::uint16_t syncLines;
  std::uint16_t activeDots, totalDots;  // per line
};

struct ModeInfo {
  std::uint8_t mode;
  Format format;
  int width, height;            // scanned-out pixels
  int columns, rows, charHeight;  // BIOS character grid and font
  std::uint32_t pageBytes;      // processor bytes per display page
  int pages;
  Timing timing;
  DacLoad dac;
  bool rgbi;                    // no DAC: the monitor reads RGBI (200 lines)
  std::uint8_t misc;
  std::array<std::uint8_t, 5> seq;
  std::array<std::uint8_t, 0x19> crtc;
  std::array<std::uint8_t, 9> gc;
  std::array<std::uint8_t, 0x15> atc;
  std::uint8_t cursorStart, cursorEnd;  // BIOS text cursor (graphics: none)
};

// The mode as this kind of adapter sets it, or nullptr if it lacks it.
const ModeInfo* findMode(AdapterKind kind, std::uint8_t mode);

// The 64 colours of the EGA's 6-bit attribute output: RGBrgb on 350 and
// 400 lines, RGBI (bit 4 intensity, colour 6 brown) on 200 lines.
DacEntry egaColour(std::uint8_t value);
DacEntry rgbiColour(std::uint8_t value);
// The VGA BIOS's 256-colour palette.
DacEntry defaultVgaColour(std::uint8_t index);

}  // namespace pc::display_detail
