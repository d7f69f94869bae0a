#include "host/web/web_host.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "pc/display.h"
#include "pc/machine.h"
#include "pc/sound_sources.h"

// The page's side (stackle-page.js): the canvas, Web Audio, Web MIDI.
// Rows top to bottom (not included) of the picture have changed; the page
// reads them where they are.
EM_JS(void, page_draw_picture, (const std::uint8_t* rgba, int width, int height, double aspect, int top, int bottom), {
  Module.stacklePage.drawPicture(HEAPU8.buffer, rgba, width, height, aspect, top, bottom);
});
// -1: no audio in this page; 0: not running yet (no gesture); 1: running.
EM_JS(int, page_audio_state, (), { return Module.stacklePage.audioState(); });
EM_JS(double, page_audio_played, (), { return Module.stacklePage.audioPlayed(); });
// Render quanta the page's audio output has played short since it started.
EM_JS(double, page_audio_gaps, (), { return Module.stacklePage.audioGaps(); });
EM_JS(void, page_audio_push, (const std::int16_t* stereo, int frames), {
  Module.stacklePage.audioPush(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
});
// The program's waits: resumes after `ms` milliseconds (0: as soon as the
// page has done what is due, such as drawing).
EM_ASYNC_JS(void, page_sleep, (double ms), { await Module.stacklePage.sleep(ms); });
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
// an audio clock behind the page's: frames are dropped). Each stall that
// empties it after the start makes the queue deeper, up to the largest,
// so that a busy machine hears fewer gaps for a little more delay.
constexpr std::uint64_t kAudioLatencyFrames = pc::kMixerRate / 50;  // 20 ms
constexpr std::uint64_t kQueueLow = pc::kMixerRate * 30 / 1000;
constexpr std::uint64_t kQueueTarget = pc::kMixerRate * 80 / 1000;
constexpr std::uint64_t kQueueStep = pc::kMixerRate * 20 / 1000;
constexpr std::uint64_t kQueueLargest = pc::kMixerRate * 180 / 1000;
constexpr std::uint64_t kQueueHigh = pc::kMixerRate * 250 / 1000;
constexpr std::size_t kAudioChunk = 2048;
// Sound goes to the page in pieces of at least this much (each is a
// message to the audio thread), unless its queue runs low.
constexpr std::uint64_t kLeastPiece = pc::kMixerRate / 50;  // 20 ms

// The browser's standard controller layout, button by button, in the
// controls' numbering (none: the analogue triggers, which bind nothing).
constexpr PadInput kNoInput = -1;
constexpr std::array<PadInput, 17> kStandardButtons = {
    kPadA, kPadB, kPadX, kPadY,                         // the four on the right
    kPadLeftShoulder, kPadRightShoulder, kNoInput, kNoInput,  // shoulders, then triggers
    kPadBack, kPadStart, kPadLeftStickButton, kPadRightStickButton,
    kPadUp, kPadDown, kPadLeft, kPadRight, kPadGuide,
};
// How often the controllers are read.
constexpr auto kPadPollEvery = std::chrono::milliseconds(4);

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

// Sends MIDI to the Web MIDI output the player chose. The message is
// stamped to sound when the audio rendered with it does. When the player
// turns the device off, its notes are silenced.
class PageMidiPort : public pc::MidiPort {
 public:
  explicit PageMidiPort(const double& delayMs) : delayMs_(delayMs) {}
  ~PageMidiPort() override {
    for (int channel = 0; channel < 16; ++channel) {
      page_midi_send(0xB0 | channel, 120, 0, 3, 0);  // all sound off
      page_midi_send(0xB0 | channel, 121, 0, 3, 0);  // all controllers back
    }
  }
  PageMidiPort(const PageMidiPort&) = delete;
  PageMidiPort& operator=(const PageMidiPort&) = delete;
  void send(const pc::MidiMessage& m) override { page_midi_send(m.status, m.data1, m.data2, m.size(), delayMs_); }

 private:
  const double& delayMs_;
};

}  // namespace

WebHost::WebHost(bool userKeys)
    : userKeys_(userKeys),
      pacer_(Clock::now()),
      lastYield_(Clock::now()),
      pads_(defaultControls()),
      queueTarget_(kQueueTarget) {}

WebHost::~WebHost() {
  if (frameRequest_) emscripten_cancel_animation_frame(frameRequest_);
}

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

bool WebHost::pollGamepads(pc::Machine& machine) {
  if (!userKeys_) return false;
  auto now = Clock::now();
  if (now - lastPadPoll_ < kPadPollEvery) return false;
  lastPadPoll_ = now;
  if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return false;
  int count = emscripten_get_num_gamepads();
  bool keys = false;
  // Controllers gone: their keys are let go.
  for (auto it = padStates_.begin(); it != padStates_.end();) {
    EmscriptenGamepadEvent g;
    if (it->first < count && emscripten_get_gamepad_status(it->first, &g) == EMSCRIPTEN_RESULT_SUCCESS && g.connected) {
      ++it;
      continue;
    }
    keys = pads_.disconnect(it->first, machine) || keys;
    it = padStates_.erase(it);
  }
  for (int index = 0; index < count; ++index) {
    EmscriptenGamepadEvent g;
    if (emscripten_get_gamepad_status(index, &g) != EMSCRIPTEN_RESULT_SUCCESS || !g.connected) continue;
    if (!pads_.connected(index)) {
      pads_.connect(index, g.id);
      padStates_[index] = {};
    }
    PadState& was = padStates_[index];
    int buttons = std::min<int>(g.numButtons, static_cast<int>(kStandardButtons.size()));
    for (int b = 0; b < buttons; ++b) {
      bool down = g.digitalButton[b] != 0;
      auto i = static_cast<std::size_t>(b);
      if (down == was.buttons[i] || kStandardButtons[i] == kNoInput) continue;
      was.buttons[i] = down;
      keys = pads_.button(index, kStandardButtons[i], down, machine) || keys;
    }
    for (int axis = 0; axis < std::min(g.numAxes, 2); ++axis) {
      double a = std::clamp(g.axis[axis], -1.0, 1.0);
      int value = static_cast<int>(std::lround(a * 32767));
      auto i = static_cast<std::size_t>(axis);
      if (value == was.stick[i]) continue;
      was.stick[i] = value;
      keys = pads_.stick(index, axis, value, machine) || keys;
    }
  }
  return keys;
}

bool WebHost::deliverInput(pc::Machine& machine) {
  bool any = pollGamepads(machine);
  any = any || !keys_.empty() || !requests_.empty();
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
  // The program's timer handler never yields to the page: the page's build
  // leaves the machine's port writes, which call it, out of Asyncify.
  if (machine.inInterruptHandler()) return true;
  auto due = std::chrono::microseconds(pc::clocksToUs(next));
  for (;;) {
    if (quit_ || stopRequested()) throw pc::HostQuit{};
    // Keys (and the page's requests) end the wait before time moves on.
    if (deliverInput(machine)) return false;
    auto now = Clock::now();
    pumpAudio(machine);
    Pacer::Duration wait = pacer_.waitBefore(due, now);
    // A picture taken for the canvas: the page gets a turn before the
    // program goes on, so that it can draw the picture before the next
    // retrace brings another.
    bool pictureTurn = pictureWaiting_ && !yieldedForPicture_;
    // Less than a millisecond to wait passes at once (the page's clock
    // moves in steps of about a tenth of one).
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Pacer::Duration>(wait, kLongestSleep));
    if (ms.count() == 0 && now - lastYield_ < kYieldEvery && !pictureTurn) return true;
    page_sleep(static_cast<double>(ms.count()));
    lastYield_ = Clock::now();
    yieldedForPicture_ = pictureWaiting_;
  }
}

// ---- picture ------------------------------------------------------------------

void WebHost::verticalRetrace(pc::Machine& machine) {
  // The page draws at its own rate (or not at all while hidden): a picture
  // is taken only once the canvas has the one before, so the one drawn is
  // at most a retrace old.
  pc::Display* display = machine.display();
  ++counts_.retraces;
  if (display && display->generation() != retraceGeneration_) {
    retraceGeneration_ = display->generation();
    ++counts_.produced;
  }
  if (!display || pictureWaiting_ || display->generation() == shownGeneration_) return;
  shownGeneration_ = display->generation();
  display->scanOut(frame_);
  // The canvas holds the picture taken before: only the rows between the
  // first and the last that changed go to it again.
  int top = 0, bottom = frame_.height;
  if (frame_.width == shown_.width && frame_.height == shown_.height &&
      frame_.displayAspect == shown_.displayAspect) {
    auto rowDiffers = [&](int y) {
      auto w = static_cast<std::size_t>(frame_.width), at = static_cast<std::size_t>(y) * w;
      return !std::equal(frame_.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                         frame_.pixels.begin() + static_cast<std::ptrdiff_t>(at + w),
                         shown_.pixels.begin() + static_cast<std::ptrdiff_t>(at));
    };
    while (top < bottom && !rowDiffers(top)) ++top;
    if (top == bottom) return;
    while (!rowDiffers(bottom - 1)) --bottom;
  }
  std::swap(shown_, frame_);
  dirtyTop_ = top;
  dirtyBottom_ = bottom;
  pictureWaiting_ = true;
  yieldedForPicture_ = false;
  ++counts_.pictures;
  // An animation frame only when there is a picture to draw: a page with
  // nothing new asks for no frames, which costs the browser nothing.
  if (!frameRequest_) frameRequest_ = emscripten_request_animation_frame(&WebHost::onAnimationFrame, this);
}

EM_BOOL WebHost::onAnimationFrame(double, void* host) {
  auto* self = static_cast<WebHost*>(host);
  self->frameRequest_ = 0;
  self->animationFrame();
  return EM_FALSE;
}

void WebHost::animationFrame() {
  if (!pictureWaiting_ || shown_.width <= 0 || shown_.height <= 0) return;
  pictureWaiting_ = false;
  // 0x00RRGGBB to the canvas's bytes R, G, B, A (wasm is little-endian),
  // the changed rows only.
  rgba_.resize(shown_.pixels.size());
  auto from = static_cast<std::size_t>(dirtyTop_) * static_cast<std::size_t>(shown_.width);
  auto to = static_cast<std::size_t>(dirtyBottom_) * static_cast<std::size_t>(shown_.width);
  for (std::size_t i = from; i < to; ++i) {
    std::uint32_t p = shown_.pixels[i];
    rgba_[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
  }
  double aspect = shown_.displayAspect > 0 ? shown_.displayAspect : 4.0 / 3.0;
  page_draw_picture(reinterpret_cast<const std::uint8_t*>(rgba_.data()), shown_.width, shown_.height, aspect,
                    dirtyTop_, dirtyBottom_);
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
  if (midiToDevice_) mixer_->setMidiPort(std::make_unique<PageMidiPort>(midiDelayMs_));
}

void WebHost::midiToDevice(bool device) {
  if (device == midiToDevice_) return;
  midiToDevice_ = device;
  // Between two renders: the messages from then on go to the device, or to
  // the machine's synthesizer (FluidSynth in the page).
  request([this, device](pc::Machine&) {
    if (!mixer_ || !audio_) return;
    if (device)
      mixer_->setMidiPort(std::make_unique<PageMidiPort>(midiDelayMs_));
    else
      mixer_->setMidiPort(nullptr);
  });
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
  // The output ran short (the page learns of it late, so the queue may not
  // look low): a deeper queue from now on.
  auto gaps = static_cast<std::uint64_t>(page_audio_gaps());
  bool ranShort = gaps > audioGaps_;
  audioGaps_ = gaps;
  bool low = queued < kQueueLow;
  if ((low || ranShort) && counts_.audioFrames > 0) queueTarget_ = std::min(queueTarget_ + kQueueStep, kQueueLargest);
  if (low || (ranShort && queued < queueTarget_)) {
    // Just started, or after a stall: silence refills the queue.
    std::uint64_t silence = queueTarget_ - queued;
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
