// The sound side of the machine: takes the devices' timestamped events from
// the queue and renders them, each at its time, into one 16-bit stereo
// stream at 48,000 frames per second, frame 0 being virtual time 0. Every
// device sits in the middle. An event that arrives after its time has been
// rendered is rendered at once.
//
// Only the thread that renders touches the mixer once rendering has begun;
// the program's thread reaches it only through the queue.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/fm_chip.h"
#include "pc/midi_synth.h"
#include "pc/output_stage.h"
#include "pc/sound_queue.h"
#include "pc/sound_sources.h"

namespace pc {

class Mixer {
 public:
  // An empty `soundFont` means Debian's General MIDI SoundFont; `tell`
  // hears from the synthesizer when it has none.
  explicit Mixer(SoundQueue& queue, std::string soundFont = {}, UserMessage tell = {});

  // Settings for the realtime output, made before rendering begins: load
  // the SoundFont without holding up the sound, and send MIDI to a real port
  // in place of the synthesizer.
  void setLoadInBackground(bool background) { midi_.setLoadInBackground(background); }
  void setMidiPort(std::unique_ptr<MidiPort> port) { midi_.setPort(std::move(port)); }

  // The player's levels of music (speaker tones, MIDI, FM) and of speech
  // (speaker pulses, the DAC, the cards), 1 as shipped; set before rendering.
  void setVolumes(float music, float speech);

  // For a run without sound output: the devices' events are dropped rather
  // than kept for a rendering that never comes.
  void discardSound() { queue_.close(); }

  // Renders the next `frames` frames (left, right interleaved).
  void render(std::int16_t* stereo, std::size_t frames);
  // Renders the next `frames` frames and throws them away: the realtime
  // output catching up after the sound device stalled.
  void skip(std::size_t frames);
  // Frames rendered so far: the next frame is this one.
  std::uint64_t position() const { return frame_; }

 private:
  static constexpr std::size_t kBlock = 1024;  // frames rendered at a time

  void takeEvents();
  void mixBlock(float* mono, std::size_t frames);

  SoundQueue& queue_;
  std::vector<SoundEvent> incoming_;
  SpeakerSource speaker_;
  DacSource dac_;
  PcmSource blaster_{false};
  PcmSource proAudio_{true};
  MidiSynth midi_;
  FmRenderer fm_;
  std::vector<float> mono_, scratch_;
  float music_ = 1, speech_ = 1;
  OutputStage output_;
  std::uint64_t frame_ = 0;
};

}  // namespace pc
