/*
 * Draws through the BIOS video calls and directly into video memory, in text mode, in the
 * 16-colour planar modes 0x12 and 0x10, and in the two-colour mode 6. setVideoMode must come
 * first: it fills the shared drawing state lib with the mode's size, page layout and colours,
 * which every other call reads. Drawing calls clip to the screen and reduce to span, which writes
 * one row of pixels a byte at a time. In the planar modes, those writes are bracketed by
 * beginPlanarDrawing and endPlanarDrawing, which set up and then restore the graphics controller.
 * getImage and putImage copy rectangles to and from a width, height and byte-per-pixel layout in
 * machine memory.
 */
#include "gfx/graphlib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/machine.h"

namespace stackle {

namespace {

// The library's own drawing state.
struct Library {
  std::int16_t mode = 3;
  std::int16_t width = 80, height = 25;  // pixels, or character cells in text mode
  std::int16_t textRows = 25, textColumns = 80;
  std::int16_t cellHeight = 16;
  bool text = true;
  bool planar = false;                    // 16-colour modes at A0000h
  // Text mode has eight pages of 0x1000 bytes; setVideoMode sets the count and size for each mode.
  std::int16_t pages = 8;
  std::uint32_t pageSize = 0x1000;
  std::int16_t activePage = 0, visualPage = 0;
  std::int16_t drawColour = 15, textColour = 7;
  std::int16_t textRow = 1, textColumn = 1;
  std::uint8_t fillMask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::int16_t x = 0, y = 0;  // the current point
  bool cursorShown = true;
};

// The library's records: the drawing state, which every mode set starts
// afresh, and the mode found at the first use, which lasts.
struct GraphicsLibrary {
  Library drawing;
  std::int16_t startMode = -1;
};
GraphicsLibrary graphicsLibrary;
// A reference into graphicsLibrary, so it stays valid when resetGraphicsLibrary replaces the whole
// record.
Library& lib = graphicsLibrary.drawing;

// The 16 colours as a colour monitor shows them, 6 bits a component.
constexpr std::uint8_t kSixteenColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

std::uint8_t biosMode(pc::Machine& pc) {
  pc::Regs r;
  r.ax = 0x0F00;
  pc.int10(r);
  // The top bit of the reported mode is dropped so the result compares with the number passed to
  // the mode set.
  return r.al() & 0x7F;
}

std::uint32_t pageBase() {
  // Mode 0x12 has a page size of 0, so its base is always A0000h; the two-colour mode has no
  // pages.
  if (lib.text) return 0xB8000 + lib.activePage * lib.pageSize;
  if (lib.planar) return 0xA0000 + lib.activePage * lib.pageSize;
  return 0xB8000;
}

// ---- pixels -----------------------------------------------------------------

// Writes the pixels of one byte of a planar row: `bits` selects them.
void planarWrite(pc::Machine& pc, std::uint32_t address, std::uint8_t bits, std::uint8_t colour) {
  // Only the pixels whose bits are set take the colour; the read fills the latches, which supply
  // the other pixels of the byte.
  pc.outPort(0x3CE, 0x08);
  pc.outPort(0x3CF, bits);
  (void)pc.videoRead(address);  // load the latches
  pc.videoWrite(address, colour);
}

void beginPlanarDrawing(pc::Machine& pc, std::uint8_t colour) {
  pc.outPort(0x3C4, 0x02);
  pc.outPort(0x3C5, 0x0F);  // all planes
  pc.outPort(0x3CE, 0x05);
  pc.outPort(0x3CF, 0x00);  // write mode 0
  pc.outPort(0x3CE, 0x03);
  pc.outPort(0x3CF, 0x00);  // replace, no rotation
  pc.outPort(0x3CE, 0x00);
  // With set/reset enabled on all planes, the data byte written is ignored and every selected
  // pixel takes this colour.
  pc.outPort(0x3CF, colour & 0x0F);  // set/reset: the colour
  pc.outPort(0x3CE, 0x01);
  pc.outPort(0x3CF, 0x0F);  // on every plane
}

// Turns set/reset off and makes all eight bits writable again, so later byte writes go through
// unchanged.
void endPlanarDrawing(pc::Machine& pc) {
  pc.outPort(0x3CE, 0x01);
  pc.outPort(0x3CF, 0x00);
  pc.outPort(0x3CE, 0x08);
  pc.outPort(0x3CF, 0xFF);
}

// Draws the pixels of row y from x1 to x2 (inclusive, on the screen) whose
// bits in `pattern` are set, repeating the pattern every 8 pixels.
void span(pc::Machine& pc, int x1, int x2, int y, std::uint8_t pattern, std::uint8_t colour) {
  if (lib.planar) {
    // Each row is width / 8 bytes. For x1 = 13 and x2 = 20, the first byte keeps bits 0x07 (pixels
    // 13-15) and the second keeps 0xF8 (pixels 16-20).
    std::uint32_t row = pageBase() + static_cast<std::uint32_t>(y) * (lib.width / 8);
    for (int bx = x1 / 8; bx <= x2 / 8; ++bx) {
      std::uint8_t bits = pattern;
      if (bx == x1 / 8) bits &= static_cast<std::uint8_t>(0xFF >> (x1 % 8));
      if (bx == x2 / 8) bits &= static_cast<std::uint8_t>(0xFF << (7 - x2 % 8));
      if (bits) planarWrite(pc, row + static_cast<std::uint32_t>(bx), bits, colour);
    }
    return;
  }
  // Two colours, CGA memory: even rows in the first 8 KB, odd rows after.
  std::uint32_t row = 0xB8000 + (y & 1 ? 0x2000u : 0u) + static_cast<std::uint32_t>(y / 2) * 80;
  for (int bx = x1 / 8; bx <= x2 / 8; ++bx) {
    std::uint8_t bits = pattern;
    if (bx == x1 / 8) bits &= static_cast<std::uint8_t>(0xFF >> (x1 % 8));
    if (bx == x2 / 8) bits &= static_cast<std::uint8_t>(0xFF << (7 - x2 % 8));
    if (!bits) continue;
    std::uint32_t a = row + static_cast<std::uint32_t>(bx);
    std::uint8_t v = pc.videoRead(a);
    // Any non-zero colour sets the selected bits and 0 clears them; the pattern decides which
    // pixels change.
    v = colour ? static_cast<std::uint8_t>(v | bits) : static_cast<std::uint8_t>(v & ~bits);
    pc.videoWrite(a, v);
  }
}

std::uint8_t drawingColour() {
  // In the two-colour mode every colour but 0 is the foreground.
  if (!lib.planar) return lib.drawColour != 0 ? 1 : 0;
  return static_cast<std::uint8_t>(lib.drawColour & 0x0F);
}

void plot(pc::Machine& pc, int x, int y) {
  // Points off the screen, and any point in text mode, draw nothing, so lineTo can run past the
  // edges.
  if (x < 0 || y < 0 || x >= lib.width || y >= lib.height || lib.text) return;
  std::uint8_t c = drawingColour();
  if (lib.planar) beginPlanarDrawing(pc, c);
  span(pc, x, x, y, 0xFF, c);
  if (lib.planar) endPlanarDrawing(pc);
}

std::uint8_t readPixel(pc::Machine& pc, int x, int y) {
  if (lib.planar) {
    // Selects each plane in turn through the read map select and builds the 4-bit colour from one
    // bit of each plane.
    std::uint32_t a = pageBase() + static_cast<std::uint32_t>(y) * (lib.width / 8) + static_cast<std::uint32_t>(x / 8);
    std::uint8_t value = 0;
    pc.outPort(0x3CE, 0x05);
    pc.outPort(0x3CF, 0x00);  // read mode 0
    for (int plane = 0; plane < 4; ++plane) {
      pc.outPort(0x3CE, 0x04);
      pc.outPort(0x3CF, static_cast<std::uint8_t>(plane));
      if (pc.videoRead(a) & (0x80 >> (x % 8))) value = static_cast<std::uint8_t>(value | (1 << plane));
    }
    return value;
  }
  // Uses the same interleaved row layout as span and returns 0 or 1.
  std::uint32_t a = 0xB8000 + (y & 1 ? 0x2000u : 0u) + static_cast<std::uint32_t>(y / 2) * 80 + static_cast<std::uint32_t>(x / 8);
  return (pc.videoRead(a) >> (7 - x % 8)) & 1;
}

void writePixel(pc::Machine& pc, int x, int y, std::uint8_t colour) {
  if (lib.planar) {
    beginPlanarDrawing(pc, colour);
    span(pc, x, x, y, 0xFF, colour);
    endPlanarDrawing(pc);
  } else {
    // Only the low bit of the colour counts in the two-colour mode.
    span(pc, x, x, y, 0xFF, colour & 1);
  }
}

// ---- text -------------------------------------------------------------------

void putCharacter(pc::Machine& pc, std::uint8_t c) {
  if (lib.textRow > lib.textRows) return;  // past the last row: nothing shows
  if (lib.text) {
    // Each text cell is a character then an attribute, at 80 cells a row whatever textColumns
    // holds; only the low four bits of the colour go into the attribute.
    std::uint32_t at = pageBase() + static_cast<std::uint32_t>(((lib.textRow - 1) * 80 + (lib.textColumn - 1)) * 2);
    pc.videoWrite(at, c);
    pc.videoWrite(at + 1, static_cast<std::uint8_t>(lib.textColour & 0x0F));
  } else {
    // In graphics modes, the BIOS places the cursor and writes one character in the colour; the
    // two-colour mode passes 1 for any non-zero colour.
    pc::Regs r;
    r.ax = 0x0200;
    r.setBh(static_cast<std::uint8_t>(lib.activePage));
    r.setDh(static_cast<std::uint8_t>(lib.textRow - 1));
    r.setDl(static_cast<std::uint8_t>(lib.textColumn - 1));
    pc.int10(r);
    r = pc::Regs{};
    r.ax = static_cast<std::uint16_t>(0x0900 | c);
    r.setBh(static_cast<std::uint8_t>(lib.activePage));
    std::uint8_t colour = static_cast<std::uint8_t>(lib.textColour & 0x0F);
    if (!lib.planar) colour = colour ? 1 : 0;
    r.setBl(colour);
    r.cx = 1;
    pc.int10(r);
  }
  // Wraps to the next row; once past the last row, later characters vanish rather than scroll.
  if (++lib.textColumn > lib.textColumns) {
    lib.textColumn = 1;
    ++lib.textRow;
  }
}

}  // namespace

void resetGraphicsLibrary() { graphicsLibrary = GraphicsLibrary{}; }

// ---- modes and pages ------------------------------------------------------------

std::int16_t setVideoMode(pc::Machine& pc, std::int16_t mode) {
  std::int16_t& startMode = graphicsLibrary.startMode;
  // The mode in use at the first call is kept for good, and mode -1 returns to it.
  if (startMode < 0) startMode = biosMode(pc);
  std::int16_t wanted = mode == -1 ? startMode : mode;
  pc::Regs r;
  r.ax = static_cast<std::uint16_t>(wanted & 0xFF);
  pc.int10(r);
  // If the BIOS did not take the mode, the old drawing state stays as it was and 0 is returned.
  if (biosMode(pc) != wanted) return 0;

  lib = Library{};
  lib.mode = wanted;
  switch (wanted) {
    case 0x12:
      // The values follow declaration order: mode, width, height, text rows, text columns, cell
      // height, text, planar, pages, page size, active page, visual page, draw colour and text
      // colour; the remaining members keep their defaults.
      lib = {wanted, 640, 480, 30, 80, 16, false, true, 1, 0, 0, 0, 15, 7};
      break;
    case 0x10:
      // Two pages of 0x8000 bytes each.
      lib = {wanted, 640, 350, 25, 80, 14, false, true, 2, 0x8000, 0, 0, 15, 7};
      break;
    case 0x06:
      // Both colours are 1, since this mode has only a foreground and a background.
      lib = {wanted, 640, 200, 25, 80, 8, false, false, 1, 0, 0, 0, 1, 1};
      break;
    default:
      // Any other mode is treated as 80 by 25 text with eight pages.
      lib = {wanted, 80, 25, 25, 80, 16, true, false, 8, 0x1000, 0, 0, 15, 7};
      break;
  }
  if (wanted == 0x12) {
    // Drawing colours 0-15 on DAC entries 0-15: the attribute controller's
    // palette registers point at them, and they hold the sixteen colours.
    for (std::uint8_t i = 0; i < 16; ++i) {
      (void)pc.inPort(0x3DA);
      pc.outPort(0x3C0, i);
      pc.outPort(0x3C0, i);
    }
    (void)pc.inPort(0x3DA);
    pc.outPort(0x3C0, 0x20);  // the palette is the screen's again
    pc.outPort(0x3C8, 0);
    for (const auto& c : kSixteenColours)
      for (std::uint8_t v : c) pc.outPort(0x3C9, v);
  }
  return 1;
}

std::int16_t setActivePage(pc::Machine&, std::int16_t page) {
  // Only pages 0 to pages - 1 are accepted; mode 0x12 and mode 6 accept only page 0.
  if (page < 0 || page >= lib.pages) return -1;
  lib.activePage = page;
  return 0;
}

std::int16_t setVisualPage(pc::Machine& pc, std::int16_t page) {
  if (page < 0 || page >= lib.pages) return -1;
  pc::Regs r;
  r.ax = static_cast<std::uint16_t>(0x0500 | page);
  // BIOS function 05h shows the page; drawing still goes to the active page.
  pc.int10(r);
  lib.visualPage = page;
  return 0;
}

void showCursor(pc::Machine& pc, std::int16_t on) {
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = on ? 0x0D0E : 0x2000;
  pc.int10(r);
  lib.cursorShown = on != 0;
}

// The second argument is ignored.
void clearScreen(pc::Machine& pc, std::int16_t) {
  if (lib.text) {
    std::uint32_t base = pageBase();
    // A text page is cleared as 2000 cells of a space with attribute 0x07, whatever the page size.
    for (std::uint32_t i = 0; i < 80u * 25u; ++i) {
      pc.videoWrite(base + 2 * i, ' ');
      pc.videoWrite(base + 2 * i + 1, 0x07);
    }
  } else if (lib.planar) {
    beginPlanarDrawing(pc, 0);
    pc.outPort(0x3CE, 0x08);
    pc.outPort(0x3CF, 0xFF);
    // Set/reset at 0 with the full bit mask makes the fill write 0 to all four planes: 80 * 480 =
    // 38400 bytes in mode 0x12.
    pc.videoFill(pageBase(), 0, static_cast<std::size_t>(lib.width / 8) * static_cast<std::size_t>(lib.height));
    endPlanarDrawing(pc);
  } else {
    // 0x4000 bytes cover both interleaved row banks.
    pc.videoFill(0xB8000, 0, 0x4000);
  }
  lib.textRow = lib.textColumn = 1;
}

// ---- text ---------------------------------------------------------------------

void setTextPosition(pc::Machine&, std::int16_t row, std::int16_t column) {
  // The row may be one past the last, where putCharacter writes nothing.
  lib.textRow = std::clamp<std::int16_t>(row, 1, static_cast<std::int16_t>(lib.textRows + 1));
  lib.textColumn = std::clamp<std::int16_t>(column, 1, lib.textColumns);
}

void setTextColour(pc::Machine&, std::int16_t colour) { lib.textColour = colour; }

void outputText(pc::Machine& pc, const char* text) {
  for (const char* p = text; *p; ++p) putCharacter(pc, static_cast<std::uint8_t>(*p));
}

// ---- drawing --------------------------------------------------------------------

void setDrawColour(pc::Machine&, std::int16_t colour) { lib.drawColour = colour; }

void setFillMask(pc::Machine&, const std::uint8_t* mask) {
  // A null mask means a solid fill.
  if (mask)
    std::memcpy(lib.fillMask, mask, 8);
  else
    std::memset(lib.fillMask, 0xFF, 8);
}

void drawRectangle(pc::Machine& pc, std::int16_t control, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                   std::int16_t y2) {
  if (lib.text) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // An outline is drawn as four lines and leaves the current point at (x1, y1).
  if (control == kBorder) {
    moveTo(pc, x1, y1);
    lineTo(pc, x2, y1);
    lineTo(pc, x2, y2);
    lineTo(pc, x1, y2);
    lineTo(pc, x1, y1);
    return;
  }
  int cx1 = std::max<int>(x1, 0), cy1 = std::max<int>(y1, 0);
  int cx2 = std::min<int>(x2, lib.width - 1), cy2 = std::min<int>(y2, lib.height - 1);
  if (cx1 > cx2 || cy1 > cy2) return;
  std::uint8_t c = drawingColour();
  if (lib.planar) beginPlanarDrawing(pc, c);
  // The pattern row is chosen by screen row, y % 8, so patterns line up across rectangles wherever
  // each one starts.
  for (int y = cy1; y <= cy2; ++y) span(pc, cx1, cx2, y, lib.fillMask[y % 8], c);
  if (lib.planar) endPlanarDrawing(pc);
}

void moveTo(pc::Machine&, std::int16_t x, std::int16_t y) {
  lib.x = x;
  lib.y = y;
}

void lineTo(pc::Machine& pc, std::int16_t x, std::int16_t y) {
  int x0 = lib.x, y0 = lib.y;
  // Bresenham's line with one combined error term: dx is positive and dy negative, and each step
  // moves along x, along y, or both.
  int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  if (y0 == y && !lib.text) {
    // A horizontal line is one span.
    int a = std::max(std::min<int>(x0, x), 0), b = std::min<int>(std::max<int>(x0, x), lib.width - 1);
    // The span was clipped to the screen width above, because span itself does not clip.
    if (y >= 0 && y < lib.height && a <= b) {
      std::uint8_t c = drawingColour();
      if (lib.planar) beginPlanarDrawing(pc, c);
      span(pc, a, b, y, 0xFF, c);
      if (lib.planar) endPlanarDrawing(pc);
    }
  } else {
    for (;;) {
      // Every point goes through plot, which clips, so a line may cross the screen edge.
      plot(pc, x0, y0);
      if (x0 == x && y0 == y) break;
      int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // The end point becomes the current point, even in text mode where nothing is drawn.
  lib.x = x;
  lib.y = y;
}

// ---- images ------------------------------------------------------------------------
// An image: width and height (16-bit little-endian), then one byte a pixel.

void getImage(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::uint32_t image) {
  if (lib.text) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // The buffer must hold 4 + w * h bytes; a 19 by 14 box takes 270.
  std::uint8_t* out = pc.memory(image, 4 + static_cast<std::size_t>(w * h));
  out[0] = static_cast<std::uint8_t>(w);
  out[1] = static_cast<std::uint8_t>(w >> 8);
  out[2] = static_cast<std::uint8_t>(h);
  out[3] = static_cast<std::uint8_t>(h >> 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = x1 + x, sy = y1 + y;
      bool on = sx >= 0 && sy >= 0 && sx < lib.width && sy < lib.height;
      // Pixels off the screen are stored as 0.
      out[4 + y * w + x] = on ? readPixel(pc, sx, sy) : 0;
    }
}

// The last argument is ignored: the image always replaces what lies under it.
void putImage(pc::Machine& pc, std::int16_t x, std::int16_t y, std::uint32_t image, std::int16_t) {
  if (lib.text) return;
  const std::uint8_t* header = pc.memory(image, 4);
  int w = header[0] | (header[1] << 8), h = header[2] | (header[3] << 8);
  const std::uint8_t* pixels = pc.memory(image + 4, static_cast<std::size_t>(w * h));
  // The two-colour mode goes pixel by pixel through writePixel, which keeps only bit 0 of each
  // pixel.
  if (!lib.planar) {
    for (int row = 0; row < h; ++row) {
      int sy = y + row;
      if (sy < 0 || sy >= lib.height) continue;
      for (int col = 0; col < w; ++col) {
        int sx = x + col;
        if (sx >= 0 && sx < lib.width) writePixel(pc, sx, sy, pixels[row * w + col]);
      }
    }
    return;
  }
  // Planar: each byte of a row is written plane by plane through the map
  // mask, with the bit mask keeping the pixels outside the image.
  pc.outPort(0x3CE, 0x05);
  // Write mode 0, no rotation and set/reset off, so each byte written reaches the selected plane
  // unchanged.
  pc.outPort(0x3CF, 0x00);
  pc.outPort(0x3CE, 0x03);
  pc.outPort(0x3CF, 0x00);
  pc.outPort(0x3CE, 0x01);
  pc.outPort(0x3CF, 0x00);
  // Columns are clipped once for all rows; an image lying wholly left or right of the screen draws
  // no row.
  int x1 = std::max<int>(x, 0), x2 = std::min<int>(x + w - 1, lib.width - 1);
  for (int row = 0; row < h && x1 <= x2; ++row) {
    int sy = y + row;
    if (sy < 0 || sy >= lib.height) continue;
    std::uint32_t line = pageBase() + static_cast<std::uint32_t>(sy) * (lib.width / 8);
    for (int bx = x1 / 8; bx <= x2 / 8; ++bx) {
      std::uint8_t bits = 0, plane[4] = {0, 0, 0, 0};
      for (int i = 0; i < 8; ++i) {
        int sx = bx * 8 + i;
        if (sx < x1 || sx > x2) continue;
        auto bit = static_cast<std::uint8_t>(0x80 >> i);
        bits = static_cast<std::uint8_t>(bits | bit);
        // Each pixel's colour is split into one bit per plane: colour 9, for example, sets its bit
        // in planes 0 and 3.
        std::uint8_t c = pixels[row * w + (sx - x)];
        for (int p = 0; p < 4; ++p)
          if (c & (1 << p)) plane[p] = static_cast<std::uint8_t>(plane[p] | bit);
      }
      std::uint32_t a = line + static_cast<std::uint32_t>(bx);
      pc.outPort(0x3CE, 0x08);
      pc.outPort(0x3CF, bits);
      (void)pc.videoRead(a);  // the latches keep the pixels outside the image
      for (int p = 0; p < 4; ++p) {
        pc.outPort(0x3C4, 0x02);
        // The map mask selects one plane per write, and a plane bit left at 0 clears that plane
        // for the pixel, so each pixel ends up exactly its colour.
        pc.outPort(0x3C5, static_cast<std::uint8_t>(1 << p));
        pc.videoWrite(a, plane[p]);
      }
    }
  }
  // Restores all planes and the full bit mask for later drawing.
  pc.outPort(0x3C4, 0x02);
  pc.outPort(0x3C5, 0x0F);
  pc.outPort(0x3CE, 0x08);
  pc.outPort(0x3CF, 0xFF);
}

}  // namespace stackle
