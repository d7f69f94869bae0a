// The video BIOS: mode sets, the text cursor and pages, character output in
// text and graphics modes, palette and DAC services.
#include <algorithm>
#include <cstring>

#include "pc/display.h"
#include "pc/display_modes.h"
#include "pc/fonts.h"

namespace pc {

using display_detail::DacLoad;
using display_detail::Format;

// Both read the mode table entry that setMode last chose.
int Display::textColumns() const { return info_->columns; }
int Display::textRows() const { return info_->rows; }

// A text cell is a character byte and an attribute byte, so a page of 4096 bytes holds 2048 cells.
std::uint32_t Display::textPageCells() const { return info_->pageBytes / 2; }

// Text modes keep the character in plane 0 and the attribute in plane 1 at the same plane address,
// counted as a cell index from the page start.
Display::TextCell Display::textCell(int page, int row, int column) const {
  const std::uint32_t a = static_cast<std::uint32_t>(page) * textPageCells() +
                          static_cast<std::uint32_t>(row * info_->columns + column);
  return {planeByte(0, a), planeByte(1, a)};
}

// Every call counts as a possible picture change, queries such as 0Fh included, so a host rescans
// after any BIOS call.
void Display::int10(Regs& r, Clocks now) {
  ++generation_;
  const bool text = info_ && info_->format == Format::Text;
  switch (r.ah()) {
    // The result is dropped: a mode the adapter lacks changes nothing, and the caller gets no sign
    // of it.
    case 0x00: setMode(r.al(), now); break;
    case 0x01:  // cursor shape: CH start line (bit 5 hides it), CL end line
      // Keeps the six start bits, bit 5 being the hide bit, and the five end bits.
      crtc_[0x0A] = r.ch() & 0x3F;
      crtc_[0x0B] = r.cl() & 0x1F;
      break;
    // The CRTC cursor registers follow only when BH is the active page.
    case 0x02: setCursor(r.bh(), r.dh(), r.dl()); break;
    case 0x03: {
      const CursorPosition c = cursor_[r.bh() & 7];
      r.setDh(c.row);
      r.setDl(c.column);
      r.setCh(crtc_[0x0A]);
      r.setCl(crtc_[0x0B]);
      break;
    }
    case 0x05: selectPage(r.al()); break;
    case 0x06:
    case 0x07:
      // 06h scrolls up and 07h down, always on the active page; BH is the fill attribute, not a
      // page.
      scroll(r.al(), r.ah() == 0x06, r.ch(), r.cl(), r.dh(), r.dl(), r.bh(), activePage_);
      break;
    case 0x08:
      if (text) {
        const CursorPosition c = cursor_[r.bh() & 7];
        const TextCell cell = textCell(r.bh() & 7, c.row, c.column);
        r.setAl(cell.character);
        r.setAh(cell.attribute);
      } else {
        // Both AL and AH come back zero.
        r.ax = 0;  // no glyph recognition in graphics modes
      }
      break;
    case 0x09:
    case 0x0A: {
      // CX copies from the cursor on, along the row and onto the next ones;
      // the cursor stays.
      const int page = r.bh() & 7;
      const CursorPosition c = cursor_[page];
      const int cols = info_->columns, cells = cols * info_->rows;
      // With 80x25 and the cursor at row 24, column 78, the start is cell 1998; CX=5 writes cells
      // 1998 and 1999, then stops at the screen's end.
      for (int i = 0, at = c.row * cols + c.column; i < r.cx && at < cells; ++i, ++at)
        writeCharacter(page, at / cols, at % cols, r.al(), r.bl(), r.ah() == 0x09 || !text);
      break;
    }
    // Goes to the active page whatever BH says; in text modes the cell's attribute is left as it
    // is.
    case 0x0E: teletype(activePage_, r.al(), r.bl(), !text); break;
    case 0x0F:
      r.setAl(mode_);
      r.setAh(static_cast<std::uint8_t>(info_->columns));
      r.setBh(activePage_);
      break;
    case 0x10: paletteService(r); break;
    case 0x11:
      if (kind_ != AdapterKind::Cga && r.al() == 0x30) {  // font information
        // CX is the character height, and DL is the number of rows minus one.
        r.cx = static_cast<std::uint16_t>(info_->charHeight);
        r.setDl(static_cast<std::uint8_t>(info_->rows - 1));
        r.es = 0, r.bp = 0;  // no character generator in processor memory
      }
      break;
    case 0x12:
      if (kind_ != AdapterKind::Cga && r.bl() == 0x10) {  // EGA information
        r.setBh(0x00);  // colour
        r.setBl(0x03);  // 256 KB
        r.setCh(0x00);
        r.setCl(0x09);  // switches: enhanced colour display
      }
      break;
    case 0x13: {  // write string from ES:BP
      // Without system memory the whole service is skipped, cursor included.
      if (!sysmem_.read) break;
      const int page = r.bh() & 7;
      const CursorPosition saved = cursor_[page];
      // The string starts at DH,DL, reached by moving this page's cursor so that teletype can
      // advance it.
      cursor_[page] = {r.dh(), r.dl()};
      std::uint32_t at = (static_cast<std::uint32_t>(r.es) << 4) + r.bp;
      for (int i = 0; i < r.cx; ++i) {
        const std::uint8_t ch = sysmem_.read(at++);
        // With AL bit 1 set the string alternates character and attribute bytes; otherwise BL
        // colours every character.
        const std::uint8_t attr = (r.al() & 2) ? sysmem_.read(at++) : r.bl();
        // Control bytes act as teletype: bell ignored, backspace, carriage return and line feed
        // move the cursor.
        teletype(page, ch, attr, true);
      }
      // With AL bit 0 clear the cursor goes back to where it was before the string.
      if (!(r.al() & 1)) cursor_[page] = saved;
      // Needed after the restore, because teletype last synced the registers to the moved cursor.
      syncCursorRegisters();
      break;
    }
    case 0x1A:
      // Only SVGA and VGA answer; other kinds return the registers unchanged.
      if ((kind_ == AdapterKind::Svga || kind_ == AdapterKind::Vga) && r.al() == 0x00) {
        r.setAl(0x1A);
        r.setBl(0x08);  // VGA with colour display
        r.setBh(0x00);
      }
      break;
    default: break;
  }
}

// --- Modes.

bool Display::setMode(std::uint8_t al, Clocks now) {
  // Bit 7 is masked off for the lookup; it only decides whether memory is cleared.
  const display_detail::ModeInfo* m = display_detail::findMode(kind_, al & 0x7F);
  // Returns before touching any state, so a missing mode keeps the old one intact.
  if (!m) return false;
  info_ = m;
  mode_ = m->mode;
  misc_ = m->misc;
  // Zeroed first, so any sequencer index that the table's list does not reach reads 0.
  seq_ = {};
  std::copy(m->seq.begin(), m->seq.end(), seq_.begin());
  crtc_ = m->crtc;
  // The mode's cursor shape overrides whatever the CRTC table holds at 0Ah/0Bh.
  crtc_[0x0A] = m->cursorStart;
  crtc_[0x0B] = m->cursorEnd;
  crtc33_ = 0;
  gc_ = m->gc;
  atc_ = m->atc;
  atc16_ = 0;
  // 20h keeps the palette address source bit set, so the screen shows the picture rather than the
  // overscan colour.
  atcIndex_ = 0x20;
  atcExpectData_ = false;
  bank_ = 0;
  latch_ = 0;
  dacMask_ = 0xFF;
  loadDefaultDac();
  // AL bit 7 set keeps picture memory as it was.
  if (!(al & 0x80)) clearMemory();
  activePage_ = 0;
  cursor_ = {};
  // After the cursor reset this points CRTC 0Eh/0Fh at cell 0 in text modes.
  syncCursorRegisters();
  // Retrace timing restarts at the mode set.
  timingOrigin_ = now;
  // Must follow the register loads: the write shortcuts are recomputed from the new sequencer and
  // graphics controller values.
  updateWritePath();
  return true;
}

void Display::loadDefaultDac() {
  switch (info_->dac) {
    // The DAC keeps whatever it last held.
    case DacLoad::None: return;
    case DacLoad::Vga256:
      for (int i = 0; i < 256; ++i) dac_[i] = display_detail::defaultVgaColour(static_cast<std::uint8_t>(i));
      return;
    case DacLoad::Ega64:
    case DacLoad::Cga64:
      for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // Entries 64-255 become black; the first 64 come from the EGA or the RGBI colour table.
        dac_[i] = i >= 64 ? DacEntry{} : info_->dac == DacLoad::Ega64 ? display_detail::egaColour(v)
                                                                       : display_detail::rgbiColour(v);
      }
      return;
  }
}

void Display::clearMemory() {
  std::fill(vram_.begin(), vram_.end(), 0);
  if (info_->format != Format::Text) return;
  // 4000h plane addresses, two bytes each, make the 32 KB of character and attribute pairs.
  for (std::uint32_t a = 0; a < 0x4000; ++a) {  // the 32 KB window: blanks, light grey on black
    vram_[a * 4 + 0] = 0x20;
    vram_[a * 4 + 1] = 0x07;
  }
}

// --- Cursor and pages.

void Display::setCursor(int page, int row, int column) {
  cursor_[page & 7] = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)};
  // Cursors of other pages are only stored; the registers track the active page.
  if ((page & 7) == activePage_) syncCursorRegisters();
}

void Display::syncCursorRegisters() {
  if (info_->format != Format::Text) return;
  const CursorPosition c = cursor_[activePage_];
  // The cursor location counts cells from memory start, page offset included: with 2048-cell
  // pages, page 1, row 2, column 5 of 80 gives 2213 = 8A5h, so 0Eh=08h and 0Fh=A5h.
  const std::uint32_t a = activePage_ * textPageCells() + static_cast<std::uint32_t>(c.row * info_->columns + c.column);
  crtc_[0x0E] = static_cast<std::uint8_t>(a >> 8);
  crtc_[0x0F] = static_cast<std::uint8_t>(a);
}

void Display::selectPage(int page) {
  // A page the mode does not have is ignored.
  if (page < 0 || page >= info_->pages) return;
  activePage_ = static_cast<std::uint8_t>(page);
  // Text pages start in character cells, graphics pages in bytes.
  const std::uint32_t start = info_->format == Format::Text ? page * textPageCells() : page * info_->pageBytes;
  // Only the low 16 bits of the start reach CRTC 0Ch/0Dh.
  crtc_[0x0C] = static_cast<std::uint8_t>(start >> 8);
  crtc_[0x0D] = static_cast<std::uint8_t>(start);
  syncCursorRegisters();
}

// --- Characters.

void Display::writeCharacter(int page, int row, int column, std::uint8_t ch, std::uint8_t attr, bool withAttribute) {
  if (info_->format != Format::Text) {
    drawGlyph(page, row, column, ch, attr);
    return;
  }
  // The plane address wraps at planeMask_ before the write.
  const std::uint32_t a = (page & 7) * textPageCells() + static_cast<std::uint32_t>(row * info_->columns + column);
  vram_[(a & planeMask_) * 4 + 0] = ch;
  if (withAttribute) vram_[(a & planeMask_) * 4 + 1] = attr;
}

void Display::drawGlyph(int page, int row, int column, std::uint8_t ch, std::uint8_t colour) {
  // Only the page is checked here, not the row or column.
  if (page >= info_->pages) return;
  const int h = info_->charHeight;
  const std::uint8_t* glyph = fonts::glyph(h, ch);
  // XOR drawing applies in 16-colour and 2-colour modes, never in 256-colour ones.
  const bool xorMode = (colour & 0x80) && info_->format != Format::Packed256;
  for (int line = 0; line < h; ++line) {
    const std::uint8_t bits = glyph[line];
    const int y = row * h + line;
    switch (info_->format) {
      case Format::Planar16: {
        // 80 bytes per scan line; plane p gets the glyph bits where colour bit p is set, so colour
        // 5 draws in planes 0 and 2 and clears planes 1 and 3.
        const std::uint32_t a = (page * info_->pageBytes + static_cast<std::uint32_t>(y * 80 + column)) & planeMask_;
        for (int p = 0; p < 4; ++p) {
          std::uint8_t& b = vram_[a * 4 + p];
          const std::uint8_t v = (colour >> p & 1) ? bits : 0;
          b = xorMode ? b ^ v : v;
        }
        break;
      }
      case Format::Cga2: {
        // Even scan lines lie in the first 8 KB bank and odd ones at 2000h: y=3 lands at 2000h+80.
        // Only plane 0 holds CGA pixels.
        std::uint8_t& b = vram_[((y & 1) * 0x2000 + (y >> 1) * 80 + column) * 4];
        const std::uint8_t v = (colour & 1) ? bits : 0;
        b = xorMode ? b ^ v : v;
        break;
      }
      case Format::Packed256: {
        // 1024 bytes per line and 8 pixels per glyph row, the leftmost taken from bit 7; the page
        // is not used.
        std::uint8_t* p = &vram_[static_cast<std::uint32_t>(y) * 1024 + column * 8];
        for (int x = 0; x < 8; ++x) p[x] = (bits >> (7 - x) & 1) ? colour : 0;
        break;
      }
      // Text modes never reach here, because writeCharacter handles them.
      case Format::Text: break;
    }
  }
}

void Display::teletype(int page, std::uint8_t ch, std::uint8_t colour, bool withAttribute) {
  CursorPosition& c = cursor_[page & 7];
  const int cols = info_->columns, rows = info_->rows;
  // Moves down a row, or scrolls the whole page up by one from the bottom row.
  auto lineFeed = [&] {
    if (c.row + 1 < rows) {
      ++c.row;
      return;
    }
    // The new line takes the attribute under the cursor in text modes.
    const std::uint8_t fill = info_->format == Format::Text ? textCell(page, c.row, c.column).attribute : 0;
    scroll(1, true, 0, 0, rows - 1, cols - 1, fill, page);
  };
  switch (ch) {
    case 0x07: break;  // the bell is the speaker's business
    // Backspace stops at column 0 and erases nothing.
    case 0x08: if (c.column > 0) --c.column; break;
    case 0x0A: lineFeed(); break;
    case 0x0D: c.column = 0; break;
    default:
      writeCharacter(page, c.row, c.column, ch, colour, withAttribute);
      // Past the last column the cursor wraps to the start of the next line, scrolling on the
      // bottom row.
      if (++c.column >= cols) {
        c.column = 0;
        lineFeed();
      }
      break;
  }
  // Only the active page's cursor drives the CRTC registers.
  if ((page & 7) == activePage_) syncCursorRegisters();
}

void Display::scroll(int lines, bool up, int top, int left, int bottom, int right, std::uint8_t fill, int page) {
  const int cols = info_->columns, rows = info_->rows;
  // Bottom and right are clamped to the screen; top and left come in as unsigned bytes.
  bottom = std::min(bottom, rows - 1);
  right = std::min(right, cols - 1);
  // An empty or reversed window, or a page the mode lacks, leaves everything as it is.
  if (top > bottom || left > right || page >= info_->pages) return;
  const int height = bottom - top + 1;
  // AL=0, or a count above the height, blanks the whole window.
  if (lines <= 0 || lines > height) lines = height;
  // Graphics modes move charHeight scan lines for each character row.
  const int h = info_->format == Format::Text ? 1 : info_->charHeight;  // lines per character row
  const int width = right - left + 1;

  // One scan line (a character row in text modes) of the window: copy and fill.
  auto copyLine = [&](int dstY, int srcY) {
    switch (info_->format) {
      case Format::Text: {
        const std::uint32_t base = page * textPageCells();
        // Each cell takes 4 bytes of vram_, all planes, so character and attribute move together.
        std::memmove(&vram_[(base + dstY * cols + left) * 4], &vram_[(base + srcY * cols + left) * 4], width * 4);
        break;
      }
      case Format::Planar16: {
        const std::uint32_t base = page * info_->pageBytes;
        std::memmove(&vram_[(base + dstY * 80 + left) * 4], &vram_[(base + srcY * 80 + left) * 4], width * 4);
        break;
      }
      case Format::Cga2:
        for (int x = left; x <= right; ++x)
          vram_[((dstY & 1) * 0x2000 + (dstY >> 1) * 80 + x) * 4] = vram_[((srcY & 1) * 0x2000 + (srcY >> 1) * 80 + x) * 4];
        break;
      case Format::Packed256:
        // The page is not used: 256-colour modes address from memory start.
        std::memmove(&vram_[dstY * 1024 + left * 8], &vram_[srcY * 1024 + left * 8], width * 8);
        break;
    }
  };
  auto fillLine = [&](int y) {
    switch (info_->format) {
      case Format::Text: {
        const std::uint32_t base = page * textPageCells();
        for (int x = left; x <= right; ++x) {
          vram_[(base + y * cols + x) * 4 + 0] = 0x20;
          vram_[(base + y * cols + x) * 4 + 1] = fill;
        }
        break;
      }
      case Format::Planar16: {
        const std::uint32_t base = page * info_->pageBytes;
        for (int x = left; x <= right; ++x)
          for (int p = 0; p < 4; ++p) vram_[(base + y * 80 + x) * 4 + p] = (fill >> p & 1) ? 0xFF : 0x00;
        break;
      }
      case Format::Cga2:
        for (int x = left; x <= right; ++x) vram_[((y & 1) * 0x2000 + (y >> 1) * 80 + x) * 4] = (fill & 1) ? 0xFF : 0x00;
        break;
      case Format::Packed256: std::memset(&vram_[y * 1024 + left * 8], fill, width * 8); break;
    }
  };

  // Scrolling up copies top-down and scrolling down bottom-up, so each source row is read before
  // it is overwritten. Up by 1 on rows 0-24 gives rows 0-23 the contents of rows 1-24, then fills
  // row 24.
  const int keep = height - lines;
  for (int i = 0; i < keep; ++i) {
    const int dst = up ? top + i : bottom - i, src = up ? dst + lines : dst - lines;
    for (int l = 0; l < h; ++l) copyLine(dst * h + l, src * h + l);
  }
  for (int i = 0; i < lines; ++i) {
    const int row = up ? bottom - i : top + i;
    for (int l = 0; l < h; ++l) fillLine(row * h + l);
  }
}

// --- Palette and DAC.

void Display::paletteService(Regs& r) {
  // The CGA has no palette service at all.
  if (kind_ == AdapterKind::Cga) return;
  // The EGA has an attribute palette but no DAC, so only the DAC subservices depend on this.
  const bool hasDac = kind_ != AdapterKind::Ega;
  const std::uint32_t table = (static_cast<std::uint32_t>(r.es) << 4) + r.dx;
  switch (r.al()) {
    // Only the palette, mode control and overscan indexes below 15h are written.
    case 0x00: if (r.bl() < 0x15) writeAttribute(r.bl(), r.bh()); break;
    // Sets the overscan colour, attribute register 11h, directly.
    case 0x01: atc_[0x11] = r.bh(); break;
    case 0x02:
      if (!sysmem_.read) break;
      // A 17-byte table: 16 palette registers, then overscan.
      for (std::uint8_t i = 0; i < 16; ++i) writeAttribute(i, sysmem_.read(table + i));
      atc_[0x11] = sysmem_.read(table + 16);
      break;
    case 0x03:  // blink (BL=1) or bright backgrounds (BL=0)
      // Sets or clears mode control bit 3; BL above 1 is ignored. BL=1 ORs in 08h.
      if (r.bl() <= 1) atc_[0x10] = static_cast<std::uint8_t>((atc_[0x10] & ~0x08) | (r.bl() << 3));
      break;
    case 0x07: if (r.bl() < 0x15) r.setBh(atc_[r.bl()]); break;
    case 0x08: r.setBh(atc_[0x11]); break;
    case 0x09:
      if (!sysmem_.write) break;
      for (std::uint8_t i = 0; i < 16; ++i) sysmem_.write(table + i, atc_[i]);
      sysmem_.write(table + 16, atc_[0x11]);
      break;
    case 0x10:
      // The low byte of BX picks the register; each component is masked to 6 bits.
      if (hasDac) dac_[r.bx & 0xFF] = {static_cast<std::uint8_t>(r.dh() & 0x3F), static_cast<std::uint8_t>(r.ch() & 0x3F),
                                       static_cast<std::uint8_t>(r.cl() & 0x3F)};
      break;
    case 0x12:
      if (!hasDac || !sysmem_.read) break;
      // CX registers from BX, three table bytes each, wrapping past register 255 back to 0.
      for (std::uint32_t i = 0; i < r.cx; ++i)
        dac_[(r.bx + i) & 0xFF] = {static_cast<std::uint8_t>(sysmem_.read(table + 3 * i) & 0x3F),
                                   static_cast<std::uint8_t>(sysmem_.read(table + 3 * i + 1) & 0x3F),
                                   static_cast<std::uint8_t>(sysmem_.read(table + 3 * i + 2) & 0x3F)};
      break;
    case 0x15:
      if (hasDac) {
        const DacEntry e = dac_[r.bl()];
        r.setDh(e.r);
        r.setCh(e.g);
        r.setCl(e.b);
      }
      break;
    case 0x17:
      if (!hasDac || !sysmem_.write) break;
      // Stores the registers in the same three-byte layout that 12h reads.
      for (std::uint32_t i = 0; i < r.cx; ++i) {
        const DacEntry e = dac_[(r.bx + i) & 0xFF];
        sysmem_.write(table + 3 * i, e.r);
        sysmem_.write(table + 3 * i + 1, e.g);
        sysmem_.write(table + 3 * i + 2, e.b);
      }
      break;
    default: break;
  }
}

}  // namespace pc
