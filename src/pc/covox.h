// The parallel-port DAC: the byte last written is the output level.
#pragma once
#include <cstdint>

#include "pc/sound_queue.h"

namespace pc {

class Covox : public PortDevice {
 public:
  static constexpr std::uint16_t kPort = 0x22F;

  explicit Covox(SoundQueue& queue) : queue_(queue) {}
  void attach(PortBus& bus) { bus.claim(kPort, kPort, this); }

  std::uint8_t in(std::uint16_t, Clocks) override { return level_; }
  void out(std::uint16_t, std::uint8_t value, Clocks now) override {
    level_ = value;
    queue_.push(now, DacEvent{value});
  }

 private:
  SoundQueue& queue_;
  std::uint8_t level_ = 0x80;
};

}  // namespace pc
