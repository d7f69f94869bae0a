// The display adapter: a Tseng ET4000-style SVGA with 1 MB (or, by kind, a
// plain VGA, an EGA or a CGA), its registers, its picture memory seen through
// the window at A0000h-BFFFFh, its video BIOS (int 10h), its retrace timing
// and the picture a monitor would show.
//
// The picture's size and layout follow the mode the BIOS set; the registers
// a program writes then move and colour it: display start, pixel panning,
// maximum scan line, offset, attribute palette, colour plane enable, colour
// select, DAC and pixel mask. Memory access follows the sequencer and
// graphics controller registers (chain-4, odd/even, planar with latches and
// write modes 0-3, read modes 0-1), as on the hardware.
//
// Choices a program may notice:
// - Text attribute bit 7 selects a bright background: the BIOS sets modes
//   with blinking off (attribute mode control bit 3 clear). Turning blink on
//   (int 10h AX=1003h BL=1) shows bit 7 characters in their visible phase
//   on a dark background; nothing blinks. The text cursor is not drawn.
// - While the attribute index register's bit 5 (palette address source) is
//   clear the screen shows the overscan colour, as on a VGA; the BIOS leaves
//   it set, and so does writing 33h for the panning register.
// - BIOS text in graphics modes is opaque: set glyph pixels take the
//   colour, clear ones colour 0 (in 16-colour and 2-colour modes, bit 7 of
//   the colour XORs instead). Teletype output goes to the active page.
// - Only the SVGA has the ET4000 extensions: the key (03h to 3BFh, then A0h
//   to 3D8h or 3B8h), CRTC 33h (readable and writable after the key; bits
//   0-1 extend the display start), attribute register 16h and the bank
//   register 3CDh. A VGA reads 00h at attribute 16h and ignores writes; all
//   kinds read FFh at CRTC indexes they lack.
// - The EGA has no DAC (its attribute palette drives the monitor directly,
//   RGBrgb on 350 lines, RGBI on 200) and no readable 3CCh or 3C1h; its other
//   registers read back like a VGA's. The CGA decodes only the CRTC (6845
//   layout: registers 00h-11h), 3D8h/3D9h (ignored) and status 3DAh.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/frame.h"
#include "pc/regs.h"
#include "pc/video.h"

namespace pc {

enum class AdapterKind { Svga, Vga, Ega, Cga };

// "svga", "vga", "ega" or "cga" (any case); nothing for other names.
std::optional<AdapterKind> parseAdapterKind(const std::string& name);
const char* adapterKindName(AdapterKind kind);

struct DacEntry {
  std::uint8_t r = 0, g = 0, b = 0;  // 6-bit components
  bool operator==(const DacEntry&) const = default;
};

namespace display_detail {
struct ModeInfo;
}

class Display : public VideoAdapter {
 public:
  static constexpr std::uint32_t kMemoryBytes = 1u << 20;  // picture memory
  static constexpr std::uint32_t kWindowFirst = 0xA0000, kWindowLast = 0xBFFFF;

  // Powers on in text mode 03h.
  explicit Display(AdapterKind kind = AdapterKind::Svga);

  AdapterKind kind() const { return kind_; }

  // Claims ports 3B0h-3DFh.
  void attach(PortBus& bus) override;
  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

  // --- Memory at A0000h-BFFFFh as the processor sees it. Addresses outside
  // the window the graphics controller maps read FFh and ignore writes. Reads
  // load the latches. The block forms give exactly the result of the same
  // bytes accessed one by one, in increasing address order.
  std::uint8_t readMemory(std::uint32_t linear) override;
  void writeMemory(std::uint32_t linear, std::uint8_t value) override;
  void fillMemory(std::uint32_t linear, std::uint8_t value, std::size_t n) override;
  void writeMemoryBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) override;
  void readMemoryBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) override;

  // --- Video BIOS. Services: 00h set mode (03h, 06h, 10h, 12h, 38h by kind;
  // a mode the adapter lacks leaves everything unchanged), 01h cursor shape,
  // 02h/03h cursor position, 05h active page, 06h/07h scroll window, 08h read
  // character (text modes), 09h/0Ah write character, 0Eh teletype, 0Fh get
  // mode, 10h palette and DAC (00h-03h, 07h-09h, 10h, 12h, 15h, 17h), 11h30h
  // font information (no ROM pointer), 12h BL=10h EGA information, 13h write
  // string, 1Ah display combination.
  void int10(Regs& r, Clocks now) override;

  // Services that take a table at ES:DX or a string at ES:BP (10h/02h, 09h,
  // 12h, 17h and 13h) reach conventional memory through these; without them
  // those services do nothing.
  struct SystemMemory {
    std::function<std::uint8_t(std::uint32_t)> read;
    std::function<void(std::uint32_t, std::uint8_t)> write;
  };
  void connectSystemMemory(SystemMemory memory) { sysmem_ = std::move(memory); }

  // --- Timing on virtual time, counted from the last mode set. Bit 3 of
  // input status 1 is the vertical sync pulse; bit 0 is set outside the
  // active picture (horizontal or vertical blanking).
  bool inVerticalRetrace(Clocks now) const override;
  bool inDisplayDisabled(Clocks now) const;
  // The first time after now at which bit 3 changes.
  Clocks nextRetraceEdge(Clocks now) const override;
  double refreshHz() const;

  // --- The picture a monitor shows now.
  // Counts the changes that may alter the picture (writes to memory,
  // registers and video BIOS calls), so a host can skip scanning out a
  // picture it has already shown.
  std::uint64_t generation() const { return generation_; }
  void scanOut(Frame& frame) const;

  // --- State, for the machine and for tests.
  std::uint8_t currentMode() const { return mode_; }
  int textColumns() const;
  int textRows() const;
  std::uint8_t activePage() const { return activePage_; }
  struct CursorPosition {
    std::uint8_t row = 0, column = 0;
  };
  CursorPosition cursor(int page) const { return cursor_[page & 7]; }
  struct TextCell {
    std::uint8_t character = 0, attribute = 0;
  };
  // A cell of a text mode page as the BIOS lays pages out.
  TextCell textCell(int page, int row, int column) const;

  std::uint8_t crtc(std::uint8_t index) const;  // 33h: the ET4000 register
  std::uint8_t attribute(std::uint8_t index) const;
  std::uint8_t attributeIndex() const { return atcIndex_; }
  std::uint8_t sequencer(std::uint8_t index) const { return seq_[index & 7]; }
  std::uint8_t graphics(std::uint8_t index) const { return gc_[index < 9 ? index : 8]; }
  std::uint8_t miscOutput() const { return misc_; }
  DacEntry dac(std::uint8_t index) const { return dac_[index]; }
  std::uint8_t dacMask() const { return dacMask_; }
  std::uint8_t bankRegister() const { return bank_; }
  bool extensionsUnlocked() const { return key_; }
  std::uint32_t displayStart() const;  // CRTC units, with the ET4000 bits
  // Picture memory: plane p of address a is byte 4a+p, so in 256-colour
  // mode 38h pixel (x, y) is byte 1024y+x.
  std::uint8_t memoryByte(std::uint32_t offset) const { return vram_[offset & (kMemoryBytes - 1)]; }
  std::uint8_t planeByte(int plane, std::uint32_t address) const {
    return memoryByte(address * 4 + static_cast<std::uint32_t>(plane & 3));
  }

 private:
  using ModeInfo = display_detail::ModeInfo;

  // How the processor's addresses reach the planes.
  struct Target {
    std::uint32_t address;  // plane address (byte 4*address+plane of vram_)
    std::uint8_t planes;    // planes a write may touch (before the map mask)
    std::uint8_t readPlane; // plane a read returns in read mode 0
  };
  bool mapWindow(std::uint32_t linear, std::uint32_t& offset) const;
  std::uint32_t windowEnd() const;  // one past the mapped window
  Target target(std::uint32_t offset, bool forWrite) const;
  std::uint32_t pipeline(std::uint8_t data) const;  // the four bytes a write produces
  void store(std::uint32_t address, std::uint32_t data, std::uint8_t planes);
  std::uint8_t readResult(const Target& t) const;   // after the latches are loaded
  void updateWritePath();
  void setBitMask(std::uint8_t value);  // the bit mask alone, a write for every byte drawn

  // Registers.
  void writeAttribute(std::uint8_t index, std::uint8_t value);
  void writeCrtc(std::uint8_t index, std::uint8_t value);
  std::uint8_t readCrtc(std::uint8_t index) const;
  bool crtcPortsMono() const { return (misc_ & 1) == 0; }
  std::uint8_t inputStatus1(Clocks now) const;

  // BIOS.
  bool setMode(std::uint8_t al, Clocks now);
  void loadDefaultDac();
  void clearMemory();
  void setCursor(int page, int row, int column);
  void syncCursorRegisters();
  void selectPage(int page);
  void writeCharacter(int page, int row, int column, std::uint8_t ch, std::uint8_t attr, bool withAttribute);
  void teletype(int page, std::uint8_t ch, std::uint8_t colour, bool withAttribute);
  void scroll(int lines, bool up, int top, int left, int bottom, int right, std::uint8_t fill, int page);
  void drawGlyph(int page, int row, int column, std::uint8_t ch, std::uint8_t colour);
  void paletteService(Regs& r);
  std::uint32_t textPageCells() const;

  // Scan-out.
  struct Palette;
  void buildPalette(Palette& p) const;
  std::uint32_t outputColour(std::uint8_t index) const;

  AdapterKind kind_;
  const ModeInfo* info_ = nullptr;
  std::vector<std::uint8_t> vram_;
  std::uint32_t planeMask_;   // plane addresses wrap here
  std::uint32_t linearMask_;  // chain-4 addresses wrap here

  std::uint8_t misc_ = 0;
  std::uint8_t seqIndex_ = 0;
  std::array<std::uint8_t, 8> seq_{};
  std::uint8_t crtcIndex_ = 0;
  std::array<std::uint8_t, 0x19> crtc_{};
  std::uint8_t crtc33_ = 0;
  std::uint8_t gcIndex_ = 0;
  std::array<std::uint8_t, 9> gc_{};
  std::uint8_t atcIndex_ = 0x20;
  bool atcExpectData_ = false;
  std::array<std::uint8_t, 0x15> atc_{};
  std::uint8_t atc16_ = 0;
  std::array<DacEntry, 256> dac_{};
  std::uint8_t dacMask_ = 0xFF;
  std::uint8_t dacWriteIndex_ = 0, dacWriteStep_ = 0;
  std::uint8_t dacReadIndex_ = 0, dacReadStep_ = 0;
  bool dacReading_ = false;
  std::array<std::uint8_t, 3> dacPending_{};
  std::uint8_t bank_ = 0;
  std::uint8_t hercules_ = 0;  // 3BFh
  bool key_ = false;
  std::uint32_t latch_ = 0;    // byte p = plane p
  bool plainWrites_ = false;   // writes store the processor's byte unchanged
  bool plainButMask_ = false;  // the same, but for the bit mask
  // Writes store the set/reset colour through the bit mask (write mode 0,
  // set/reset on every plane, no logical function): the planar drawing.
  bool setResetWrites_ = false;
  std::uint32_t setResetValue_ = 0, bitMask_ = 0xFFFFFFFF;
  bool planarReads_ = false;   // planar addressing, read mode 0

  std::uint8_t mode_ = 0;
  std::uint8_t activePage_ = 0;
  std::uint64_t generation_ = 0;
  std::array<CursorPosition, 8> cursor_{};
  Clocks timingOrigin_ = 0;
  SystemMemory sysmem_;
};

}  // namespace pc
