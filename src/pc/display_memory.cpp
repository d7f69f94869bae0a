// Picture memory as the processor sees it through the window at A0000h:
// the graphics controller's map select picks the window, the sequencer's
// memory mode how addresses reach the four planes (chain-4, odd/even or
// planar), and every write passes the graphics controller's rotate, set/
// reset, logical function and bit mask against the latches a read loaded.
#include <algorithm>
#include <cstring>

#include "pc/display.h"
#include "pc/display_modes.h"

namespace pc {
namespace {

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Four bits to four bytes: bit p set makes byte p FFh.
constexpr std::uint32_t expandBits(std::uint8_t bits) {
  return ((bits & 1) ? 0x000000FFu : 0) | ((bits & 2) ? 0x0000FF00u : 0) | ((bits & 4) ? 0x00FF0000u : 0) |
         ((bits & 8) ? 0xFF000000u : 0);
}

constexpr std::uint32_t spread(std::uint8_t b) { return b * 0x01010101u; }

constexpr std::uint8_t byteOf(std::uint32_t v, unsigned plane) { return static_cast<std::uint8_t>(v >> (8 * plane)); }

bool chain4(std::uint8_t memoryMode) { return memoryMode & 0x08; }
bool oddEven(std::uint8_t memoryMode) { return !(memoryMode & 0x04); }

}  // namespace

// --- The window.

bool Display::mapWindow(std::uint32_t linear, std::uint32_t& offset) const {
  // Map select is bits 2-3 of graphics register 6: 0 opens 128K at A0000h, 1 opens 64K at A0000h,
  // 2 opens 32K at B0000h and 3 opens 32K at B8000h.
  static constexpr std::uint32_t kBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr std::uint32_t kSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  const unsigned map = (gc_[6] >> 2) & 3;
  // The range is half-open. With map 3, B7FFFh is refused and B8000h gives offset 0.
  if (linear < kBase[map] || linear >= kBase[map] + kSize[map]) return false;
  offset = linear - kBase[map];
  return true;
}

// Returns the first address past the current window. The block routines use it to stop skipping
// and to clamp their counts.
std::uint32_t Display::windowEnd() const {
  static constexpr std::uint32_t kEnd[4] = {0xC0000, 0xB0000, 0xB8000, 0xC0000};
  return kEnd[(gc_[6] >> 2) & 3];
}

// Returns the four-byte group index into vram_, the planes a write may touch and the plane a read
// returns.
Display::Target Display::target(std::uint32_t offset, bool forWrite) const {
  // The ET4000's segment select: low nibble for writes, high for reads.
  const std::uint32_t bank = kind_ == AdapterKind::Svga ? (forWrite ? bank_ & 0x0F : bank_ >> 4) : 0;
  // With bank 2 and offset 10h this gives 20010h.
  const std::uint32_t a = bank * 0x10000 + offset;
  const std::uint8_t mm = seq_[4];
  if (chain4(mm)) {
    // In chain-4 the low two address bits pick the plane and the rest pick the group. For example,
    // 1235h gives group 48Dh, plane mask 02h and read plane 1.
    const std::uint32_t l = a & linearMask_;
    return {l >> 2, static_cast<std::uint8_t>(1u << (l & 3)), static_cast<std::uint8_t>(l & 3)};
  }
  if (oddEven(mm)) {
    // Even addresses reach planes 0 and 2, odd ones planes 1 and 3.
    const std::uint8_t odd = a & 1;
    // For example, a = 7 gives group 3, planes 1 and 3, and read plane 1.
    return {(a >> 1) & planeMask_, static_cast<std::uint8_t>(odd ? 0x0A : 0x05), odd};
  }
  // In planar mode every plane is offered to a write, and reads come from the read map select.
  return {a & planeMask_, 0x0F, static_cast<std::uint8_t>(gc_[4] & 3)};
}

// --- Writes.

void Display::updateWritePath() {
  // These cached flags are derived from graphics registers 0, 1, 3, 5 and 8 and sequencer register
  // 4. They hold only until those registers change.
  plainButMask_ = (gc_[5] & 3) == 0 && gc_[3] == 0 && (gc_[1] & 0x0F) == 0;
  setResetWrites_ = (gc_[5] & 3) == 0 && (gc_[3] & 0x18) == 0 && (gc_[1] & 0x0F) == 0x0F;
  setResetValue_ = expandBits(gc_[0] & 0x0F);
  planarReads_ = !chain4(seq_[4]) && !oddEven(seq_[4]) && !(gc_[5] & 0x08);
  setBitMask(gc_[8]);
}

void Display::setBitMask(std::uint8_t value) {
  gc_[8] = value;
  // Write mode 0 with no rotate, no set/reset, function replace and a full bit mask makes the
  // pipeline return exactly spread(data).
  plainWrites_ = plainButMask_ && value == 0xFF;
  bitMask_ = spread(value);
}

std::uint32_t Display::pipeline(std::uint8_t data) const {
  const unsigned rotate = gc_[3] & 7;
  // This rotates right. With 81h rotated by 1: 81h >> 1 is 40h, and the 80h shifted in makes C0h.
  const auto rotated = static_cast<std::uint8_t>((data >> rotate) | (data << ((8 - rotate) & 7)));
  std::uint32_t value, mask = spread(gc_[8]);
  switch (gc_[5] & 3) {
    case 0: {
      // Planes enabled for set/reset take the set/reset colour instead of data. With enable 05h
      // and set/reset 01h, plane 0 gets FFh, plane 2 gets 00h and planes 1 and 3 get the rotated
      // byte.
      const std::uint32_t enable = expandBits(gc_[1] & 0x0F);
      value = (spread(rotated) & ~enable) | (expandBits(gc_[0] & 0x0F) & enable);
      break;
    }
    // Write mode 1 copies the latches and skips both the logical function and the bit mask.
    case 1: return latch_;
    // Write mode 2 uses the low four unrotated data bits as one bit per plane.
    case 2: value = expandBits(data & 0x0F); break;
    default:  // 3: set/reset through a mask of rotated data and the bit mask
      value = expandBits(gc_[0] & 0x0F);
      mask = spread(static_cast<std::uint8_t>(rotated & gc_[8]));
      break;
  }
  switch ((gc_[3] >> 3) & 3) {
    case 1: value &= latch_; break;
    case 2: value |= latch_; break;
    case 3: value ^= latch_; break;
    default: break;
  }
  // Bits set in the bit mask come from the computed value, and the rest come from the latches.
  return (value & mask) | (latch_ & ~mask);
}

void Display::store(std::uint32_t address, std::uint32_t data, std::uint8_t planes) {
  planes &= seq_[2] & 0x0F;  // map mask
  // address counts four-byte groups, so byte p of the group is plane p.
  std::uint8_t* p = &vram_[address * 4];
  if (planes == 0x0F) {
    store32(p, data);
    return;
  }
  // With planes 05h, only bytes 0 and 2 of the group change.
  const std::uint32_t keep = ~expandBits(planes);
  store32(p, (load32(p) & keep) | (data & ~keep));
}

void Display::writeMemory(std::uint32_t linear, std::uint8_t value) {
  // The counter advances on every call, including writes that miss the window.
  ++generation_;
  std::uint32_t offset = 0;
  if (!mapWindow(linear, offset)) return;
  const Target t = target(offset, true);
  // For these settings the pipeline reduces to set/reset under the bit mask, so it is computed
  // directly.
  if (setResetWrites_)
    store(t.address, (setResetValue_ & bitMask_) | (latch_ & ~bitMask_), t.planes);
  else
    store(t.address, plainWrites_ ? spread(value) : pipeline(value), t.planes);
}

void Display::fillMemory(std::uint32_t linear, std::uint8_t value, std::size_t n) {
  ++generation_;
  std::uint32_t offset = 0;
  // Skip what lies before the window; stop at its end.
  while (n > 0 && !mapWindow(linear, offset)) {
    // Addresses below the window are skipped one at a time. Once linear reaches the window's end,
    // none of the rest can land inside.
    if (linear >= windowEnd()) return;
    ++linear, --n;
  }
  // With the end at C0000h, linear BFFF0h and n = 40h, only 10h bytes are written.
  n = std::min<std::size_t>(n, windowEnd() - linear);
  if (n == 0) return;
  // The latches do not change while writing, so every byte written produces
  // the same four plane bytes.
  const std::uint32_t data = plainWrites_ ? spread(value) : pipeline(value);
  const std::uint8_t mapMask = seq_[2] & 0x0F;
  const std::uint8_t mm = seq_[4];
  if (chain4(mm)) {
    const Target first = target(offset, true);
    // Here a is a byte index in vram_, group × 4 + plane, which equals the masked chained address.
    std::uint32_t a = first.address * 4 + first.readPlane;
    if (mapMask == 0x0F && plainWrites_) {
      while (n > 0) {
        // Each run stops at the end of chained memory, then continues from byte 0.
        const std::size_t run = std::min<std::size_t>(n, linearMask_ + 1 - a);
        std::memset(&vram_[a], value, run);
        n -= run;
        a = 0;
      }
      return;
    }
    for (; n > 0; --n, a = (a + 1) & linearMask_)
      if (mapMask >> (a & 3) & 1) vram_[a] = byteOf(data, a & 3);
    return;
  }
  if (!oddEven(mm)) {
    std::uint32_t a = target(offset, true).address;
    if (mapMask == 0x0F && a + n <= planeMask_ + 1) {  // all planes, no wrap: plain stores
      std::uint8_t* p = &vram_[a * 4];
      for (std::size_t i = 0; i < n; ++i) store32(p + 4 * i, data);
      return;
    }
    // This loop handles wrapping or a partial map mask. store applies the map mask and wraps the
    // address with planeMask_.
    for (; n > 0; --n, a = (a + 1) & planeMask_) store(a, data, 0x0F);
    return;
  }
  // Consecutive odd/even offsets alternate plane pairs, so each byte needs its own target.
  for (std::size_t i = 0; i < n; ++i) {
    const Target t = target(offset + static_cast<std::uint32_t>(i), true);
    store(t.address, data, t.planes);
  }
}

void Display::writeMemoryBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) {
  ++generation_;
  std::uint32_t offset = 0;
  while (n > 0 && !mapWindow(linear, offset)) {
    if (linear >= windowEnd()) return;
    // src advances in step with linear, so skipped bytes are never written.
    ++linear, ++src, --n;
  }
  n = std::min<std::size_t>(n, windowEnd() - linear);
  if (n == 0) return;
  const std::uint8_t mm = seq_[4];
  // Only plain, all-plane chain-4 writes become a memcpy. Other chain-4 cases use the per-byte
  // loop at the end.
  if (chain4(mm) && plainWrites_ && (seq_[2] & 0x0F) == 0x0F) {
    const Target first = target(offset, true);
    std::uint32_t a = first.address * 4 + first.readPlane;
    while (n > 0) {
      const std::size_t run = std::min<std::size_t>(n, linearMask_ + 1 - a);
      std::memcpy(&vram_[a], src, run);
      src += run, n -= run;
      a = 0;
    }
    return;
  }
  if (!chain4(mm) && !oddEven(mm)) {
    std::uint32_t a = target(offset, true).address;
    if (plainWrites_ && (seq_[2] & 0x0F) == 0x0F && a + n <= planeMask_ + 1) {
      std::uint8_t* p = &vram_[a * 4];
      for (std::size_t i = 0; i < n; ++i) store32(p + 4 * i, spread(src[i]));
    } else if (plainWrites_) {
      for (; n > 0; --n, a = (a + 1) & planeMask_) store(a, spread(*src++), 0x0F);
    } else {
      for (; n > 0; --n, a = (a + 1) & planeMask_) store(a, pipeline(*src++), 0x0F);
    }
    return;
  }
  // This handles odd/even, plus chain-4 with a partial map mask or non-plain writes.
  for (std::size_t i = 0; i < n; ++i) {
    const Target t = target(offset + static_cast<std::uint32_t>(i), true);
    store(t.address, plainWrites_ ? spread(src[i]) : pipeline(src[i]), t.planes);
  }
}

// --- Reads.

std::uint8_t Display::readResult(const Target& t) const {
  // Chain-4 ignores read mode 1 and returns the addressed plane's latch byte.
  if (chain4(seq_[4]) || !(gc_[5] & 0x08)) return byteOf(latch_, t.readPlane);
  // Read mode 1: a bit is set where every plane that counts matches the
  // colour compare value.
  std::uint8_t differ = 0;
  // Planes cleared in the colour don't-care register are left out. With compare 05h and don't-care
  // 0Fh, a pixel whose plane bits read 0101 gets a 1.
  for (unsigned p = 0; p < 4; ++p) {
    if (!(gc_[7] >> p & 1)) continue;
    const std::uint8_t want = (gc_[2] >> p & 1) ? 0xFF : 0x00;
    differ |= byteOf(latch_, p) ^ want;
  }
  // With every plane marked don't-care, differ stays 0 and the result is FFh.
  return static_cast<std::uint8_t>(~differ);
}

std::uint8_t Display::readMemory(std::uint32_t linear) {
  std::uint32_t offset = 0;
  // Outside the window the read returns FFh and leaves the latches alone.
  if (!mapWindow(linear, offset)) return 0xFF;
  if (planarReads_) {
    const std::uint32_t bank = kind_ == AdapterKind::Svga ? bank_ >> 4 : 0;
    // This is target's planar branch inlined, using the read bank in the high nibble.
    latch_ = load32(&vram_[((bank * 0x10000 + offset) & planeMask_) * 4]);
    return byteOf(latch_, gc_[4] & 3);
  }
  const Target t = target(offset, false);
  latch_ = load32(&vram_[t.address * 4]);
  return readResult(t);
}

void Display::readMemoryBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) {
  std::uint32_t offset = 0;
  while (n > 0 && !mapWindow(linear, offset)) {
    *dst++ = 0xFF, ++linear, --n;
  }
  // The inner min keeps linear ≤ windowEnd so the subtraction cannot wrap. At C0010h, inside is 0
  // and every byte becomes FFh.
  const std::size_t inside = std::min<std::size_t>(n, windowEnd() - std::min(linear, windowEnd()));
  std::memset(dst + inside, 0xFF, n - inside);
  n = inside;
  if (n == 0) return;
  const std::uint8_t mm = seq_[4];
  if (chain4(mm)) {
    const Target first = target(offset, false);
    std::uint32_t a = first.address * 4 + first.readPlane, last = a;
    while (n > 0) {
      const std::size_t run = std::min<std::size_t>(n, linearMask_ + 1 - a);
      std::memcpy(dst, &vram_[a], run);
      last = a + static_cast<std::uint32_t>(run) - 1;
      dst += run, n -= run;
      a = 0;
    }
    // The latches end holding the group of the last byte copied, as a readMemory of that byte
    // would leave them.
    latch_ = load32(&vram_[last & ~3u]);
    return;
  }
  if (!oddEven(mm) && !(gc_[5] & 0x08)) {
    const std::uint32_t first = target(offset, false).address;
    const unsigned plane = gc_[4] & 3;
    for (std::size_t i = 0; i < n; ++i) dst[i] = vram_[((first + i) & planeMask_) * 4 + plane];
    // Only the final group is latched, matching a byte-by-byte read.
    latch_ = load32(&vram_[((first + n - 1) & planeMask_) * 4]);
    return;
  }
  // Each byte goes through readMemory, which reloads the latches and applies read mode 1.
  for (std::size_t i = 0; i < n; ++i) dst[i] = readMemory(linear + static_cast<std::uint32_t>(i));
}

}  // namespace pc
