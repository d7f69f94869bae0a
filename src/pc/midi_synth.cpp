/*
 * Turns timed MIDI messages into mono audio frames, or forwards them to a MIDI port. render() is
 * the entry point. With a port, it sends every message due before the block's end and returns
 * silence. Otherwise, the first block with a message queued starts load(), either on a thread or
 * inline, and messages stay queued until ready(). Once loaded, render splits each block at the
 * frame of every message, plays the messages due there, and synthesizes the stretches between
 * them.
 */
#include "pc/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "pc/sound_sources.h"

namespace pc {

namespace {

// A note that should have started this long ago is dropped rather than
// started late: it can only happen while the SoundFont was still loading.
constexpr std::uint64_t kStaleFrames = kMixerRate / 5;

// Velocity 0 counts as a note-off, so the staleness rule never drops it.
bool isNoteOn(const MidiMessage& m) { return (m.status & 0xF0) == 0x90 && m.data2 > 0; }

}  // namespace

std::string defaultSoundFont() {
  for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
    std::error_code ec;
    // Returns the first path that exists; an error while checking counts as absent, and when none
    // exists the result is empty.
    if (std::filesystem::exists(path, ec)) return path;
  }
  return {};
}

MidiSynth::MidiSynth(std::string soundFont, UserMessage tell)
    : soundFont_(std::move(soundFont)), tell_(std::move(tell)) {}

MidiSynth::~MidiSynth() {
  // The loader thread writes synth_ and settings_, so it is joined before they are deleted.
  if (loader_.joinable()) loader_.join();
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

// ---- loading --------------------------------------------------------------------

void MidiSynth::load() {
  std::string path = soundFont_.empty() ? defaultSoundFont() : soundFont_;
  settings_ = new_fluid_settings();
  fluid_settings_setnum(settings_, "synth.sample-rate", kMixerRate);
  fluid_settings_setnum(settings_, "synth.gain", 1.0);
  fluid_settings_setint(settings_, "synth.cpu-cores", 1);
  fluid_settings_setint(settings_, "synth.threadsafe-api", 0);  // one thread at a time uses it
  synth_ = new_fluid_synth(settings_);
  std::error_code ec;
  // The SoundFont is loaded only from a regular file; otherwise fontId_ keeps its initial -1,
  // FluidSynth's FLUID_FAILED.
  if (synth_ && std::filesystem::is_regular_file(path, ec)) fontId_ = fluid_synth_sfload(synth_, path.c_str(), 1);
  if (!synth_ || fontId_ == FLUID_FAILED) {
    if (tell_)
      tell_("no General MIDI SoundFont could be loaded" + (path.empty() ? "" : " from " + path) +
            "; MIDI music stays silent (install fluid-soundfont-gm or name one with --sound-font)");
    if (synth_) delete_fluid_synth(synth_);
    // On failure, synth_ becomes null but the synthesizer still becomes ready, so render drains
    // messages and writes zeros. settings_ is kept until the destructor.
    synth_ = nullptr;
  } else {
    fluid_synth_set_channel_type(synth_, kDrumChannel, CHANNEL_TYPE_DRUM);
    selectDrumKit(0);
  }
  // The release store pairs with the acquire in ready(), so the rendering thread sees synth_ and
  // fontId_ as load() left them.
  ready_.store(true, std::memory_order_release);
}

void MidiSynth::selectDrumKit(int program) {
  fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth_, fontId_);
  // Program 0 in the drum bank is used when the SoundFont has no preset for the requested kit.
  if (!font || !fluid_sfont_get_preset(font, kDrumBank, program)) program = 0;
  fluid_synth_program_select(synth_, kDrumChannel, fontId_, kDrumBank, program);
}

// ---- messages -------------------------------------------------------------------

void MidiSynth::play(const MidiMessage& m) {
  // The low nibble is the channel and the high nibble the message type: status 92h is a note-on on
  // index 2, the drum channel.
  int ch = m.status & 0x0F;
  switch (m.status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth_, ch, m.data1);
      break;
    case 0x90:
      fluid_synth_noteon(synth_, ch, m.data1, m.data2);  // velocity 0 is a note-off
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth_, ch, m.data1, m.data2);
      break;
    case 0xB0:
      // The drum channel keeps the drum bank whatever bank is selected.
      if (ch == kDrumChannel && (m.data1 == 0 || m.data1 == 32)) break;
      fluid_synth_cc(synth_, ch, m.data1, m.data2);
      break;
    case 0xC0:
      if (ch == kDrumChannel)
        selectDrumKit(m.data1);
      else
        fluid_synth_program_change(synth_, ch, m.data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth_, ch, m.data1);
      break;
    case 0xE0:
      // Two 7-bit data bytes form the 14-bit bend value: data1 00h with data2 40h gives 8192.
      fluid_synth_pitch_bend(synth_, ch, m.data1 | m.data2 << 7);
      break;
    default:
      if (m.status == 0xFF) {  // system reset: all back to power-on, drums included
        fluid_synth_system_reset(synth_);
        fluid_synth_set_channel_type(synth_, kDrumChannel, CHANNEL_TYPE_DRUM);
        selectDrumKit(0);
      }
      break;
  }
}

// ---- rendering ------------------------------------------------------------------

void MidiSynth::synthesize(float* out, std::size_t frames) {
  if (!synth_) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  // The buffers only ever grow, so blocks of repeated sizes do not reallocate.
  left_.resize(std::max(left_.size(), frames));
  right_.resize(std::max(right_.size(), frames));
  fluid_synth_write_float(synth_, static_cast<int>(frames), left_.data(), 0, 1, right_.data(), 0, 1);
  // The device sits in the middle: its own stereo is folded to mono.
  for (std::size_t i = 0; i < frames; ++i) out[i] = 0.5f * (left_[i] + right_[i]);
}

bool MidiSynth::render(std::uint64_t firstFrame, float* out, std::size_t frames) {
  std::uint64_t end = firstFrame + frames;
  if (port_) {
    // Messages are sent by block, with no timing inside it: everything due before the block's end
    // goes out now.
    while (!events_.empty() && frameOfClocks(events_.front().time) < end) {
      port_->send(events_.front().message);
      events_.pop_front();
    }
    std::fill(out, out + frames, 0.0f);
    return false;
  }
  // Loading starts only once a message is queued, so a program that never plays MIDI never loads a
  // SoundFont.
  if (!events_.empty() && !loadStarted_) {
    loadStarted_ = true;
    if (background_)
      loader_ = std::thread([this] { load(); });
    else
      load();
  }
  if (!ready()) {  // messages wait for the synthesizer
    std::fill(out, out + frames, 0.0f);
    return false;
  }
  std::size_t done = 0;
  while (done < frames) {
    std::uint64_t now = firstFrame + done;
    // Messages are played only when the synthesizer exists; with synth_ null they are still
    // removed, and the output is zeros.
    while (!events_.empty() && frameOfClocks(events_.front().time) <= now) {
      const Timed& e = events_.front();
      // For example, a note-on due at frame 1000 and reached at frame 1001 + kStaleFrames is
      // dropped, while note-offs and controllers are still applied.
      bool stale = isNoteOn(e.message) && now - frameOfClocks(e.time) > kStaleFrames;
      if (synth_ && !stale) play(e.message);
      events_.pop_front();
    }
    std::size_t chunk = frames - done;
    // The loop above removed every message due by now, so the next one lies ahead and the chunk is
    // never zero.
    if (!events_.empty()) chunk = std::min<std::uint64_t>(chunk, frameOfClocks(events_.front().time) - now);
    synthesize(out + done, chunk);
    done += chunk;
  }
  return true;
}

}  // namespace pc
