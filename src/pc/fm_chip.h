// The FM sound card at ports 388h/389h, in two halves that share nothing:
//
//  - FmChip is what the program talks to. It latches the register index,
//    answers status reads at once from its own model of the two timers, and
//    hands every data write on, stamped with virtual time, to a sink.
//  - FmRenderer is what the speaker hears. It takes those stamped writes and
//    runs the chip core, resampled to the mixer rate, placing each write at
//    the output frame its virtual time falls in.
//
// Whoever connects the two (possibly across threads) does the locking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/opl2.h"

namespace pc {

constexpr int kMixerRate = 48000;

// The card's 14.31818 MHz crystal makes one chip sample every 288 cycles and
// one timer clock every 12: a chip sample is exactly 24 timer clocks.
constexpr Clocks kClocksPerFmSample = 24;

class FmChip : public PortDevice {
 public:
  using Sink = std::function<void(Clocks, std::uint8_t reg, std::uint8_t value)>;
  static constexpr std::uint16_t kIndexPort = 0x388;  // write: index; read: status
  static constexpr std::uint16_t kDataPort = 0x389;   // write: data

  void attach(PortBus& bus);
  void setSink(Sink sink) { sink_ = std::move(sink); }

  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

 private:
  // An 8-bit up-counter loaded from its preset, counting every `tick`
  // clocks; each overflow reloads it and raises its flag unless masked.
  struct Timer {
    Clocks tick;
    std::uint8_t preset = 0;
    bool running = false, masked = false, flag = false;
    Clocks nextOverflow = 0;

    Clocks period() const { return (256u - preset) * tick; }
    void advance(Clocks now);
  };

  void writeTimerControl(std::uint8_t value, Clocks now);

  std::uint8_t index_ = 0;
  Timer timer1_{4 * kClocksPerFmSample};   // 80 us
  Timer timer2_{16 * kClocksPerFmSample};  // 320 us
  Sink sink_;
};

class FmRenderer {
 public:
  FmRenderer();

  // Times must not decrease from one call to the next.
  void queue(Clocks time, std::uint8_t reg, std::uint8_t value);
  // Continues the mono stream at kMixerRate; output frame 0 is virtual time
  // 0. One channel at full volume peaks near 0.25. False when every frame
  // is silence (written as 0), so the mix can pass it over.
  bool render(float* out, std::size_t frames);

 private:
  struct Write {
    std::int64_t sample;  // chip sample before which it lands
    std::uint8_t reg, value;
  };

  void generateUntil(std::int64_t end);

  Opl2 chip_;
  std::deque<Write> pending_;
  std::vector<float> history_;  // chip output from sample historyStart_ on
  std::int64_t historyStart_;
  std::int64_t generated_ = 0;  // next chip sample to make
  std::int64_t lastSound_ = -1;  // last chip sample that was not 0
  std::uint64_t frame_ = 0;     // next output frame
  std::vector<std::int16_t> scratch_;
};

}  // namespace pc
