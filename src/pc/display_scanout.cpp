// What the monitor shows: the CRTC walks picture memory from the display
// start, the attribute controller turns pixel values into colours through
// its palette, and the DAC into light. Also the frame timing on virtual time.
#include <algorithm>
#include <cstring>

#include "pc/display.h"
#include "pc/display_modes.h"
#include "pc/fonts.h"

namespace pc {

using display_detail::Format;

namespace {

std::uint32_t toRgb(DacEntry e) {
  auto scale = [](std::uint8_t v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
  return (scale(e.r) << 16) | (scale(e.g) << 8) | scale(e.b);
}

// A byte of one plane as eight pixels, one per byte, leftmost (bit 7) in
// the lowest byte: OR four of these, shifted by the plane number, to get
// eight 4-bit pixel values.
struct PlaneSpread {
  std::uint64_t bytes[256];
  constexpr PlaneSpread() : bytes{} {
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k)
        if (b >> (7 - k) & 1) bytes[b] |= std::uint64_t{1} << (8 * k);
  }
};
constexpr PlaneSpread kSpread;

}  // namespace

struct Display::Palette {
  std::uint32_t attr[16];   // 4-bit pixel values through the attribute controller
  std::uint32_t dac[256];   // 8-bit pixel values straight to the DAC
};

std::uint32_t Display::outputColour(std::uint8_t index) const {
  if (kind_ == AdapterKind::Svga || kind_ == AdapterKind::Vga) return toRgb(dac_[index & dacMask_]);
  // No DAC: the attribute palette's six bits drive the monitor.
  const auto v = static_cast<std::uint8_t>(index & 0x3F);
  return toRgb(info_->rgbi ? display_detail::rgbiColour(v) : display_detail::egaColour(v));
}

void Display::buildPalette(Palette& p) const {
  const std::uint8_t mode = atc_[0x10], select = atc_[0x14], enable = atc_[0x12] & 0x0F;
  for (int c = 0; c < 16; ++c) {
    std::uint8_t index = static_cast<std::uint8_t>((atc_[c & enable] & 0x3F) | ((select & 0x0C) << 4));
    if (mode & 0x80) index = static_cast<std::uint8_t>((index & 0xCF) | ((select & 0x03) << 4));
    p.attr[c] = outputColour(index);
  }
  for (int i = 0; i < 256; ++i) p.dac[i] = outputColour(static_cast<std::uint8_t>(i));
}

void Display::scanOut(Frame& frame) const {
  const display_detail::ModeInfo& m = *info_;
  frame.width = m.width;
  frame.height = m.height;
  frame.displayAspect = 4.0 / 3.0;
  frame.pixels.resize(static_cast<std::size_t>(m.width) * m.height);
  std::uint32_t* out = frame.pixels.data();

  Palette pal;
  buildPalette(pal);
  if (!(atcIndex_ & 0x20)) {  // palette being loaded: the screen shows the border
    std::fill(frame.pixels.begin(), frame.pixels.end(), outputColour(atc_[0x11]));
    return;
  }

  const bool cga = kind_ == AdapterKind::Cga;
  const int lineRepeat = (crtc_[0x09] & 0x1F) + 1;  // scan lines per row (character height in text)
  const std::uint32_t start = displayStart();
  // Pixels: one line, with room for the panning shift on the left.
  std::uint32_t line[1024 + 16];

  switch (m.format) {
    case Format::Text: {
      const int cols = m.columns, charWidth = m.width / cols, fontHeight = m.charHeight;
      const std::uint32_t pitch = cga ? crtc_[0x01] : 2u * crtc_[0x13];  // cells per row
      const std::uint8_t pan = atc_[0x13] & 0x0F;
      // Nine-dot cells pan 8 as 0 and 0-7 as 1-8 dots.
      const int shift = charWidth == 9 ? (pan < 8 ? pan + 1 : 0) : (pan & 7);
      const bool lineGraphics = atc_[0x10] & 0x04, blink = atc_[0x10] & 0x08;
      const std::uint8_t* font = fonts::glyph(fontHeight, 0);
      for (int y = 0; y < m.height; ++y) {
        const int row = y / lineRepeat, scan = y % lineRepeat;
        const std::uint32_t cell0 = start + static_cast<std::uint32_t>(row) * pitch;
        std::uint32_t* px = line;
        for (int c = 0; c <= cols; ++c) {
          const std::uint32_t a = (cell0 + static_cast<std::uint32_t>(c)) & planeMask_;
          const std::uint8_t ch = vram_[a * 4], at = vram_[a * 4 + 1];
          const std::uint8_t bits = scan < fontHeight ? font[ch * fontHeight + scan] : 0;
          const std::uint32_t fg = pal.attr[at & 0x0F], bg = pal.attr[blink ? (at >> 4) & 7 : at >> 4];
          for (int k = 0; k < 8; ++k) *px++ = (bits >> (7 - k) & 1) ? fg : bg;
          if (charWidth == 9) *px++ = (lineGraphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1)) ? fg : bg;
        }
        std::memcpy(out + static_cast<std::size_t>(y) * m.width, line + shift, m.width * sizeof(std::uint32_t));
      }
      return;
    }

    case Format::Cga2: {
      // Scan line bit 0 of each row picks the second 8 KB half.
      const std::uint32_t pitch = cga ? 2u * crtc_[0x01] : 2u * crtc_[0x13];
      const std::uint32_t base = cga ? 2 * start : start;
      const int shift = atc_[0x13] & 7, bytes = m.width / 8;
      for (int y = 0; y < m.height; ++y) {
        const int row = y / lineRepeat, scan = y % lineRepeat;
        const std::uint32_t addr = base + static_cast<std::uint32_t>(row) * pitch + (scan & 1) * 0x2000u;
        std::uint32_t* px = line;
        for (int i = 0; i <= bytes; ++i) {
          const std::uint8_t b = vram_[((addr + static_cast<std::uint32_t>(i)) & planeMask_) * 4];
          for (int k = 0; k < 8; ++k) *px++ = pal.attr[b >> (7 - k) & 1];
        }
        std::memcpy(out + static_cast<std::size_t>(y) * m.width, line + shift, m.width * sizeof(std::uint32_t));
      }
      return;
    }

    case Format::Planar16: {
      const std::uint32_t pitch = 2u * crtc_[0x13];
      const int shift = atc_[0x13] & 7, bytes = m.width / 8;
      int previousRow = -1;
      for (int y = 0; y < m.height; ++y) {
        std::uint32_t* dst = out + static_cast<std::size_t>(y) * m.width;
        const int row = y / lineRepeat;
        if (row == previousRow) {
          std::memcpy(dst, dst - m.width, m.width * sizeof(std::uint32_t));
          continue;
        }
        previousRow = row;
        const std::uint32_t addr = start + static_cast<std::uint32_t>(row) * pitch;
        // Without panning the row goes straight to the picture; panned, a
        // byte more is read and the row shifted into place.
        std::uint32_t* px = shift ? line : dst;
        const int count = shift ? bytes + 1 : bytes;
        for (int i = 0; i < count; ++i) {
          const std::uint8_t* p = &vram_[((addr + static_cast<std::uint32_t>(i)) & planeMask_) * 4];
          const std::uint64_t pix = kSpread.bytes[p[0]] | kSpread.bytes[p[1]] << 1 | kSpread.bytes[p[2]] << 2 |
                                    kSpread.bytes[p[3]] << 3;
          for (int k = 0; k < 8; ++k) *px++ = pal.attr[(pix >> (8 * k)) & 0x0F];
        }
        if (shift) std::memcpy(dst, line + shift, m.width * sizeof(std::uint32_t));
      }
      return;
    }

    case Format::Packed256: {
      // The ET4000 counts the start in 4-byte units here; each panning step
      // is two pixels.
      const std::uint32_t pitch = 8u * crtc_[0x13];
      const std::uint32_t base = 4 * start + 2 * (atc_[0x13] & 3);
      int previousRow = -1;
      for (int y = 0; y < m.height; ++y) {
        std::uint32_t* dst = out + static_cast<std::size_t>(y) * m.width;
        const int row = y / lineRepeat;
        if (row == previousRow) {
          std::memcpy(dst, dst - m.width, m.width * sizeof(std::uint32_t));
          continue;
        }
        previousRow = row;
        const std::uint32_t src = (base + static_cast<std::uint32_t>(row) * pitch) & linearMask_;
        if (src + static_cast<std::uint32_t>(m.width) <= linearMask_ + 1) {
          const std::uint8_t* p = &vram_[src];
          for (int x = 0; x < m.width; ++x) dst[x] = pal.dac[p[x]];
        } else {
          for (int x = 0; x < m.width; ++x) dst[x] = pal.dac[vram_[(src + static_cast<std::uint32_t>(x)) & linearMask_]];
        }
      }
      return;
    }
  }
}

// --- Timing.

namespace {

struct LinePosition {
  std::uint64_t line;   // lines since the timing origin
  std::uint64_t phase;  // within the line, in units of 1/kTimerHz of a line
};

LinePosition linePosition(Clocks elapsed, std::uint32_t lineHz) {
  const std::uint64_t scaled = elapsed * lineHz;
  return {scaled / kTimerHz, scaled % kTimerHz};
}

}  // namespace

bool Display::inVerticalRetrace(Clocks now) const {
  const display_detail::Timing& t = info_->timing;
  const std::uint64_t pos = linePosition(now > timingOrigin_ ? now - timingOrigin_ : 0, t.lineHz).line % t.totalLines;
  return pos >= t.syncStart && pos < static_cast<std::uint64_t>(t.syncStart + t.syncLines);
}

bool Display::inDisplayDisabled(Clocks now) const {
  const display_detail::Timing& t = info_->timing;
  const LinePosition p = linePosition(now > timingOrigin_ ? now - timingOrigin_ : 0, t.lineHz);
  if (p.line % t.totalLines >= t.activeLines) return true;
  return p.phase * t.totalDots >= kTimerHz * t.activeDots;
}

Clocks Display::nextRetraceEdge(Clocks now) const {
  const display_detail::Timing& t = info_->timing;
  const std::uint64_t line = linePosition(now > timingOrigin_ ? now - timingOrigin_ : 0, t.lineHz).line;
  const std::uint64_t pos = line % t.totalLines, frame = line - pos;
  std::uint64_t edge;
  if (pos < t.syncStart) edge = frame + t.syncStart;
  else if (pos < static_cast<std::uint64_t>(t.syncStart + t.syncLines)) edge = frame + t.syncStart + t.syncLines;
  else edge = frame + t.totalLines + t.syncStart;
  // The first clock whose line count reaches the edge line.
  return timingOrigin_ + (edge * kTimerHz + t.lineHz - 1) / t.lineHz;
}

double Display::refreshHz() const {
  return static_cast<double>(info_->timing.lineHz) / info_->timing.totalLines;
}

}  // namespace pc
