#include "pc/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pc/denormals.h"

namespace pc {

namespace {

// Levels of the sources in the mix. The music devices are matched by the
// loudness of the shipped pieces (tools/loudness/measure.sh), with room
// above them for speech: every speech device sounds its phrases well above
// the music of any device.
constexpr float kSpeakerMusicGain = 0.063f;  // tones: the cone swings 0..1
constexpr float kSpeakerSpeechGain = 1.78f;  // pulse-width speech
constexpr float kDacGain = 0.87f;            // 8-bit unsigned, +-1 about 80h
constexpr float kPcmGain = 0.91f;
constexpr float kMidiGain = 1.06f;  // General MIDI at velocity 64
constexpr float kFmGain = 0.25f;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Four frames at a time, each added as one frame alone would be.
typedef float Lanes __attribute__((vector_size(16)));

void addScaled(float* mono, const float* source, float gain, std::size_t frames) {
  std::size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    Lanes m, s;
    std::memcpy(&m, mono + i, sizeof m);
    std::memcpy(&s, source + i, sizeof s);
    m += gain * s;
    std::memcpy(mono + i, &m, sizeof m);
  }
  for (; i < frames; ++i) mono[i] += gain * source[i];
}

}  // namespace

Mixer::Mixer(SoundQueue& queue, std::string soundFont, UserMessage tell)
    : queue_(queue), midi_(std::move(soundFont), std::move(tell)) {
  mono_.resize(kBlock);
  scratch_.resize(kBlock);
  setVolumes(1, 1);
}

void Mixer::setVolumes(float music, float speech) {
  music_ = music;
  speech_ = speech;
  speaker_.setGains(kSpeakerMusicGain * music, kSpeakerSpeechGain * speech);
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
  // A source that is silent for the block is not added.
  auto add = [&](bool sounding, float gain) {
    if (sounding) addScaled(mono, s, gain, frames);
  };
  std::fill(mono, mono + frames, 0.0f);
  add(speaker_.render(frame_, s, frames), 1);  // its gains are its own: music and speech share the cone
  add(dac_.render(frame_, s, frames), kDacGain * speech_);
  add(blaster_.render(frame_, s, frames), kPcmGain * speech_);
  add(proAudio_.render(frame_, s, frames), kPcmGain * speech_);
  add(midi_.render(frame_, s, frames), kMidiGain * music_);
  add(fm_.render(s, frames), kFmGain * music_);
  frame_ += frames;
}

void Mixer::render(std::int16_t* stereo, std::size_t frames) {
  FlushDenormals flush;
  takeEvents();
  while (frames > 0) {
    std::size_t n = std::min(frames, kBlock);
    mixBlock(mono_.data(), n);
    output_.write(mono_.data(), stereo, n);
    stereo += 2 * n;
    frames -= n;
  }
}

void Mixer::skip(std::size_t frames) {
  FlushDenormals flush;
  takeEvents();
  while (frames > 0) {
    std::size_t n = std::min(frames, kBlock);
    mixBlock(mono_.data(), n);
    output_.pass(mono_.data(), n);
    frames -= n;
  }
}

}  // namespace pc
