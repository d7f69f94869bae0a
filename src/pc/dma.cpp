#include "pc/dma.h"

#include <algorithm>

namespace pc {

namespace {

// The page register of each channel 0-7; the AT wired them out of order.
constexpr std::array<std::uint16_t, 8> kPagePorts = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

constexpr std::uint16_t kStatusCommand = 0x08;
constexpr std::uint16_t kRequest = 0x09;
constexpr std::uint16_t kSingleMask = 0x0A;
constexpr std::uint16_t kMode = 0x0B;
constexpr std::uint16_t kClearFlipFlop = 0x0C;
constexpr std::uint16_t kMasterClear = 0x0D;
constexpr std::uint16_t kClearMasks = 0x0E;
constexpr std::uint16_t kWriteMasks = 0x0F;

}  // namespace

DmaController::DmaController(std::span<const std::uint8_t> memory) : memory_(memory) {}

void DmaController::attach(PortBus& bus) {
  bus.claim(0x00, 0x0F, this);
  for (std::uint16_t port : kPagePorts) bus.claim(port, port, this);
}

// ---- the program programs a channel ------------------------------------------

void DmaController::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  if (port < 0x08) {
    // Address (even port) or count (odd port) of channel port / 2, a byte at
    // a time through the flip-flop; the base and current registers both.
    ChannelState& c = ch_[port / 2];
    std::uint16_t& base = port % 2 ? c.baseCount : c.baseAddress;
    std::uint16_t& current = port % 2 ? c.count : c.address;
    base = highByte_ ? static_cast<std::uint16_t>((base & 0x00FF) | (value << 8))
                     : static_cast<std::uint16_t>((base & 0xFF00) | value);
    current = base;
    highByte_ = !highByte_;
    return;
  }
  for (int c = 0; c < 8; ++c) {
    if (port == kPagePorts[c]) {
      pages_[c] = value;
      if (c < 4) ch_[c].page = value;
      return;
    }
  }
  switch (port) {
    case kSingleMask:
      setMask(value & 3, value & 4, now);
      break;
    case kMode:
      ch_[value & 3].mode = value;
      break;
    case kClearFlipFlop:
      highByte_ = false;
      break;
    case kMasterClear:
      highByte_ = false;
      terminalCounts_ = 0;
      for (int c = 0; c < 4; ++c) ch_[c].masked = true;
      break;
    case kClearMasks:
      for (int c = 0; c < 4; ++c) setMask(c, false, now);
      break;
    case kWriteMasks:
      for (int c = 0; c < 4; ++c) setMask(c, value & (1 << c), now);
      break;
    case kStatusCommand:  // command register: the AT's settings are the only ones
    case kRequest:        // software requests: no card here transfers memory to memory
    default:
      break;
  }
}

std::uint8_t DmaController::in(std::uint16_t port, Clocks) {
  if (port < 0x08) {
    const ChannelState& c = ch_[port / 2];
    std::uint16_t v = port % 2 ? c.count : c.address;
    std::uint8_t byte = static_cast<std::uint8_t>(highByte_ ? v >> 8 : v);
    highByte_ = !highByte_;
    return byte;
  }
  if (port == kStatusCommand) {
    std::uint8_t status = terminalCounts_;
    for (const Request& r : requests_) status |= static_cast<std::uint8_t>(0x10 << r.channel);
    terminalCounts_ = 0;
    return status;
  }
  for (int c = 0; c < 8; ++c)
    if (port == kPagePorts[c]) return pages_[c];
  return 0xFF;
}

// ---- cards ask, the controller grants ------------------------------------------

void DmaController::setMask(int c, bool masked, Clocks now) {
  bool wasReady = ready(c);
  ch_[c].masked = masked;
  if (!wasReady && ready(c)) grantWaiting(c, now);
}

void DmaController::request(int channel, Requester* card, bool raised, Clocks now) {
  if (channel < 0 || channel > 3) return;  // no 16-bit controller on this machine
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [&](const Request& r) { return r.card == card && r.channel == channel; });
  if (!raised) {
    if (it != requests_.end()) requests_.erase(it);
    return;
  }
  if (it != requests_.end()) return;  // already raised: only a rising line is news
  requests_.push_back({card, channel});
  if (ready(channel)) card->dmaGranted(channel, now);
}

void DmaController::grantWaiting(int c, Clocks now) {
  // A card may drop its request inside the grant; walk a copy.
  std::vector<Request> waiting;
  for (const Request& r : requests_)
    if (r.channel == c) waiting.push_back(r);
  for (const Request& r : waiting) {
    if (!ready(c)) break;
    r.card->dmaGranted(c, now);
  }
}

std::vector<std::uint8_t> DmaController::take(int channel, std::size_t max) {
  std::vector<std::uint8_t> bytes;
  if (channel < 0 || channel > 3 || !ready(channel)) return bytes;
  ChannelState& c = ch_[channel];
  std::size_t left = std::size_t{c.count} + 1;
  std::size_t n = std::min(max, left);
  bytes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The address counts within its 64 KB page; the page register never
    // carries.
    std::uint32_t physical = static_cast<std::uint32_t>(c.page) << 16 | c.address;
    bytes.push_back(physical < memory_.size() ? memory_[physical] : 0xFF);
    c.address = static_cast<std::uint16_t>(c.mode & kDecrement ? c.address - 1 : c.address + 1);
  }
  c.count = static_cast<std::uint16_t>(c.count - n);
  if (n == left) {
    terminalCounts_ |= static_cast<std::uint8_t>(1 << channel);
    if (c.mode & kAutoInit) {
      c.address = c.baseAddress;
      c.count = c.baseCount;
    } else {
      c.masked = true;
    }
  }
  return bytes;
}

}  // namespace pc
