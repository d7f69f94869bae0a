#include "pc/display_modes.h"

#include <cctype>

namespace pc {

std::optional<AdapterKind> parseAdapterKind(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "svga") return AdapterKind::Svga;
  if (n == "vga") return AdapterKind::Vga;
  if (n == "ega") return AdapterKind::Ega;
  if (n == "cga") return AdapterKind::Cga;
  return std::nullopt;
}

const char* adapterKindName(AdapterKind kind) {
  switch (kind) {
    case AdapterKind::Svga: return "svga";
    case AdapterKind::Vga: return "vga";
    case AdapterKind::Ega: return "ega";
    case AdapterKind::Cga: return "cga";
  }
  return "?";
}

namespace display_detail {
namespace {

// Monitor timings. VGA: 31.47 kHz lines, 449 per frame (70 Hz) for 350 and
// 400 lines, 525 (60 Hz) for 480; 1024x768 at 70 Hz on the SVGA. EGA 350
// lines at 21.85 kHz, 200-line modes at 15.7 kHz (60 Hz).
constexpr Timing kVga400Text{31469, 449, 400, 412, 2, 720, 900};
constexpr Timing kVga400{31469, 449, 400, 412, 2, 640, 800};
constexpr Timing kVga350{31469, 449, 350, 387, 2, 640, 800};
constexpr Timing kVga480{31469, 525, 480, 490, 2, 640, 800};
constexpr Timing kXga768{56476, 806, 768, 771, 6, 1024, 1328};
constexpr Timing kEga350{21850, 366, 350, 351, 3, 640, 744};
constexpr Timing kEga200{15700, 262, 200, 224, 3, 640, 912};
constexpr Timing kCga200{15700, 262, 200, 224, 16, 640, 912};  // the 6845's fixed 16-line sync

constexpr std::array<std::uint8_t, 0x15> kAtcText{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x04, 0x00, 0x0F, 0x08, 0x00};  // mode control: line graphics on, blink off
constexpr std::array<std::uint8_t, 0x15> kAtcPlanar{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x01, 0x00, 0x0F, 0x00, 0x00};
constexpr std::array<std::uint8_t, 0x15> kAtcCga2{
    0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
    0x01, 0x00, 0x01, 0x00, 0x00};
constexpr std::array<std::uint8_t, 0x15> kAtc256{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x41, 0x00, 0x0F, 0x00, 0x00};
// The CGA's RGBI colours in the EGA's 200-line encoding (intensity in bit 4).
constexpr std::array<std::uint8_t, 0x15> kAtcCgaText{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
    0x04, 0x00, 0x0F, 0x00, 0x00};

constexpr std::array<std::uint8_t, 9> kGcText{0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<std::uint8_t, 9> kGcCga2{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0xFF};
constexpr std::array<std::uint8_t, 9> kGcPlanar{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
constexpr std::array<std::uint8_t, 9> kGc256{0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};

// Sequencer 00h-04h: reset, clocking (bit 0: 8-dot characters), map mask,
// character map, memory mode (bit 2 off: odd/even; bit 3: chain-4).
constexpr std::array<std::uint8_t, 5> kSeqText9{0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<std::uint8_t, 5> kSeqText8{0x03, 0x01, 0x03, 0x00, 0x02};
constexpr std::array<std::uint8_t, 5> kSeqCga2{0x03, 0x01, 0x01, 0x00, 0x06};
constexpr std::array<std::uint8_t, 5> kSeqPlanar{0x03, 0x01, 0x0F, 0x00, 0x06};
constexpr std::array<std::uint8_t, 5> kSeq256{0x03, 0x01, 0x0F, 0x00, 0x0E};

// CRTC 00h-18h.
constexpr std::array<std::uint8_t, 0x19> kCrtcVgaText{
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<std::uint8_t, 0x19> kCrtcEgaText{
    0x5B, 0x4F, 0x53, 0x37, 0x51, 0x5B, 0x6C, 0x1F, 0x00, 0x0D, 0x0B, 0x0C, 0x00,
    0x00, 0x00, 0x00, 0x5E, 0x2B, 0x5D, 0x28, 0x0F, 0x5E, 0x0A, 0xA3, 0xFF};
constexpr std::array<std::uint8_t, 0x19> kCrtcCga2{
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xC2, 0xFF};
constexpr std::array<std::uint8_t, 0x19> kCrtc350{
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF};
constexpr std::array<std::uint8_t, 0x19> kCrtc480{
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
// 1024x768: 166 characters per line, 806 lines; offset 80h = 1024 bytes per
// row in doubleword mode.
constexpr std::array<std::uint8_t, 0x19> kCrtc768{
    0xA1, 0x7F, 0x80, 0x84, 0x83, 0x94, 0x24, 0xFF, 0x00, 0x60, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x03, 0x89, 0xFF, 0x80, 0x60, 0x00, 0x24, 0xAB, 0xFF};
// The CGA's 6845, registers 00h-11h.
constexpr std::array<std::uint8_t, 0x19> kCrtcCgaText{
    0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 0x19> kCrtcCgaGraphics{
    0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

//                    mode  format             w     h    col row ch  page   pg timing       dac              rgbi   misc  seq          crtc              gc          atc          cursor
constexpr ModeInfo kVgaModes[] = {
    {0x03, Format::Text, 720, 400, 80, 25, 16, 0x1000, 8, kVga400Text, DacLoad::Ega64, false, 0x67, kSeqText9, kCrtcVgaText, kGcText, kAtcText, 0x0D, 0x0E},
    {0x06, Format::Cga2, 640, 200, 80, 25, 8, 0x4000, 1, kVga400, DacLoad::Cga64, false, 0x63, kSeqCga2, kCrtcCga2, kGcCga2, kAtcCga2, 0x20, 0x00},
    {0x10, Format::Planar16, 640, 350, 80, 25, 14, 0x8000, 2, kVga350, DacLoad::Ega64, false, 0xA3, kSeqPlanar, kCrtc350, kGcPlanar, kAtcPlanar, 0x20, 0x00},
    {0x12, Format::Planar16, 640, 480, 80, 30, 16, 0xA000, 1, kVga480, DacLoad::Ega64, false, 0xE3, kSeqPlanar, kCrtc480, kGcPlanar, kAtcPlanar, 0x20, 0x00},
    {0x38, Format::Packed256, 1024, 768, 128, 48, 16, 0, 1, kXga768, DacLoad::Vga256, false, 0xEF, kSeq256, kCrtc768, kGc256, kAtc256, 0x20, 0x00},
};
constexpr ModeInfo kEgaModes[] = {
    {0x03, Format::Text, 640, 350, 80, 25, 14, 0x1000, 8, kEga350, DacLoad::None, false, 0xA7, kSeqText8, kCrtcEgaText, kGcText, kAtcText, 0x0B, 0x0C},
    {0x06, Format::Cga2, 640, 200, 80, 25, 8, 0x4000, 1, kEga200, DacLoad::None, true, 0x23, kSeqCga2, kCrtcCga2, kGcCga2, kAtcCga2, 0x20, 0x00},
    {0x10, Format::Planar16, 640, 350, 80, 25, 14, 0x8000, 2, kEga350, DacLoad::None, false, 0xA7, kSeqPlanar, kCrtc350, kGcPlanar, kAtcPlanar, 0x20, 0x00},
};
constexpr ModeInfo kCgaModes[] = {
    {0x03, Format::Text, 640, 200, 80, 25, 8, 0x1000, 4, kCga200, DacLoad::None, true, 0x23, kSeqText8, kCrtcCgaText, kGcText, kAtcCgaText, 0x06, 0x07},
    {0x06, Format::Cga2, 640, 200, 80, 25, 8, 0x4000, 1, kCga200, DacLoad::None, true, 0x23, kSeqCga2, kCrtcCgaGraphics, kGcCga2, kAtcCga2, 0x20, 0x00},
};

template <std::size_t N>
const ModeInfo* lookup(const ModeInfo (&table)[N], std::uint8_t mode) {
  for (const ModeInfo& m : table)
    if (m.mode == mode) return &m;
  return nullptr;
}

}  // namespace

const ModeInfo* findMode(AdapterKind kind, std::uint8_t mode) {
  switch (kind) {
    case AdapterKind::Svga: return lookup(kVgaModes, mode);
    case AdapterKind::Vga: return mode == 0x38 ? nullptr : lookup(kVgaModes, mode);
    case AdapterKind::Ega: return lookup(kEgaModes, mode);
    case AdapterKind::Cga: return lookup(kCgaModes, mode);
  }
  return nullptr;
}

DacEntry egaColour(std::uint8_t v) {
  // Each gun has a primary (bits 0-2: B, G, R) and a secondary (bits 3-5)
  // line worth two and one thirds of full scale.
  auto gun = [v](int primary, int secondary) {
    return static_cast<std::uint8_t>(((v >> primary) & 1) * 0x2A + ((v >> secondary) & 1) * 0x15);
  };
  return {gun(2, 5), gun(1, 4), gun(0, 3)};
}

DacEntry rgbiColour(std::uint8_t v) {
  const std::uint8_t i = (v & 0x10) ? 0x15 : 0;
  DacEntry c{static_cast<std::uint8_t>(((v >> 2) & 1) * 0x2A + i), static_cast<std::uint8_t>(((v >> 1) & 1) * 0x2A + i),
             static_cast<std::uint8_t>((v & 1) * 0x2A + i)};
  if ((v & 0x17) == 0x06) c.g = 0x15;  // dark yellow is shown brown
  return c;
}

DacEntry defaultVgaColour(std::uint8_t index) {
  static constexpr std::uint8_t kEgaDefault[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                   0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  static constexpr std::uint8_t kGrey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                             0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Nine blocks of 24 hues: high, medium and low intensity, each at high,
  // medium and low saturation. A hue walks blue, magenta, red, yellow,
  // green, cyan and back, one gun stepping through five levels at a time.
  static constexpr std::uint8_t kLevels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  if (index < 16) return egaColour(kEgaDefault[index]);
  if (index < 32) {
    const std::uint8_t g = kGrey[index - 16];
    return {g, g, g};
  }
  if (index >= 248) return {};
  const int block = (index - 32) / 24, hue = (index - 32) % 24;
  const int phase = hue / 4, step = hue % 4;  // six ramps of four steps
  int r, g, b;
  switch (phase) {
    case 0: r = step, g = 0, b = 4; break;      // blue to magenta
    case 1: r = 4, g = 0, b = 4 - step; break;  // magenta to red
    case 2: r = 4, g = step, b = 0; break;      // red to yellow
    case 3: r = 4 - step, g = 4, b = 0; break;  // yellow to green
    case 4: r = 0, g = 4, b = step; break;      // green to cyan
    default: r = 0, g = 4 - step, b = 4; break; // cyan to blue
  }
  const std::uint8_t* l = kLevels[block];
  return {l[r], l[g], l[b]};
}

}  // namespace display_detail
}  // namespace pc
