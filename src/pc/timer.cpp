#include "pc/timer.h"

namespace pc {

Timer::Timer() {
  // Power-on: channel 0 in mode 3 with control word 36h, count 65,536.
  ch_[0].access = 3;
  ch_[0].mode = 3;
}

void Timer::attach(PortBus& bus) {
  bus.claim(0x40, 0x43, this);
  bus.claim(0x61, 0x61, this);
}

std::uint8_t Timer::in(std::uint16_t port, Clocks now) {
  if (port == 0x61) {
    // Bit 4 toggles with the memory refresh, bit 5 follows OUT2.
    std::uint8_t refresh = ((now / 18) & 1) ? 0x10 : 0x00;
    return static_cast<std::uint8_t>((port61_ & 0x0F) | refresh);
  }
  if (port == 0x40) {
    // A read of the running count of channel 0, low byte only.
    Clocks left = nextTick_ > now ? nextTick_ - now : 0;
    return static_cast<std::uint8_t>(left);
  }
  return 0xFF;
}

void Timer::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  if (port == 0x61) {
    port61_ = value;
    speaker_.gate = value & 1;
    speaker_.enabled = value & 2;
    if (speakerObserver_) speakerObserver_(now, speaker_);
    return;
  }
  if (port == 0x43) {
    int channel = value >> 6;
    if (channel == 3) return;  // read-back command: nothing to latch for the program
    std::uint8_t access = (value >> 4) & 3;
    if (access == 0) return;   // counter latch
    Channel& c = ch_[channel];
    c.access = access;
    c.mode = (value >> 1) & 7;
    if (c.mode > 5) c.mode -= 4;  // modes 6 and 7 are 2 and 3
    c.highNext = false;
    if (channel == 2) speaker_.mode = c.mode;
    return;
  }
  int channel = port - 0x40;
  if (channel == 1) return;  // memory refresh: not modelled
  Channel& c = ch_[channel];
  switch (c.access) {
    case 1:
      loadCount(channel, value, now);
      break;
    case 2:
      loadCount(channel, static_cast<std::uint32_t>(value) << 8, now);
      break;
    default:
      if (!c.highNext) {
        c.lowByte = value;
        c.highNext = true;
      } else {
        c.highNext = false;
        loadCount(channel, c.lowByte | (static_cast<std::uint32_t>(value) << 8), now);
      }
  }
}

void Timer::loadCount(int channel, std::uint32_t count, Clocks now) {
  if (count == 0) count = 65536;
  if (channel == 0) {
    period0_ = count;
  } else {
    speaker_.count = count;
    ++speaker_.loads;
    if (speakerObserver_) speakerObserver_(now, speaker_);
  }
}

void Timer::tickDelivered() { nextTick_ += period0_; }

}  // namespace pc
