/*
 * Draws in the 1024 x 768 x 256 mode by writing bytes straight into adapter memory through the 64
 * KB window at A0000h. Each row is 1,024 bytes, so one bank holds exactly 64 rows and a row never
 * straddles two banks. Walk turns a pixel into a bank and window offset, then steps down one row
 * at a time, reprogramming the bank register only when the offset wraps. Saved blocks go to
 * 1,024-byte slots of blockImageBuffer, packed row after row. Text goes through the video BIOS
 * instead of memory.
 */
#include "gfx/svga.h"

#include <cstring>

#include "base/records.h"
#include "pc/machine.h"

namespace stackle {

namespace {

constexpr std::uint32_t kWindow = 0xA0000;
constexpr std::uint16_t kBankRegister = 0x3CD;

// A walk down the rows of the picture through the 64 KB window: the offset
// in the window, and the bank register rewritten only when the walk runs
// past the end of the window.
struct Walk {
  pc::Machine& pc;
  std::uint16_t offset;
  bool reading;

  Walk(pc::Machine& m, std::int16_t x, std::int16_t y, bool forReading)
      : pc(m), offset(static_cast<std::uint16_t>((y % 64) * 1024 + x)), reading(forReading) {
    selectBank(y >> 6);
  }
  void selectBank(int bank) {
    // A read bank goes in the register's upper four bits and a write bank in its lower four, so
    // reading and writing switch separately.
    pc.outPort(kBankRegister, static_cast<std::uint8_t>(reading ? bank * 16 : bank));
  }
  void step(std::int16_t nextRow) {
    offset = static_cast<std::uint16_t>(offset + 1024);
    // The offset wraps past 65535 back below 1024 only on crossing into row 64k. For example, 63 *
    // 1024 + 5 plus 1024 wraps to 5, and bank 64 >> 6 = 1 is selected.
    if (offset < 1024) selectBank(nextRow >> 6);
  }
  std::uint32_t at(int extra = 0) const { return kWindow + offset + static_cast<std::uint32_t>(extra); }
};

}  // namespace

void svgaHLine(pc::Machine& pc, std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour) {
  Walk w(pc, x1, y, false);
  // One fill suffices, because a row lies wholly inside the bank the Walk selected.
  pc.videoFill(w.at(), colour, static_cast<std::size_t>(x2 - x1 + 1));
}

void svgaVLine(pc::Machine& pc, std::int16_t x, std::int16_t y1, std::int16_t y2, std::uint8_t colour) {
  Walk w(pc, x, y1, false);
  for (std::int16_t y = y1; y <= y2; ++y) {
    pc.videoWrite(w.at(), colour);
    w.step(static_cast<std::int16_t>(y + 1));
  }
}

void svgaFillRect(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                  std::uint8_t colour) {
  Walk w(pc, x1, y1, false);
  for (std::int16_t y = y1; y <= y2; ++y) {
    pc.videoFill(w.at(), colour, static_cast<std::size_t>(x2 - x1 + 1));
    w.step(static_cast<std::int16_t>(y + 1));
  }
}

void svgaFrame(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
               std::uint8_t colour) {
  int width = x2 - x1 + 1;
  Walk w(pc, x1, y1, false);
  pc.videoFill(w.at(), colour, static_cast<std::size_t>(width));
  // Top edge first, then only the two side pixels of each middle row, then the bottom edge after
  // one last step.
  for (std::int16_t y = static_cast<std::int16_t>(y1 + 1); y <= y2 - 1; ++y) {
    w.step(y);
    pc.videoWrite(w.at(), colour);
    pc.videoWrite(w.at(width - 1), colour);
  }
  w.step(y2);
  pc.videoFill(w.at(), colour, static_cast<std::size_t>(width));
}

void svgaText(pc::Machine& pc, std::int16_t row, std::int16_t column, std::uint8_t colour, const char* text) {
  pc::Regs r;
  // Video BIOS function 02h puts the cursor of page 0 at the 0-based row in DH and column in DL.
  r.ax = 0x0200;
  r.bx = 0;
  r.setDh(static_cast<std::uint8_t>(row));
  r.setDl(static_cast<std::uint8_t>(column));
  pc.int10(r);
  for (const char* p = text; *p; ++p) {
    pc::Regs t;
    // Function 0Eh writes one character at the cursor and advances it, with BL as the colour in
    // graphics modes.
    t.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(*p));
    t.bx = colour;
    pc.int10(t);
  }
}

void svgaSaveBlock(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                   std::int16_t slot) {
  std::size_t width = static_cast<std::size_t>(x2 - x1 + 1);
  // Each slot is 1,024 bytes, enough for the rectangle's width times its height, one byte per
  // pixel.
  std::uint32_t destination = blockImageBuffer + static_cast<std::uint32_t>(slot) * 1024;
  // This walk selects the read bank.
  Walk w(pc, x1, y1, true);
  for (std::int16_t y = y1; y <= y2; ++y) {
    pc.videoReadBlock(w.at(), pc.memory(destination, width), width);
    destination += static_cast<std::uint32_t>(width);
    w.step(static_cast<std::int16_t>(y + 1));
  }
}

void svgaRestoreBlock(pc::Machine& pc, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                      std::int16_t slot) {
  std::size_t width = static_cast<std::size_t>(x2 - x1 + 1);
  std::uint32_t source = blockImageBuffer + static_cast<std::uint32_t>(slot) * 1024;
  Walk w(pc, x1, y1, false);
  for (std::int16_t y = y1; y <= y2; ++y) {
    pc.videoWriteBlock(w.at(), pc.memory(source, width), width);
    source += static_cast<std::uint32_t>(width);
    w.step(static_cast<std::int16_t>(y + 1));
  }
}

}  // namespace stackle
