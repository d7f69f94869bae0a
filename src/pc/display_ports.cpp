// The adapter's registers as the processor reaches them through ports.
#include <cstring>

#include "pc/display.h"
#include "pc/display_modes.h"

namespace pc {

// Ends by passing AX=0003h to int10, so the adapter starts in whatever state that call leaves for
// mode 3. Both masks are set in the initializer list, before that call.
Display::Display(AdapterKind kind)
    : kind_(kind),
      vram_(kMemoryBytes, 0),
      // Plane addresses: 64 KB per plane on the VGA, EGA and CGA models,
      // 256 KB per plane on the 1 MB SVGA.
      planeMask_(kind == AdapterKind::Svga ? 0x3FFFF : 0xFFFF),
      linearMask_(kind == AdapterKind::Svga ? kMemoryBytes - 1 : 0x3FFFF) {
  Regs r;
  r.ax = 0x0003;
  int10(r, 0);
}

// One claim covers both the monochrome 3Bxh and the colour 3Dxh CRTC ports, because misc_ decides
// at each access which of them answers.
void Display::attach(PortBus& bus) { bus.claim(0x3B0, 0x3DF, this); }

std::uint8_t Display::in(std::uint16_t port, Clocks now) {
  const bool cga = kind_ == AdapterKind::Cga, ega = kind_ == AdapterKind::Ega;
  const bool hasDac = !cga && !ega;
  // The CRTC and status 1 answer at 3Bxh or 3Dxh as the misc register says.
  const std::uint16_t crtcBase = crtcPortsMono() ? 0x3B0 : 0x3D0;
  if (port == crtcBase + 4) return crtcIndex_;
  if (port == crtcBase + 5) return readCrtc(crtcIndex_);
  if (port == crtcBase + 0xA) {
    atcExpectData_ = false;  // reading status 1 points the attribute flip-flop at the index
    return inputStatus1(now);
  }
  // A CGA answers FFh on every port outside its CRTC set.
  if (cga) return 0xFF;
  switch (port) {
    case 0x3C0: return atcIndex_;
    // The index is masked to 0x1F. Only models with a DAC can read the attribute registers back.
    case 0x3C1: return ega ? 0xFF : attribute(atcIndex_ & 0x1F);
    case 0x3C2: return 0x10;  // input status 0: switch sense
    case 0x3C4: return seqIndex_;
    // Indices 0-4 answer on every model and 6 and up only on SVGA. The index is masked with 7 to
    // stay within the eight entries.
    case 0x3C5: return seqIndex_ < 5 || (kind_ == AdapterKind::Svga && seqIndex_ >= 6) ? seq_[seqIndex_ & 7] : 0xFF;
    case 0x3C6: return hasDac ? dacMask_ : 0xFF;
    // Gives 03h after an index write to 3C7h and 00h after one to 3C8h.
    case 0x3C7: return hasDac ? (dacReading_ ? 0x03 : 0x00) : 0xFF;
    case 0x3C8: return hasDac ? dacWriteIndex_ : 0xFF;
    case 0x3C9: {
      if (!hasDac) return 0xFF;
      const DacEntry& e = dac_[dacReadIndex_];
      const std::uint8_t v = dacReadStep_ == 0 ? e.r : dacReadStep_ == 1 ? e.g : e.b;
      // Reads go red, green, blue. The third read moves to the next entry, so setting 3C7h to 5
      // and reading six times gives entries 5 and then 6.
      if (++dacReadStep_ == 3) dacReadStep_ = 0, ++dacReadIndex_;
      return v;
    }
    case 0x3CC: return ega ? 0xFF : misc_;
    case 0x3CD: return kind_ == AdapterKind::Svga ? bank_ : 0xFF;
    case 0x3CE: return gcIndex_;
    case 0x3CF: return gcIndex_ < 9 ? gc_[gcIndex_] : 0xFF;
    default: return 0xFF;
  }
}

void Display::out(std::uint16_t port, std::uint8_t value, Clocks /*now*/) {
  // Every write bumps generation_, whatever the port.
  ++generation_;
  // The graphics controller first: planar drawing writes it for every byte.
  if (kind_ != AdapterKind::Cga && (port == 0x3CE || port == 0x3CF)) {
    if (port == 0x3CE) {
      gcIndex_ = value;
    } else if (gcIndex_ == 8) {
      setBitMask(value);
    } else if (gcIndex_ < 8) {
      gc_[gcIndex_] = value;
      updateWritePath();
    }
    return;
  }
  const bool cga = kind_ == AdapterKind::Cga, svga = kind_ == AdapterKind::Svga;
  const bool hasDac = !cga && kind_ != AdapterKind::Ega;
  const std::uint16_t crtcBase = crtcPortsMono() ? 0x3B0 : 0x3D0;
  if (port == crtcBase + 4) { crtcIndex_ = value; return; }
  if (port == crtcBase + 5) { writeCrtc(crtcIndex_, value); return; }
  if (port == crtcBase + 8) {
    // The ET4000 key: 03h to 3BFh, then A0h to the mode control port.
    if (svga) key_ = hercules_ == 0x03 && value == 0xA0;
    return;
  }
  if (port == 0x3BF) {
    hercules_ = value;
    if (value != 0x03) key_ = false;
    return;
  }
  if (cga) return;
  switch (port) {
    case 0x3C0:
      // The first write of a pair is the index, and its bit 5 is kept because scanOut shows only
      // the border while it is clear. The second write is the data.
      if (!atcExpectData_) atcIndex_ = value & 0x3F;
      else writeAttribute(atcIndex_ & 0x1F, value);
      atcExpectData_ = !atcExpectData_;
      break;
    case 0x3C2: misc_ = value; break;
    case 0x3C4: seqIndex_ = value; break;
    case 0x3C5:
      // Index 5 is never stored, and SVGA adds only 6 and 7.
      if (seqIndex_ < 5 || (svga && seqIndex_ >= 6 && seqIndex_ < 8)) {
        seq_[seqIndex_] = value;
        updateWritePath();
      }
      break;
    case 0x3C6: if (hasDac) dacMask_ = value; break;
    case 0x3C7: if (hasDac) dacReadIndex_ = value, dacReadStep_ = 0, dacReading_ = true; break;
    case 0x3C8: if (hasDac) dacWriteIndex_ = value, dacWriteStep_ = 0, dacReading_ = false; break;
    case 0x3C9:
      if (!hasDac) break;
      // Each value is cut to six bits. dac_ changes only on the third byte, so writing 3C8h=0Ah
      // then 3Fh,00h,00h sets entry 0Ah to (3Fh,0,0) and moves the write index to 0Bh.
      dacPending_[dacWriteStep_] = value & 0x3F;
      if (++dacWriteStep_ == 3) {
        dac_[dacWriteIndex_++] = {dacPending_[0], dacPending_[1], dacPending_[2]};
        dacWriteStep_ = 0;
      }
      break;
    case 0x3CD: if (svga) bank_ = value; break;
    case 0x3CE: gcIndex_ = value; break;
    case 0x3CF:
      if (gcIndex_ < 9) {
        gc_[gcIndex_] = value;
        updateWritePath();
      }
      break;
    default: break;
  }
}

std::uint8_t Display::attribute(std::uint8_t index) const {
  if (index < atc_.size()) return atc_[index];
  // 16h lies past atc_ and exists only on SVGA.
  if (index == 0x16) return kind_ == AdapterKind::Svga ? atc16_ : 0x00;
  return 0x00;
}

void Display::writeAttribute(std::uint8_t index, std::uint8_t value) {
  // The sixteen palette entries keep six bits.
  if (index < 0x10) atc_[index] = value & 0x3F;
  else if (index < atc_.size()) atc_[index] = value;
  else if (index == 0x16 && kind_ == AdapterKind::Svga) atc16_ = value;
}

std::uint8_t Display::crtc(std::uint8_t index) const {
  // Unlike readCrtc, this ignores the key.
  if (index == 0x33) return crtc33_;
  return index < crtc_.size() ? crtc_[index] : 0xFF;
}

std::uint8_t Display::readCrtc(std::uint8_t index) const {
  if (index == 0x33) return kind_ == AdapterKind::Svga && key_ ? crtc33_ : 0xFF;
  const std::size_t count = kind_ == AdapterKind::Cga ? 0x12 : crtc_.size();  // the 6845 has 18
  return index < count ? crtc_[index] : 0xFF;
}

void Display::writeCrtc(std::uint8_t index, std::uint8_t value) {
  if (index == 0x33) {
    if (kind_ == AdapterKind::Svga && key_) crtc33_ = value;
    return;
  }
  if (kind_ == AdapterKind::Cga) {
    if (index < 0x12) crtc_[index] = value;
    return;
  }
  if (index >= crtc_.size()) return;
  // Vertical retrace end bit 7 protects the horizontal timing registers
  // and all of the overflow register but its line compare bit.
  if (index < 8 && (crtc_[0x11] & 0x80)) {
    // With protection on, only bit 4 of register 7 changes. Writing FFh over 00h stores 10h.
    if (index == 7) crtc_[7] = static_cast<std::uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
    return;
  }
  crtc_[index] = value;
}

std::uint32_t Display::displayStart() const {
  std::uint32_t s = (static_cast<std::uint32_t>(crtc_[0x0C]) << 8) | crtc_[0x0D];
  // For C=12h, D=34h and crtc33_=1, the start is 11234h.
  if (kind_ == AdapterKind::Svga) s |= static_cast<std::uint32_t>(crtc33_ & 3) << 16;
  return s;
}

std::uint8_t Display::inputStatus1(Clocks now) const {
  // Bit 3 reports vertical retrace, and bit 0 reports that the display is not drawing.
  return static_cast<std::uint8_t>((inVerticalRetrace(now) ? 0x08 : 0) | (inDisplayDisabled(now) ? 0x01 : 0));
}

}  // namespace pc
