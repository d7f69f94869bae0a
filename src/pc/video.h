// What the machine needs of its display adapter: ports, the memory windows
// at A0000h-BFFFFh, the video BIOS, and the vertical retrace on virtual time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/bus.h"
#include "pc/regs.h"

namespace pc {

class VideoAdapter : public PortDevice {
 public:
  virtual void attach(PortBus& bus) = 0;
  virtual void int10(Regs& regs, Clocks now) = 0;
  virtual std::uint8_t readMemory(std::uint32_t linear) = 0;
  virtual void writeMemory(std::uint32_t linear, std::uint8_t value) = 0;
  virtual void fillMemory(std::uint32_t linear, std::uint8_t value, std::size_t n) = 0;
  virtual void writeMemoryBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) = 0;
  virtual void readMemoryBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) = 0;
  virtual bool inVerticalRetrace(Clocks now) const = 0;
  virtual Clocks nextRetraceEdge(Clocks now) const = 0;
};

}  // namespace pc
