// Small helpers for the display adapter's tests: the adapter on a port bus,
// register writes the way a program makes them, and pictures.
#pragma once
#include <cstdint>

#include "pc/bus.h"
#include "pc/display.h"
#include "pc/frame.h"
#include "pc/regs.h"

namespace pc::test {

struct Rig {
  explicit Rig(AdapterKind kind = AdapterKind::Svga) : display(kind) { display.attach(bus); }

  // int 10h; returns the registers as the BIOS left them.
  Regs bios(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    display.int10(r, now);
    return r;
  }
  void setMode(std::uint8_t mode) { bios(mode); }
  std::uint8_t mode() { return bios(0x0F00).al(); }

  void out(std::uint16_t port, std::uint8_t v) { bus.out(port, v, now); }
  std::uint8_t in(std::uint16_t port) { return bus.in(port, now); }
  void crtc(std::uint8_t index, std::uint8_t v) { out(0x3D4, index), out(0x3D5, v); }
  std::uint8_t crtc(std::uint8_t index) { return out(0x3D4, index), in(0x3D5); }
  void gc(std::uint8_t index, std::uint8_t v) { out(0x3CE, index), out(0x3CF, v); }
  void seq(std::uint8_t index, std::uint8_t v) { out(0x3C4, index), out(0x3C5, v); }
  // Attribute register, index written with the palette address source set.
  void attr(std::uint8_t index, std::uint8_t v) {
    in(0x3DA);
    out(0x3C0, static_cast<std::uint8_t>(index | 0x20));
    out(0x3C0, v);
  }
  // Display start as the program writes it (CRTC 0Ch/0Dh).
  void start(std::uint16_t s) { crtc(0x0C, static_cast<std::uint8_t>(s >> 8)), crtc(0x0D, static_cast<std::uint8_t>(s)); }
  void dacWrite(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    out(0x3C8, index), out(0x3C9, r), out(0x3C9, g), out(0x3C9, b);
  }

  // A byte of the 1024x768 picture through the banked window.
  void poke256(int x, int y, std::uint8_t v) {
    const std::uint32_t a = static_cast<std::uint32_t>(y) * 1024 + static_cast<std::uint32_t>(x);
    const auto bank = static_cast<std::uint8_t>(a >> 16);
    out(0x3CD, static_cast<std::uint8_t>(bank | bank << 4));
    display.writeMemory(0xA0000 + (a & 0xFFFF), v);
  }

  Frame shot() const {
    Frame f;
    display.scanOut(f);
    return f;
  }

  PortBus bus;
  Display display;
  Clocks now = 0;
};

inline std::uint32_t pixel(const Frame& f, int x, int y) {
  return f.pixels[static_cast<std::size_t>(y) * f.width + x];
}

// 6-bit DAC components as the scan-out shows them.
inline std::uint32_t rgb6(int r, int g, int b) {
  auto s = [](int v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
  return s(r) << 16 | s(g) << 8 | s(b);
}

}  // namespace pc::test
