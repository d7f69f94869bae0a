// The programmable interval timer: channel 0 drives the system tick,
// channel 2 the speaker, gated through port 61h.
#pragma once
#include <cstdint>
#include <functional>

#include "pc/bus.h"

namespace pc {

class Timer : public PortDevice {
 public:
  Timer();
  void attach(PortBus& bus);

  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

  // Channel 0: the time of the next tick. A count written completes at once
  // but takes effect from the next tick on.
  Clocks nextTick() const { return nextTick_; }
  void tickDelivered();  // schedules the tick after nextTick()
  std::uint32_t channel0Period() const { return period0_; }

  // Channel 2 and the speaker gate, as the speaker sees them.
  struct SpeakerState {
    std::uint8_t mode = 3;        // timer mode of channel 2
    std::uint32_t count = 65536;  // the count last loaded
    bool gate = false;            // port 61h bit 0
    bool enabled = false;         // port 61h bit 1
    std::uint32_t loads = 0;      // counts channel-2 loads: each one restarts the counter
  };
  const SpeakerState& speaker() const { return speaker_; }
  // Called whenever channel 2 is loaded or port 61h changes.
  using SpeakerObserver = std::function<void(Clocks, const SpeakerState&)>;
  void observeSpeaker(SpeakerObserver o) { speakerObserver_ = std::move(o); }

 private:
  struct Channel {
    std::uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    std::uint8_t mode = 3;
    bool highNext = false;    // low/high flip-flop
    std::uint8_t lowByte = 0;
  };
  void loadCount(int channel, std::uint32_t count, Clocks now);

  Channel ch_[3];
  std::uint32_t period0_ = 65536;
  Clocks nextTick_ = 65536;
  SpeakerState speaker_;
  std::uint8_t port61_ = 0;
  SpeakerObserver speakerObserver_;
};

}  // namespace pc
