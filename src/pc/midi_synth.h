// The MIDI output behind the MPU-401: a General MIDI software synthesizer
// (FluidSynth with a SoundFont), or a real MIDI port that takes the messages
// as the sound side reaches their time.
//
// The SoundFont is loaded when the first MIDI message arrives: on the
// rendering thread (the file output, which must be the same every run), or
// on a thread of its own (the realtime output, which must never wait; the
// messages meanwhile are kept and played when it is ready, except notes
// already too old to start).
//
// The program plays its drums on MIDI channel 3 (index 2), so that channel
// is a percussion channel from the start and stays one: a program change
// there picks a drum kit, the standard kit when the SoundFont lacks the one
// asked for.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/clock.h"
#include "pc/sound_queue.h"
#include "pc/user_message.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace pc {

// A real MIDI port. send() is called on the sound side and must not block.
class MidiPort {
 public:
  virtual ~MidiPort() = default;
  virtual void send(const MidiMessage& m) = 0;
};

// The SoundFont used when none is named: Debian's General MIDI SoundFonts.
std::string defaultSoundFont();

class MidiSynth {
 public:
  static constexpr int kDrumChannel = 2;
  static constexpr int kDrumBank = 128;

  // An empty `soundFont` means defaultSoundFont(); `tell` hears that none
  // could be loaded.
  explicit MidiSynth(std::string soundFont, UserMessage tell = {});
  ~MidiSynth();
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  // Before the first render.
  void setLoadInBackground(bool background) { background_ = background; }
  void setPort(std::unique_ptr<MidiPort> port) { port_ = std::move(port); }

  void add(Clocks time, const MidiMessage& m) { events_.push_back({time, m}); }
  // False when every frame is silence (written as 0): a MIDI port plays
  // the music, or the synthesizer is not loaded yet.
  bool render(std::uint64_t firstFrame, float* out, std::size_t frames);

  // Whether the synthesizer is up (loading started and finished).
  bool ready() const { return ready_.load(std::memory_order_acquire); }

 private:
  struct Timed {
    Clocks time;
    MidiMessage message;
  };
  void load();
  void play(const MidiMessage& m);
  void selectDrumKit(int program);
  void synthesize(float* out, std::size_t frames);

  std::string soundFont_;
  bool background_ = false;
  std::unique_ptr<MidiPort> port_;
  std::deque<Timed> events_;

  bool loadStarted_ = false;
  UserMessage tell_;
  std::thread loader_;
  std::atomic<bool> ready_{false};
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  int fontId_ = -1;
  std::vector<float> left_, right_;
};

}  // namespace pc
