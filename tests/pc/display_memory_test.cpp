// Picture memory through the processor's window: banks in mode 38h, the
// graphics controller's write and read modes and latches in planar modes,
// CGA interleave, text cells, and block access matching byte access.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "display_test_util.h"

namespace pc {
namespace {

using test::Rig;

TEST(DisplayBanks, VerticalLineThroughTheWindowLandsAtRowTimesPitch) {
  Rig rig;
  rig.setMode(0x38);
  const int x = 517;
  for (int y = 60; y <= 70; ++y) rig.poke256(x, y, static_cast<std::uint8_t>(0x80 + y));  // row 64 is bank 1
  int written = 0;
  for (std::uint32_t a = 0; a < Display::kMemoryBytes; ++a) written += rig.display.memoryByte(a) != 0;
  EXPECT_EQ(written, 11);
  for (int y = 60; y <= 70; ++y) EXPECT_EQ(rig.display.memoryByte(1024u * y + x), 0x80 + y) << y;

  // Reads use the high nibble: write bank 1, read bank 0.
  rig.out(0x3CD, 0x01);
  EXPECT_EQ(rig.display.readMemory(0xA0000 + 1024 * 60 + x), 0x80 + 60);
  rig.out(0x3CD, 0x10);
  EXPECT_EQ(rig.display.readMemory(0xA0000 + 1024 * (64 - 64) + x), 0x80 + 64);
  EXPECT_EQ(rig.in(0x3CD), 0x10);
}

TEST(DisplayBanks, BlockReadAndWrittenBackByteByByteRestoresThePicture) {
  Rig rig;
  rig.setMode(0x38);
  // Rows 763-769 hold the lower end of the area, below the visible picture.
  for (int y = 0; y < 770; y += 1)
    for (int x = 0; x < 1024; x += 7) rig.poke256(x, y, static_cast<std::uint8_t>(x * 3 + y));
  std::vector<std::uint8_t> before(Display::kMemoryBytes);
  for (std::uint32_t a = 0; a < before.size(); ++a) before[a] = rig.display.memoryByte(a);

  for (int top : {50, 739}) {  // across the bank boundary at row 64, and down to row 769
    const int left = 990;
    std::vector<std::uint8_t> saved;
    for (int y = top; y < top + 31; ++y)
      for (int x = left; x < left + 31; ++x) {
        const std::uint32_t a = static_cast<std::uint32_t>(y) * 1024 + x;
        rig.out(0x3CD, static_cast<std::uint8_t>((a >> 16) << 4));
        saved.push_back(rig.display.readMemory(0xA0000 + (a & 0xFFFF)));
        EXPECT_EQ(saved.back(), before[a]);
      }
    for (int y = top; y < top + 31; ++y)
      for (int x = left; x < left + 31; ++x) rig.poke256(x, y, 0xEE);
    std::size_t i = 0;
    for (int y = top; y < top + 31; ++y)
      for (int x = left; x < left + 31; ++x) rig.poke256(x, y, saved[i++]);
  }
  for (std::uint32_t a = 0; a < before.size(); ++a) ASSERT_EQ(rig.display.memoryByte(a), before[a]) << a;
}

// Mode 12h: one byte holds eight pixels, one bit in each of four planes.
class PlanarWrites : public testing::Test {
 protected:
  static constexpr std::uint32_t kAt = 0xA0000 + 100;
  void SetUp() override {
    rig.setMode(0x12);
    paint(kAt, 10);
  }
  // All eight pixels of a byte in one colour, by set/reset.
  void paint(std::uint32_t at, std::uint8_t colour) {
    rig.gc(0x01, 0x0F);
    rig.gc(0x00, colour);
    rig.display.writeMemory(at, 0x00);
    rig.gc(0x01, 0x00);
  }
  std::array<std::uint8_t, 4> planes(std::uint32_t at) const {
    std::array<std::uint8_t, 4> p{};
    for (int i = 0; i < 4; ++i) p[i] = rig.display.planeByte(i, at - 0xA0000);
    return p;
  }
  Rig rig;
};

TEST_F(PlanarWrites, WriteModesCombineDataSetResetLatchesAndMasks) {
  struct Case {
    const char* what;
    std::uint8_t mode, rotateFunction, enableSetReset, setReset, bitMask, mapMask, data;
    std::array<std::uint8_t, 4> expect;  // after a read of colour 10 (planes 00 FF 00 FF)
  };
  const Case cases[] = {
      {"mode 0, plain data", 0, 0x00, 0x0, 0x0, 0xFF, 0xF, 0xF0, {0xF0, 0xF0, 0xF0, 0xF0}},
      {"mode 0, set/reset through bit mask", 0, 0x00, 0xF, 0x5, 0x3C, 0xF, 0x00, {0x3C, 0xC3, 0x3C, 0xC3}},
      {"mode 0, set/reset on planes 0-1 only", 0, 0x00, 0x3, 0x1, 0xFF, 0xF, 0xAA, {0xFF, 0x00, 0xAA, 0xAA}},
      {"mode 0, rotate 4 and XOR", 0, 0x1C, 0x0, 0x0, 0xFF, 0xF, 0x0F, {0xF0, 0x0F, 0xF0, 0x0F}},
      {"mode 0, AND under a bit mask", 0, 0x08, 0x0, 0x0, 0xF0, 0xF, 0x0F, {0x00, 0x0F, 0x00, 0x0F}},
      {"mode 0, map mask planes 0-1", 0, 0x00, 0x0, 0x0, 0xFF, 0x3, 0xFF, {0xFF, 0xFF, 0x00, 0xFF}},
      {"mode 1, latches", 1, 0x00, 0x0, 0x0, 0xFF, 0xF, 0x12, {0x00, 0xFF, 0x00, 0xFF}},
      {"mode 2, colour to pixels 0 and 7", 2, 0x00, 0x0, 0x0, 0x81, 0xF, 0x0C, {0x00, 0x7E, 0x81, 0xFF}},
      {"mode 3, set/reset through data and bit mask", 3, 0x00, 0x0, 0x3, 0x3C, 0xF, 0xF0, {0x30, 0xFF, 0x00, 0xCF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    paint(kAt, 10);
    rig.display.readMemory(kAt);  // load the latches
    rig.gc(0x05, c.mode);
    rig.gc(0x03, c.rotateFunction);
    rig.gc(0x01, c.enableSetReset);
    rig.gc(0x00, c.setReset);
    rig.gc(0x08, c.bitMask);
    rig.seq(0x02, c.mapMask);
    rig.display.writeMemory(kAt, c.data);
    EXPECT_EQ(planes(kAt), c.expect);
    for (auto [i, v] : {std::pair{0x05, 0}, {0x03, 0}, {0x01, 0}, {0x08, 0xFF}}) rig.gc(i, v);
    rig.seq(0x02, 0x0F);
  }
}

TEST_F(PlanarWrites, ReadThenWriteInModeOneCopiesEightPixels) {
  paint(kAt + 1, 3);
  rig.display.readMemory(kAt);
  rig.gc(0x05, 0x01);
  rig.display.writeMemory(kAt + 1, 0x00);
  EXPECT_EQ(planes(kAt + 1), planes(kAt));

  // The copy shows: the same eight colours at both places on the screen.
  const Frame f = rig.shot();
  const int y = 1, x = (100 - 80) * 8;  // byte 100 starts row 1 at pixel 160
  for (int k = 0; k < 8; ++k) EXPECT_EQ(test::pixel(f, x + 8 + k, y), test::pixel(f, x + k, y));
}

TEST_F(PlanarWrites, ReadModesSelectAPlaneOrCompareColours) {
  // Pixel k (from the left) in colour k.
  for (int k = 0; k < 8; ++k) {
    rig.gc(0x05, 0x02);
    rig.gc(0x08, static_cast<std::uint8_t>(0x80 >> k));
    rig.display.readMemory(kAt);
    rig.display.writeMemory(kAt, static_cast<std::uint8_t>(k));
  }
  rig.gc(0x05, 0x00);
  rig.gc(0x04, 0x01);
  EXPECT_EQ(rig.display.readMemory(kAt), 0x33);  // bit 1 of colours 0-7
  rig.gc(0x05, 0x08);
  rig.gc(0x02, 0x05);
  rig.gc(0x07, 0x0F);
  EXPECT_EQ(rig.display.readMemory(kAt), 0x04);  // only pixel 5 is colour 5
  rig.gc(0x07, 0x01);
  EXPECT_EQ(rig.display.readMemory(kAt), 0x55);  // odd colours, when only plane 0 counts
}

TEST(DisplayMemory, Mode6InterleavesEvenAndOddScanLines) {
  Rig rig;
  rig.setMode(0x06);
  rig.display.writeMemory(0xB8000 + 80 * 3 + 5, 0x80);           // row 6
  rig.display.writeMemory(0xB8000 + 0x2000 + 80 * 3 + 6, 0x01);  // row 7
  const Frame f = rig.shot();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 200);
  int lit = 0;
  for (std::uint32_t p : f.pixels) lit += p != 0;
  EXPECT_EQ(lit, 2);
  EXPECT_EQ(test::pixel(f, 40, 6), 0xFFFFFFu);
  EXPECT_EQ(test::pixel(f, 55, 7), 0xFFFFFFu);
}

TEST(DisplayMemory, TextModeHoldsCharacterAttributePairsPerPage) {
  Rig rig;
  rig.display.writeMemory(0xB8000 + 0x1000 + 2 * (80 * 2 + 3), 'Q');
  rig.display.writeMemory(0xB8000 + 0x1000 + 2 * (80 * 2 + 3) + 1, 0x1E);
  const Display::TextCell c = rig.display.textCell(1, 2, 3);
  EXPECT_EQ(c.character, 'Q');
  EXPECT_EQ(c.attribute, 0x1E);
  EXPECT_EQ(rig.display.readMemory(0xB8000 + 0x1000 + 2 * (80 * 2 + 3) + 1), 0x1E);
}

// Block access must equal the same bytes accessed one by one, whatever the
// registers say: two adapters, one written bytewise, one by blocks.
TEST(DisplayMemory, BlockAccessMatchesByteAccess) {
  std::mt19937 rng(7);
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  struct Setup {
    std::uint8_t mode;
    bool randomGc;
  };
  for (Setup s : {Setup{0x38, false}, Setup{0x38, true}, Setup{0x12, false}, Setup{0x12, true}, Setup{0x10, true},
                  Setup{0x03, false}, Setup{0x06, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(s.mode) << (s.randomGc ? " random GC" : ""));
    Rig a, b;
    a.setMode(s.mode), b.setMode(s.mode);
    // Start from busy memory, so that stale latches show.
    std::vector<std::uint8_t> noise(0x10000);
    for (auto& v : noise) v = byte();
    for (int bank = 0; bank < 16; ++bank)
      for (Rig* r : {&a, &b}) {
        r->out(0x3CD, static_cast<std::uint8_t>(bank | bank << 4));
        r->display.writeMemoryBlock(0xA0000, noise.data(), noise.size());
        r->display.writeMemoryBlock(0xB0000, noise.data(), noise.size());
      }
    for (int round = 0; round < 40; ++round) {
      // Same register changes on both.
      std::vector<std::pair<int, std::uint8_t>> gcw, seqw;
      if (s.randomGc) {
        for (int i : {0, 1, 2, 3, 4, 5, 7, 8})
          gcw.push_back({i, i == 5 ? static_cast<std::uint8_t>(byte() & 0x0B) : byte()});
        seqw.push_back({2, static_cast<std::uint8_t>(byte() | 1)});
      }
      // The first rounds open the 128 KB window and run off the end of the
      // planes (bank 3) and of the memory (bank 15).
      const std::uint32_t base = s.mode == 0x03 || s.mode == 0x06 ? 0xB0000 : 0xA0000;
      if (base == 0xA0000 && round == 0) gcw.push_back({6, 0x01});
      if (base == 0xA0000 && round == 6) gcw.push_back({6, 0x05});
      const bool edge = round < 6;  // each of write, fill and read, with each bank
      const std::uint8_t bank = edge ? (round < 3 ? 0x33 : 0xFF) : byte();
      for (Rig* r : {&a, &b}) {
        for (auto [i, v] : gcw) r->gc(static_cast<std::uint8_t>(i), v);
        for (auto [i, v] : seqw) r->seq(static_cast<std::uint8_t>(i), v);
        r->out(0x3CD, bank);
      }
      const std::uint32_t at = edge ? base + (base == 0xB0000 ? 0xFF00 : 0xFF80) : base + rng() % 0x10000 - 0x100;
      const std::size_t n = edge ? 600 : rng() % 3000;
      std::vector<std::uint8_t> data(n), got(n), want(n);
      for (auto& d : data) d = byte();
      switch (round % 3) {
        case 0:
          a.display.writeMemoryBlock(at, data.data(), n);
          for (std::size_t i = 0; i < n; ++i) b.display.writeMemory(at + static_cast<std::uint32_t>(i), data[i]);
          break;
        case 1:
          a.display.fillMemory(at, data.empty() ? 0 : data[0], n);
          for (std::size_t i = 0; i < n; ++i) b.display.writeMemory(at + static_cast<std::uint32_t>(i), data.empty() ? 0 : data[0]);
          break;
        default:
          a.display.readMemoryBlock(at, got.data(), n);
          for (std::size_t i = 0; i < n; ++i) want[i] = b.display.readMemory(at + static_cast<std::uint32_t>(i));
          ASSERT_EQ(got, want) << "round " << round;
          break;
      }
    }
    for (std::uint32_t i = 0; i < Display::kMemoryBytes; ++i)
      ASSERT_EQ(a.display.memoryByte(i), b.display.memoryByte(i)) << "byte " << i;
    // The latches agree too: a write in mode 1 stores them.
    const std::uint32_t window = s.mode == 0x03 || s.mode == 0x06 ? 0xB8000 : 0xA0000;
    for (Rig* r : {&a, &b}) r->gc(0x05, 0x01), r->seq(0x02, 0x0F), r->display.writeMemory(window, 0);
    for (std::uint32_t i = 0; i < Display::kMemoryBytes; ++i)
      ASSERT_EQ(a.display.memoryByte(i), b.display.memoryByte(i)) << "latches, byte " << i;
  }
}

}  // namespace
}  // namespace pc
