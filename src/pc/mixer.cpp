#include "pc/mixer.h"

#include <algorithm>
#include <cmath>

#include "pc/denormals.h"

namespace pc {

namespace {

// Levels of the sources in the mix, each source's loudest normal output
// kept well inside full scale so that they may all play at once.
constexpr float kSpeakerGain = 0.35f;  // the cone swings 0..1 before its DC blocker
constexpr float kDacGain = 0.5f;      // 8-bit unsigned, +-1 about 80h
constexpr float kPcmGain = 0.5f;
constexpr float kMidiGain = 1.2f;      // six organ notes at velocity 64 and drums peak near 0.4
constexpr float kFmGain = 0.8f;       // one FM channel peaks near 0.25

// Above the knee the mix bends smoothly towards full scale instead of
// clipping hard, for the rare moment when every source peaks together.
constexpr float kKnee = 0.8f;
float limit(float x) {
  float a = std::fabs(x);
  if (a <= kKnee) return x;
  float bent = kKnee + (1.0f - kKnee) * std::tanh((a - kKnee) / (1.0f - kKnee));
  return std::copysign(bent, x);
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Mixer::Mixer(SoundQueue& queue, std::string soundFont) : queue_(queue), midi_(std::move(soundFont)) {
  mono_.resize(kBlock);
  scratch_.resize(kBlock);
}

void Mixer::takeEvents() {
  queue_.takeAll(incoming_);
  for (SoundEvent& e : incoming_) {
    Clocks t = e.time;
    std::visit(Overloaded{
                   [&](SpeakerEvent& s) { speaker_.add(t, s); },
                   [&](DacEvent& d) { dac_.add(t, d); },
                   [&](PcmStartEvent& p) { (p.card == PcmCard::Blaster ? blaster_ : proAudio_).add(t, std::move(p)); },
                   [&](PcmStopEvent& p) { (p.card == PcmCard::Blaster ? blaster_ : proAudio_).add(t, p); },
                   [&](PcmSpeakerEvent& p) { (p.card == PcmCard::Blaster ? blaster_ : proAudio_).add(t, p); },
                   [&](MidiMessage& m) { midi_.add(t, m); },
                   [&](FmEvent& f) { fm_.queue(t, f.reg, f.value); },
               },
               e.what);
  }
  incoming_.clear();
}

void Mixer::mixBlock(float* mono, std::size_t frames) {
  float* s = scratch_.data();
  auto add = [&](float gain) {
    for (std::size_t i = 0; i < frames; ++i) mono[i] += gain * s[i];
  };
  std::fill(mono, mono + frames, 0.0f);
  speaker_.render(frame_, s, frames);
  add(kSpeakerGain);
  dac_.render(frame_, s, frames);
  add(kDacGain);
  blaster_.render(frame_, s, frames);
  add(kPcmGain);
  proAudio_.render(frame_, s, frames);
  add(kPcmGain);
  midi_.render(frame_, s, frames);
  add(kMidiGain);
  fm_.render(s, frames);
  add(kFmGain);
  frame_ += frames;
}

void Mixer::render(std::int16_t* stereo, std::size_t frames) {
  FlushDenormals flush;
  takeEvents();
  while (frames > 0) {
    std::size_t n = std::min(frames, kBlock);
    mixBlock(mono_.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      float v = limit(mono_[i]) * 32767.0f;
      auto sample = static_cast<std::int16_t>(std::lrint(v));
      *stereo++ = sample;
      *stereo++ = sample;
    }
    frames -= n;
  }
}

void Mixer::skip(std::size_t frames) {
  FlushDenormals flush;
  takeEvents();
  while (frames > 0) {
    std::size_t n = std::min(frames, kBlock);
    mixBlock(mono_.data(), n);
    frames -= n;
  }
}

}  // namespace pc
