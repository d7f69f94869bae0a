// The sound side of the simple devices: each turns its device's events into
// a mono stream at the mixer rate, placing every event at its exact virtual
// time. Events come in time order; one older than the frame being made is
// applied at once.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <numbers>
#include <variant>
#include <vector>

#include "pc/clock.h"
#include "pc/fm_chip.h"  // kMixerRate: the FM renderer works at the same rate
#include "pc/sound_queue.h"

namespace pc {

// Sub-frame time: timer clocks and output frames are both whole numbers of
// units (1 unit = 1 / (kTimerHz x kMixerRate) s), so the box filter below
// integrates exactly. 64 bits hold some 89 hours.
using Units = std::uint64_t;
constexpr Units kUnitsPerClock = kMixerRate;
constexpr Units kUnitsPerFrame = kTimerHz;
constexpr Units unitsOfClocks(Clocks c) { return c * kUnitsPerClock; }
constexpr Units unitsOfFrame(std::uint64_t f) { return f * kUnitsPerFrame; }
// The output frame in which virtual time `t` falls.
constexpr std::uint64_t frameOfClocks(Clocks t) { return t * kMixerRate / kTimerHz; }

// One-pole filters at the mixer rate.
struct DcBlocker {
  explicit DcBlocker(double cutoffHz) : r(static_cast<float>(std::exp(-2 * std::numbers::pi * cutoffHz / kMixerRate))) {}
  float operator()(float x) {
    float y = x - x1 + r * y1;
    x1 = x;
    y1 = y;
    return y;
  }
  float r, x1 = 0, y1 = 0;
};

struct LowPass {
  explicit LowPass(double cutoffHz) { setCutoff(cutoffHz); }
  void setCutoff(double hz) { a = static_cast<float>(1 - std::exp(-2 * std::numbers::pi * hz / kMixerRate)); }
  float operator()(float x) { return y += a * (x - y); }
  float a = 1, y = 0;
};

// The PC speaker: the cone follows timer channel 2's output ANDed with port
// 61h bit 1. The output is integrated exactly over each frame (a box filter),
// then a DC blocker and a gentle low-pass take out what the cone and the
// room took out: the steady offset, and the PWM carrier of speech.
class SpeakerSource {
 public:
  void add(Clocks time, const SpeakerEvent& e) { events_.push_back({time, e}); }
  void render(std::uint64_t firstFrame, float* out, std::size_t frames);

  // The time the cone is out (OUT2 high and bit 1 set) within [a, b), in
  // units; [a, b) lies after the last event applied.
  Units highTime(Units a, Units b) const;
  // Applies one change at unit time `u`.
  void apply(Units u, const SpeakerEvent& e);

 private:
  enum class Out { Low, High, OneShot, Periodic };

  bool idle(std::uint64_t firstFrame, std::uint64_t endFrame) const;

  struct Timed {
    Clocks time;
    SpeakerEvent event;
  };
  std::deque<Timed> events_;
  Timer::SpeakerState state_;
  Out out_ = Out::High;
  Units origin_ = 0;     // one-shot: when the output goes high; periodic: phase origin
  Units period_ = 1, high_ = 1;  // periodic: period and high part of it
  Units frozenLow_ = 0;  // mode 0 with the gate low: low time still to run
  Units position_ = 0;   // integrated up to here
  DcBlocker dc_{20};
  LowPass lp1_{7000}, lp2_{7000};
};

// The parallel-port DAC: the level last written holds until the next write.
class DacSource {
 public:
  void add(Clocks time, const DacEvent& e) { events_.push_back({time, e.level}); }
  void render(std::uint64_t firstFrame, float* out, std::size_t frames);

 private:
  struct Timed {
    Clocks time;
    std::uint8_t level;
  };
  std::deque<Timed> events_;
  float level_ = 0;
  DcBlocker dc_{5};
};

// One DMA card: a phrase of 8-bit unsigned samples at its rate, held over
// each sample's time and integrated over each frame, then low-passed as the
// cards' output filters do.
class PcmSource {
 public:
  // The Sound Blaster's speaker is off until the program turns it on; the
  // other card has no such switch.
  explicit PcmSource(bool speakerOn) : speaker_(speakerOn) {}
  void add(Clocks time, PcmStartEvent e) { events_.push_back({time, std::move(e)}); }
  void add(Clocks time, const PcmStopEvent&) { events_.push_back({time, Stop{}}); }
  void add(Clocks time, const PcmSpeakerEvent& e) { events_.push_back({time, Speaker{e.on}}); }
  void render(std::uint64_t firstFrame, float* out, std::size_t frames);

 private:
  struct Stop {};
  struct Speaker {
    bool on;
  };
  struct Timed {
    Clocks time;
    std::variant<PcmStartEvent, Stop, Speaker> what;
  };
  void apply(Units at, Timed& e);
  float frameValue(Units a, Units b) const;

  std::deque<Timed> events_;
  std::vector<std::uint8_t> samples_;
  double rate_ = 0;
  Units start_ = 0;
  bool speaker_;
  LowPass lp1_{4000}, lp2_{4000};
};

}  // namespace pc
