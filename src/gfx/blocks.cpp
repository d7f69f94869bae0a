/*
 * Draws one playfield cell, given in design coordinates, either as a bevelled block in one of
 * seven piece colours or as an empty box, in the way the current graphics level asks. When the
 * image buffer feature is present, the first paint of a colour also stores the picture. Level 0
 * stores it through the SVGA save slot numbered colour - 9, and levels 1-3 store it as an image in
 * a 1024-byte slot. Later draws of that colour copy the stored picture back instead of painting
 * again. blockImageStale records which stored pictures are usable, and resetBlocks marks all seven
 * stale so the next draw of each colour repaints.
 */
#include "gfx/blocks.h"

#include <algorithm>
#include <iterator>

#include "base/records.h"
#include "gfx/graphlib.h"
#include "gfx/svga.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"

namespace stackle {

std::uint8_t blockImageStale[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void resetBlocks() { std::fill(std::begin(blockImageStale), std::end(blockImageStale), std::uint8_t{0xFF}); }

namespace {

// The light shade of each piece colour in the 256-colour palette; the same
// hue 72 and 144 entries on is medium and dark.
constexpr std::uint8_t bevelColours[7] = {33, 46, 53, 42, 59, 43, 100};

// Storing and restoring need both the feature bit and a non-zero buffer address; without either,
// every draw paints in full.
bool haveCache() { return (memoryFeatures & kBlockImageBufferBit) && blockImageBuffer != 0; }

std::uint32_t slotAddress(std::int16_t colour) {
  // One slot per colour: colour 9 starts at the buffer start and colour 15 at 6 * 1024. A level 1
  // picture of 19 by 19 pixels takes 4 + 361 bytes, which fits inside its slot.
  return blockImageBuffer + static_cast<std::uint32_t>(colour - 9) * 1024;
}

// The block box's lowest row below the origin at each level.
std::int16_t boxBottom() {
  // Only the clearing of an empty cell at levels 1-3 reads this; level 0 clears a fixed 31 by 31
  // box.
  switch (graphicsLevel) {
    case 0: return 31;
    case 1: return 19;
    case 2: return 14;
    default: return 7;
  }
}

void paintLevel0(pc::Machine& pc, std::int16_t x, std::int16_t y, std::int16_t colour) {
  auto X = [x](int d) { return static_cast<std::int16_t>(x + d); };
  auto Y = [y](int d) { return static_cast<std::int16_t>(y + d); };
  // Colour 9 gives light 33, medium 105 and dark 177; colours outside 9..15 never reach here
  // because drawBlock filters them out.
  std::uint8_t b = bevelColours[colour - 9];
  auto dark = static_cast<std::uint8_t>(b + 144), medium = static_cast<std::uint8_t>(b + 72);
  // Two-pixel dark edges on the right and bottom, then a medium face from 3 to 29, then two-pixel
  // light edges on the top and left.
  svgaHLine(pc, X(5), X(31), Y(31), dark);
  svgaHLine(pc, X(4), X(30), Y(30), dark);
  svgaVLine(pc, X(31), Y(5), Y(30), dark);
  svgaVLine(pc, X(30), Y(4), Y(29), dark);
  svgaFillRect(pc, X(3), Y(3), X(29), Y(29), medium);
  svgaHLine(pc, X(1), X(27), Y(1), b);
  svgaHLine(pc, X(2), X(28), Y(2), b);
  svgaVLine(pc, X(1), Y(2), Y(27), b);
  svgaVLine(pc, X(2), Y(3), Y(28), b);
  // Stores the 31 by 31 box starting one pixel past the origin under index colour - 9, the same
  // index drawBlock restores from.
  if (haveCache()) svgaSaveBlock(pc, X(1), Y(1), X(31), Y(31), static_cast<std::int16_t>(colour - 9));
}

// Levels 1 and 2: dark right and bottom edges, a face of dark and bright
// pixels in a checkerboard, bright top and left edges. `bottom` is the
// box's last row (19 or 14).
void paintLevel12(pc::Machine& pc, std::int16_t x, std::int16_t y, std::int16_t colour, int bottom) {
  auto X = [x](int d) { return static_cast<std::int16_t>(x + d); };
  auto Y = [y](int d) { return static_cast<std::int16_t>(y + d); };
  // Piece colours 9-15 minus 8 give the matching darker colours 1-7 of the sixteen.
  auto darkColour = static_cast<std::int16_t>(colour - 8);
  setDrawColour(pc, darkColour);
  moveTo(pc, X(19), Y(3));
  lineTo(pc, X(19), Y(bottom));
  lineTo(pc, X(3), Y(bottom));
  // The face is filled twice: first in the dark colour through one mask, then in the piece colour
  // through the other, which gives the mixed face.
  setFillMask(pc, fillMasks[0]);
  drawRectangle(pc, kFillInterior, X(2), Y(2), X(18), Y(bottom - 1));
  setDrawColour(pc, colour);
  setFillMask(pc, fillMasks[1]);
  drawRectangle(pc, kFillInterior, X(2), Y(2), X(18), Y(bottom - 1));
  moveTo(pc, X(17), Y(1));
  lineTo(pc, X(1), Y(1));
  lineTo(pc, X(1), Y(bottom - 2));
  // Captures the whole box, edges included, so a later putImage reproduces every pixel this paint
  // set.
  if (haveCache()) getImage(pc, X(1), Y(1), X(19), Y(bottom), slotAddress(colour));
}

void paintLevel3(pc::Machine& pc, std::int16_t x, std::int16_t y, std::int16_t colour) {
  auto X = [x](int d) { return static_cast<std::int16_t>(x + d); };
  auto Y = [y](int d) { return static_cast<std::int16_t>(y + d); };
  // Draws in colours 1 and 0 whatever the piece colour, but still stores the result into that
  // colour's own slot.
  setDrawColour(pc, 1);
  setFillMask(pc, fillMasks[0]);
  drawRectangle(pc, kFillInterior, X(2), Y(2), X(18), Y(7));
  setDrawColour(pc, 0);
  setFillMask(pc, fillMasks[1]);
  drawRectangle(pc, kFillInterior, X(2), Y(2), X(18), Y(7));
  if (haveCache()) getImage(pc, X(1), Y(1), X(19), Y(7), slotAddress(colour));
}

}  // namespace

void drawBlock(pc::Machine& pc, std::int16_t x, std::int16_t y, std::int16_t colour) {
  // Only the empty cell and the seven piece colours have a picture.
  if (colour != 0 && (colour < 9 || colour > 15)) return;
  ScreenPoint p = scaleToScreen(x, y);
  auto X = [&p](int d) { return static_cast<std::int16_t>(p.x + d); };
  auto Y = [&p](int d) { return static_cast<std::int16_t>(p.y + d); };
  std::int16_t bottom = boxBottom();

  if (colour == 0) {
    if (graphicsLevel == 0) {
      svgaFillRect(pc, X(1), Y(1), X(31), Y(31), 0);
    } else {
      setDrawColour(pc, 0);
      setFillMask(pc, fillMasks[0]);
      drawRectangle(pc, kFillInterior, X(1), Y(1), X(19), Y(bottom));
    }
    return;
  }
  // The stored picture is used only when it was made at the current level and the buffer still
  // exists.
  if (blockImageStale[colour - 9] == 0 && haveCache()) {
    if (graphicsLevel == 0)
      svgaRestoreBlock(pc, X(1), Y(1), X(31), Y(31), static_cast<std::int16_t>(colour - 9));
    else
      putImage(pc, X(1), Y(1), slotAddress(colour), kPutReplace);
    return;
  }
  switch (graphicsLevel) {
    case 0: paintLevel0(pc, p.x, p.y, colour); break;
    case 1: paintLevel12(pc, p.x, p.y, colour, 19); break;
    case 2: paintLevel12(pc, p.x, p.y, colour, 14); break;
    default: paintLevel3(pc, p.x, p.y, colour); break;
  }
  // Marks the picture fresh only when a copy was actually stored; otherwise the next draw of this
  // colour paints again.
  if (haveCache()) blockImageStale[colour - 9] = 0;
}

}  // namespace stackle
