// Which adapter the program finds, and which modes each kind sets.
#include <gtest/gtest.h>

#include "display_test_util.h"

namespace pc {
namespace {

using test::Rig;

// The program's two ET4000 probes, port by port.
struct Probe {
  bool attributeSticks, crtcSticks;
  std::uint8_t attributeAfter, crtcAfter;  // restored values
  std::uint8_t attributeBefore, crtcBefore;
};

// Each half flips bits in an extension register, reads the register back and restores it; the
// result records whether the change held and whether the original value came back.
Probe probe(Rig& rig) {
  Probe p{};
  // The write to 3BFh, then the write to the mode control port at 3D8h or 3B8h (chosen by bit 0 of
  // the miscellaneous output register), is the key sequence that unlocks the extensions.
  rig.out(0x3BF, 0x03);
  rig.out((rig.in(0x3CC) & 1) ? 0x3D8 : 0x3B8, 0xA0);

  // Reading 3DAh resets the attribute controller's flip-flop, so the next 3C0h write is taken as
  // an index, here 16h.
  rig.in(0x3DA);
  rig.out(0x3C0, 0x16);
  const std::uint8_t b = rig.in(0x3C1);
  rig.in(0x3DA);
  rig.out(0x3C0, 0x16);
  rig.out(0x3C0, b ^ 0x10);
  rig.in(0x3DA);
  rig.out(0x3C0, 0x16);
  const std::uint8_t c = rig.in(0x3C1);
  rig.in(0x3DA);
  rig.out(0x3C0, 0x16);
  rig.out(0x3C0, b);
  p.attributeSticks = c == (b ^ 0x10);
  p.attributeBefore = b;
  rig.in(0x3DA);
  rig.out(0x3C0, 0x16);
  p.attributeAfter = rig.in(0x3C1);

  // CRTC register 33h is probed by flipping its low four bits.
  rig.out(0x3D4, 0x33);
  const std::uint8_t d = rig.in(0x3D5);
  rig.out(0x3D5, d ^ 0x0F);
  const std::uint8_t e = rig.in(0x3D5);
  rig.out(0x3D5, d);
  p.crtcSticks = e == (d ^ 0x0F);
  p.crtcBefore = d;
  p.crtcAfter = rig.in(0x3D5);
  return p;
}

TEST(DisplayDetection, OnlyTheSvgaPassesBothProbesAndSetsMode38h) {
  for (AdapterKind kind : {AdapterKind::Svga, AdapterKind::Vga, AdapterKind::Ega, AdapterKind::Cga}) {
    SCOPED_TRACE(adapterKindName(kind));
    Rig rig(kind);
    const Probe p = probe(rig);
    const bool svga = kind == AdapterKind::Svga;
    EXPECT_EQ(p.attributeSticks, svga);
    EXPECT_EQ(p.crtcSticks, svga);
    EXPECT_EQ(p.attributeAfter, p.attributeBefore);
    EXPECT_EQ(p.crtcAfter, p.crtcBefore);

    rig.setMode(0x38);
    // Only the SVGA accepts 38h; every other kind is expected to stay in mode 03h.
    EXPECT_EQ(rig.mode(), svga ? 0x38 : 0x03);
  }
}

TEST(DisplayDetection, CrtcExtensionNeedsTheKey) {
  Rig rig;
  rig.out(0x3D4, 0x33);
  rig.out(0x3D5, 0x05);
  // Writing 01h to 3BFh locks the register again, and it reads as FFh once more.
  EXPECT_EQ(rig.in(0x3D5), 0xFF);  // locked: no such register
  rig.out(0x3BF, 0x03);
  rig.out(0x3D8, 0xA0);
  EXPECT_TRUE(rig.display.extensionsUnlocked());
  rig.out(0x3D5, 0x05);
  EXPECT_EQ(rig.in(0x3D5), 0x05);
  rig.out(0x3BF, 0x01);
  EXPECT_EQ(rig.in(0x3D5), 0xFF);
}

TEST(DisplayModes, EachKindSetsItsModesAndRefusesOthersLeavingTheModeAlone) {
  struct Case {
    AdapterKind kind;
    std::uint8_t mode;
    bool has;
    int columns;
  };
  // Mode 38h reports 128 columns, 1024 pixels over 8-pixel cells; has = false marks a mode that
  // the kind must refuse.
  const Case cases[] = {
      {AdapterKind::Svga, 0x03, true, 80}, {AdapterKind::Svga, 0x06, true, 80}, {AdapterKind::Svga, 0x10, true, 80},
      {AdapterKind::Svga, 0x12, true, 80}, {AdapterKind::Svga, 0x38, true, 128}, {AdapterKind::Svga, 0x13, false, 0},
      {AdapterKind::Vga, 0x12, true, 80},  {AdapterKind::Vga, 0x38, false, 0},   {AdapterKind::Ega, 0x10, true, 80},
      {AdapterKind::Ega, 0x06, true, 80},  {AdapterKind::Ega, 0x12, false, 0},   {AdapterKind::Ega, 0x38, false, 0},
      {AdapterKind::Cga, 0x06, true, 80},  {AdapterKind::Cga, 0x03, true, 80},   {AdapterKind::Cga, 0x10, false, 0},
      {AdapterKind::Cga, 0x12, false, 0},  {AdapterKind::Cga, 0x38, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << adapterKindName(c.kind) << " mode " << std::hex << int(c.mode));
    Rig rig(c.kind);
    // Mode 06h and a marker byte at B8000h are set first, so a refused mode shows both the mode
    // number and memory left untouched.
    rig.setMode(0x06);
    rig.display.writeMemory(0xB8000, 0x5A);
    rig.setMode(c.mode);
    const Regs r = rig.bios(0x0F00);
    if (c.has) {
      EXPECT_EQ(r.al(), c.mode);
      EXPECT_EQ(r.ah(), c.columns);
    } else {
      EXPECT_EQ(r.al(), 0x06);
      EXPECT_EQ(rig.display.readMemory(0xB8000), 0x5A);  // a refused set clears nothing
    }
  }
}

TEST(DisplayModes, ModeSetClearsMemoryUnlessBit7) {
  Rig rig;
  rig.setMode(0x12);
  rig.display.fillMemory(0xA0000, 0xFF, 100);
  // 92h is mode 12h with bit 7 set: the mode changes but memory keeps its FFh bytes, and the
  // reported mode drops the bit.
  rig.setMode(0x92);
  EXPECT_EQ(rig.display.readMemory(0xA0000 + 99), 0xFF);
  EXPECT_EQ(rig.mode(), 0x12);
  rig.setMode(0x12);
  EXPECT_EQ(rig.display.readMemory(0xA0000 + 99), 0x00);

  rig.setMode(0x03);  // text: blanks in light grey
  EXPECT_EQ(rig.display.readMemory(0xB8000), 0x20);
  EXPECT_EQ(rig.display.readMemory(0xB8001), 0x07);
}

}  // namespace
}  // namespace pc
