// The 8237 DMA controller, channels 0-3 (8-bit), with the page registers
// that extend its 16-bit addresses into the 1 MB address space. Cards raise
// their request line on a channel; when the channel is unmasked and set for
// a memory-to-device transfer the controller grants it, and the card takes
// the bytes at that moment.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/bus.h"

namespace pc {

class DmaController : public PortDevice {
 public:
  // A card on a channel's request line.
  class Requester {
   public:
    virtual ~Requester() = default;
    // The channel serves this card now: it calls take() for its bytes.
    virtual void dmaGranted(int channel, Clocks now) = 0;
  };

  explicit DmaController(std::span<const std::uint8_t> memory);
  void attach(PortBus& bus);

  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

  // A card raises or drops its request line. A raised request is granted
  // when it rises on a ready channel, or when its channel becomes ready.
  void request(int channel, Requester* card, bool raised, Clocks now);

  // Inside a grant: up to `max` bytes from the channel's current address,
  // ending at its terminal count (count + 1 bytes in all). At terminal count
  // a channel without auto-initialise masks itself.
  std::vector<std::uint8_t> take(int channel, std::size_t max);

  // For the state of a channel as the program left it.
  struct ChannelState {
    std::uint16_t baseAddress = 0, baseCount = 0;
    std::uint16_t address = 0, count = 0;  // current
    std::uint8_t page = 0;
    std::uint8_t mode = 0;
    bool masked = true;
  };
  const ChannelState& channel(int c) const { return ch_[c]; }

 private:
  static constexpr std::uint8_t kTransferMask = 0x0C, kMemoryToDevice = 0x08;
  static constexpr std::uint8_t kAutoInit = 0x10, kDecrement = 0x20;

  bool ready(int c) const {
    return !ch_[c].masked && (ch_[c].mode & kTransferMask) == kMemoryToDevice;
  }
  void setMask(int c, bool masked, Clocks now);
  void grantWaiting(int c, Clocks now);

  std::span<const std::uint8_t> memory_;
  std::array<ChannelState, 4> ch_{};
  std::array<std::uint8_t, 8> pages_{};  // by channel 0-7
  bool highByte_ = false;                // the byte flip-flop
  std::uint8_t terminalCounts_ = 0;      // status bits 0-3, cleared when read
  struct Request {
    Requester* card;
    int channel;
  };
  std::vector<Request> requests_;
};

}  // namespace pc
