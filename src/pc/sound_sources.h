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
constexpr double kUnitsPerSecond = double(kTimerHz) * kMixerRate;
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

// A second-order low-pass section (Butterworth when q is 1/sqrt 2), at a
// given rate.
struct Biquad {
  Biquad(double cutoffHz, double q, double rate);
  float operator()(float x) {
    float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  float b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
};

// The PC speaker: the cone follows timer channel 2's output ANDed with port
// 61h bit 1. The output is integrated exactly over sub-frames of a quarter
// frame (a box filter), and the cone's own low-pass, a sixth-order roll-off
// above 5 kHz, works at that rate before every fourth value is kept: the PWM
// carrier of speech (about 18 kHz) and its harmonics neither sound nor fold
// back into the audible band. Pulse-width speech (channel 2 in its one-shot
// mode) takes the speech gain, tones (its periodic modes) the music gain.
//
// The cone's rest position is its offset while the speaker is switched on;
// a slow DC blocker follows it. Where the speaker is switched on, the blocker
// finds the new rest quickly while the sound fades in over 20 ms; where it
// is switched off, the output glides to rest over a few milliseconds instead
// of jumping. Neither edge thumps.
class SpeakerSource {
 public:
  void add(Clocks time, const SpeakerEvent& e) { events_.push_back({time, e}); }
  // Each source's render writes `frames` frames from `firstFrame` on and
  // returns false when every one is silence (written as 0).
  bool render(std::uint64_t firstFrame, float* out, std::size_t frames);
  void setGains(float music, float speech) {
    musicGain_ = music;
    speechGain_ = speech;
  }

  // The time the cone is out (OUT2 high and bit 1 set) within [a, b), in
  // units; [a, b) lies after the last event applied.
  Units highTime(Units a, Units b) const;
  // Applies one change at unit time `u`.
  void apply(Units u, const SpeakerEvent& e);

 private:
  enum class Out { Low, High, OneShot, Periodic };

  bool idle(std::uint64_t endFrame) const;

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

  static constexpr int kOversample = 4;
  float gain() const { return out_ == Out::Periodic ? musicGain_ : speechGain_; }
  float shape(float level);  // the cone, its rest, edges and gain in one sub-frame
  float musicGain_ = 1, speechGain_ = 1;
  bool on_ = false;        // switched on (port 61h bit 1) at the last sub-frame
  float rest_ = 0;         // the cone's rest position, followed slowly
  float fade_ = 1;         // fade-in after switching on: 0..1
  float glide_ = 0;        // what is left of the output at switching off
  float lastOut_ = 0;
  Biquad cone1_{5000, 0.5176, 4.0 * kMixerRate}, cone2_{5000, 0.7071, 4.0 * kMixerRate},
      cone3_{5000, 1.9319, 4.0 * kMixerRate};
};

// The parallel-port DAC: the level last written holds until the next write.
class DacSource {
 public:
  void add(Clocks time, const DacEvent& e) { events_.push_back({time, e.level}); }
  bool render(std::uint64_t firstFrame, float* out, std::size_t frames);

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
  bool render(std::uint64_t firstFrame, float* out, std::size_t frames);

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
  // Where a time falls in the phrase, in samples from its start.
  double position(Units u) const { return (double(u) - double(start_)) * rate_ / kUnitsPerSecond; }
  // The mean of the samples between two positions.
  float frameValue(double pa, double pb) const;

  std::deque<Timed> events_;
  std::vector<std::uint8_t> samples_;
  double rate_ = 0;
  Units start_ = 0;
  bool speaker_;
  LowPass lp1_{4000}, lp2_{4000};
};

}  // namespace pc
