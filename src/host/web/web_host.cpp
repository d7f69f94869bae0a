#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <optional>

#include "pc/display.h"
#include "pc/machine.h"
#include "pc/sound_sources.h"

// The page's side (stackle-page.js): the canvas, Web Audio, Web MIDI.
EM_JS(void, page_draw_picture, (const std::uint8_t* rgba, int width, int height, double aspect), {
  Module.stacklePage.drawPicture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, aspect);
});
// -1: no audio in this page; 0: not running yet (no gesture); 1: running.
EM_JS(int, page_audio_state, (), { return Module.stacklePage.audioState(); });
EM_JS(double, page_audio_played, (), { return Module.stacklePage.audioPlayed(); });
EM_JS(void, page_audio_push, (const std::int16_t* stereo, int frames), {
  Module.stacklePage.audioPush(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
});
EM_JS(void, page_midi_send, (int status, int data1, int data2, int size, double delayMs), {
  Module.stacklePage.midiSend(status, data1, data2, size, delayMs);
});

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The page gets a chance to draw, take keys and play sound at least this
// often, even while the program catches up without waiting.
constexpr auto kYieldEvery = std::chrono::milliseconds(20);
// The longest sleep at a time, so that keys and sound stay responsive.
constexpr auto kLongestSleep = std::chrono::milliseconds(8);

// The sound is rendered this far behind virtual time, so that the
// program's events are queued before their frames; the page's audio queue
// is kept between the two marks (a stall empties it: silence refills it;
// an audio clock behind the page's: frames are dropped).
constexpr std::uint64_t kAudioLatencyFrames = pc::kMixerRate / 50;  // 20 ms
constexpr std::uint64_t kQueueLow = pc::kMixerRate * 30 / 1000;
constexpr std::uint64_t kQueueTarget = pc::kMixerRate * 80 / 1000;
constexpr std::uint64_t kQueueHigh = pc::kMixerRate * 250 / 1000;
constexpr std::size_t kAudioChunk = 2048;
// Sound goes to the page in pieces of at least this much (each is a
// message to the audio thread), unless its queue runs low.
constexpr std::uint64_t kLeastPiece = pc::kMixerRate / 100;  // 10 ms

std::optional<pc::Key> keypadKey(const std::string& code) {
  using K = pc::Key;
  static const std::map<std::string, pc::Key> keypad = {
      {"Numpad0", K::named(K::KP0)},    {"Numpad1", K::named(K::KP1)},      {"Numpad2", K::named(K::KP2)},
      {"Numpad3", K::named(K::KP3)},    {"Numpad4", K::named(K::KP4)},      {"Numpad5", K::named(K::KP5)},
      {"Numpad6", K::named(K::KP6)},    {"Numpad7", K::named(K::KP7)},      {"Numpad8", K::named(K::KP8)},
      {"Numpad9", K::named(K::KP9)},    {"NumpadAdd", K::named(K::KPPlus)}, {"NumpadEnter", K::named(K::Enter)},
      {"NumpadSubtract", K::character('-')}, {"NumpadMultiply", K::character('*')},
      {"NumpadDivide", K::character('/')},   {"NumpadDecimal", K::character('.')},
  };
  auto it = keypad.find(code);
  if (it == keypad.end()) return std::nullopt;
  return it->second;
}

std::optional<pc::Key> namedKey(const std::string& key) {
  using K = pc::Key;
  static const std::map<std::string, pc::Key> named = {
      {"Enter", K::named(K::Enter)}, {"Escape", K::named(K::Esc)},      {"Backspace", K::named(K::Backspace)},
      {"Tab", K::named(K::Tab)},     {"ArrowUp", K::named(K::Up)},      {"ArrowDown", K::named(K::Down)},
      {"ArrowLeft", K::named(K::Left)}, {"ArrowRight", K::named(K::Right)}, {"F1", K::named(K::F1)},
      {"F2", K::named(K::F2)},       {"F3", K::named(K::F3)},           {"F4", K::named(K::F4)},
      {"F5", K::named(K::F5)},       {"F6", K::named(K::F6)},           {"F7", K::named(K::F7)},
      {"F8", K::named(K::F8)},       {"F9", K::named(K::F9)},           {"F10", K::named(K::F10)},
  };
  auto it = named.find(key);
  if (it == named.end()) return std::nullopt;
  return it->second;
}

// Sends MIDI to the page, which passes it to a Web MIDI output when the
// player chose one and drops it otherwise. The message is stamped to sound
// when the audio rendered with it does.
class PageMidiPort : public pc::MidiPort {
 public:
  explicit PageMidiPort(const double& delayMs) : delayMs_(delayMs) {}
  void send(const pc::MidiMessage& m) override { page_midi_send(m.status, m.data1, m.data2, m.size(), delayMs_); }

 private:
  const double& delayMs_;
};

}  // namespace

WebHost::WebHost(bool userKeys) : userKeys_(userKeys), pacer_(Clock::now()), lastYield_(Clock::now()) {}

WebHost::~WebHost() = default;

// ---- keys and requests --------------------------------------------------------

bool WebHost::keyDown(const std::string& code, const std::string& key, bool ctrlOrAlt, bool repeat) {
  std::optional<pc::Key> k = keypadKey(code);
  if (!k) k = namedKey(key);
  // A printable character as the layout types it.
  if (!k && !ctrlOrAlt && key.size() == 1 && key[0] >= 0x20 && key[0] < 0x7F)
    k = pc::Key::character(static_cast<std::uint8_t>(key[0]));
  if (!k) return false;
  // The machine's keyboard repeats by itself, at its own rate.
  if (repeat || !userKeys_) return true;
  if (held_.count(code)) return true;
  held_[code] = *k;
  keys_.push_back({true, *k});
  return true;
}

bool WebHost::keyUp(const std::string& code) {
  auto it = held_.find(code);
  if (it == held_.end()) return false;
  keys_.push_back({false, it->second});
  held_.erase(it);
  return true;
}

void WebHost::request(std::function<void(pc::Machine&)> action) { requests_.push_back(std::move(action)); }

bool WebHost::deliverInput(pc::Machine& machine) {
  bool any = !keys_.empty() || !requests_.empty();
  while (!keys_.empty()) {
    KeyEvent e = keys_.front();
    keys_.pop_front();
    if (e.down)
      machine.press(e.key);
    else
      machine.release(e.key);
  }
  auto requests = std::move(requests_);
  requests_.clear();
  for (auto& r : requests) r(machine);
  return any;
}

// ---- time ---------------------------------------------------------------------

bool WebHost::beforeAdvance(pc::Machine& machine, pc::Clocks next) {
  auto due = std::chrono::microseconds(pc::clocksToUs(next));
  for (;;) {
    if (quit_ || stopRequested()) throw pc::HostQuit{};
    // Keys (and the page's requests) end the wait before time moves on.
    if (deliverInput(machine)) return false;
    auto now = Clock::now();
    pumpAudio(machine);
    Pacer::Duration wait = pacer_.waitBefore(due, now);
    if (wait == Pacer::Duration::zero()) {
      if (now - lastYield_ < kYieldEvery) return true;
      wait = Pacer::Duration::zero();
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Pacer::Duration>(wait, kLongestSleep));
    emscripten_sleep(static_cast<unsigned>(ms.count()));
    lastYield_ = Clock::now();
  }
}

// ---- picture ------------------------------------------------------------------

void WebHost::verticalRetrace(pc::Machine& machine) {
  // The page draws at its own rate (or not at all while hidden): a picture
  // is taken only once the canvas has the one before, so the one drawn is
  // at most a retrace old.
  pc::Display* display = machine.display();
  if (!display || pictureWaiting_ || display->generation() == shownGeneration_) return;
  shownGeneration_ = display->generation();
  display->scanOut(frame_);
  if (frame_.width == shown_.width && frame_.height == shown_.height && frame_.pixels == shown_.pixels) return;
  std::swap(shown_, frame_);
  pictureWaiting_ = true;
  ++counts_.pictures;
}

void WebHost::animationFrame() {
  if (!pictureWaiting_ || shown_.width <= 0 || shown_.height <= 0) return;
  pictureWaiting_ = false;
  // 0x00RRGGBB to the canvas's bytes R, G, B, A (wasm is little-endian).
  rgba_.resize(shown_.pixels.size());
  std::uint32_t* out = rgba_.data();
  for (std::uint32_t p : shown_.pixels) *out++ = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
  double aspect = shown_.displayAspect > 0 ? shown_.displayAspect : 4.0 / 3.0;
  page_draw_picture(reinterpret_cast<const std::uint8_t*>(rgba_.data()), shown_.width, shown_.height, aspect);
  ++counts_.presented;
}

// ---- sound --------------------------------------------------------------------

void WebHost::begin(pc::Machine& machine) {
  mixer_ = &machine.mixer();
  audio_ = page_audio_state() >= 0;
  if (!audio_) {
    mixer_->discardSound();
    return;
  }
  // No synthesizer in the page: MIDI goes to the player's MIDI output.
  mixer_->setMidiPort(std::make_unique<PageMidiPort>(midiDelayMs_));
}

void WebHost::pumpAudio(pc::Machine& machine) {
  if (!audio_) return;
  std::uint64_t now = pc::frameOfClocks(machine.now());
  std::uint64_t end = now > kAudioLatencyFrames ? now - kAudioLatencyFrames : 0;
  std::uint64_t position = mixer_->position();
  if (end <= position) return;
  std::uint64_t frames = end - position;
  int state = page_audio_state();
  auto played = static_cast<std::uint64_t>(page_audio_played());
  std::uint64_t queued = sent_ > played ? sent_ - played : 0;
  if (state > 0 && frames < kLeastPiece && queued >= kQueueLow) return;
  if (state <= 0 || queued > kQueueHigh) {
    // Nobody listens yet, or the page's audio clock has fallen behind:
    // the sound keeps up with virtual time unheard.
    mixer_->skip(static_cast<std::size_t>(frames));
    return;
  }
  if (queued < kQueueLow) {
    // Just started, or after a stall: silence refills the queue.
    std::uint64_t silence = kQueueTarget - queued;
    audioBuffer_.assign(2 * silence, 0);
    page_audio_push(audioBuffer_.data(), static_cast<int>(silence));
    sent_ += silence;
    queued += silence;
    counts_.silenceFrames += silence;
  }
  while (frames > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kAudioChunk));
    midiDelayMs_ = static_cast<double>(queued) * 1000.0 / pc::kMixerRate;
    audioBuffer_.resize(2 * n);
    mixer_->render(audioBuffer_.data(), n);
    page_audio_push(audioBuffer_.data(), static_cast<int>(n));
    sent_ += n;
    queued += n;
    frames -= n;
    counts_.audioFrames += n;
  }
}

void WebHost::finish(pc::Machine&) {}

}  // namespace host
