#include "host/realtime.h"

#include <SDL.h>

#include "host/captures.h"
#include "pc/display.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "host/alsa_midi.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Virtual time may run this far ahead of the wall clock, so that short
// machine delays are not each a sleep.
constexpr auto kLead = std::chrono::milliseconds(3);

// The sound plays this far behind virtual time, so that the program's
// events are queued before their frames are rendered; the device's buffer
// (kAudioFrames) comes on top.
constexpr auto kAudioLatency = std::chrono::milliseconds(30);
constexpr int kAudioFrames = 512;
// When the stream has drifted this far from where it should be (a stalled
// device, clocks that disagree), it jumps back into place.
constexpr std::int64_t kAudioResyncFrames = pc::kMixerRate / 25;
// The most it catches up in one callback.
constexpr std::int64_t kAudioMaxSkipFrames = pc::kMixerRate / 2;

std::optional<pc::Key> namedKey(const SDL_Keysym& k) {
  using K = pc::Key;
  switch (k.scancode) {
    case SDL_SCANCODE_KP_0: return K::named(K::KP0);
    case SDL_SCANCODE_KP_1: return K::named(K::KP1);
    case SDL_SCANCODE_KP_2: return K::named(K::KP2);
    case SDL_SCANCODE_KP_3: return K::named(K::KP3);
    case SDL_SCANCODE_KP_4: return K::named(K::KP4);
    case SDL_SCANCODE_KP_5: return K::named(K::KP5);
    case SDL_SCANCODE_KP_6: return K::named(K::KP6);
    case SDL_SCANCODE_KP_7: return K::named(K::KP7);
    case SDL_SCANCODE_KP_8: return K::named(K::KP8);
    case SDL_SCANCODE_KP_9: return K::named(K::KP9);
    case SDL_SCANCODE_KP_PLUS: return K::named(K::KPPlus);
    case SDL_SCANCODE_KP_ENTER: return K::named(K::Enter);
    case SDL_SCANCODE_KP_MINUS: return K::character('-');
    case SDL_SCANCODE_KP_MULTIPLY: return K::character('*');
    case SDL_SCANCODE_KP_DIVIDE: return K::character('/');
    case SDL_SCANCODE_KP_PERIOD: return K::character('.');
    default: break;
  }
  switch (k.sym) {
    case SDLK_RETURN: return K::named(K::Enter);
    case SDLK_ESCAPE: return K::named(K::Esc);
    case SDLK_BACKSPACE: return K::named(K::Backspace);
    case SDLK_TAB: return K::named(K::Tab);
    case SDLK_UP: return K::named(K::Up);
    case SDLK_DOWN: return K::named(K::Down);
    case SDLK_LEFT: return K::named(K::Left);
    case SDLK_RIGHT: return K::named(K::Right);
    case SDLK_F1: return K::named(K::F1);
    case SDLK_F2: return K::named(K::F2);
    case SDLK_F3: return K::named(K::F3);
    case SDLK_F4: return K::named(K::F4);
    case SDLK_F5: return K::named(K::F5);
    case SDLK_F6: return K::named(K::F6);
    case SDLK_F7: return K::named(K::F7);
    case SDLK_F8: return K::named(K::F8);
    case SDLK_F9: return K::named(K::F9);
    case SDLK_F10: return K::named(K::F10);
    default: return std::nullopt;
  }
}

// A character typed through the layout, in code page 437 where it has one.
std::optional<std::uint8_t> typedCharacter(const char* utf8) {
  auto c = static_cast<unsigned char>(utf8[0]);
  if (c >= 0x20 && c < 0x7F && utf8[1] == '\0') return c;
  return std::nullopt;
}

}  // namespace

RealtimeHost::RealtimeHost(const Options& options, bool userKeys) : options_(options), userKeys_(userKeys) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError() +
                             " (use --headless to run without one)");
  int scale = options.scale > 0 ? options.scale : 0;
  int w = 1024, h = 768;
  if (scale > 0) {
    w = 640 * scale;
    h = 480 * scale;
  } else {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      int fit = std::max(1, std::min((mode.w * 3 / 4) / 640, (mode.h * 3 / 4) / 480));
      w = 640 * fit;
      h = 480 * fit;
      if (fit == 1 && mode.h * 3 / 4 >= 768) {
        w = 1024;
        h = 768;
      }
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = SDL_CreateWindow("Stackle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_StartTextInput();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  start_ = Clock::now();
}

RealtimeHost::~RealtimeHost() {
  closeAudio();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool RealtimeHost::pumpEvents(pc::Machine& machine) {
  bool keys = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_KEYDOWN: {
        if (e.key.repeat) break;  // the machine's keyboard repeats by itself
        if (!userKeys_ && e.key.keysym.sym != SDLK_F11 && e.key.keysym.sym != SDLK_F12) break;
        if (e.key.keysym.sym == SDLK_F12) {
          saveScreenshot(machine);
          break;
        }
        if (e.key.keysym.sym == SDLK_F11) {
          bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          break;
        }
        if (auto k = namedKey(e.key.keysym)) {
          pendingTextScancode_.reset();
          heldByScancode_[e.key.keysym.scancode] = *k;
          if (keySink_) {
            keySink_(true, *k);
            break;
          }
          machine.press(*k);
          keys = true;
        } else if (!(e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT))) {
          pendingTextScancode_ = e.key.keysym.scancode;
        }
        break;
      }
      case SDL_TEXTINPUT: {
        // Only the character of a key just pressed: the host's own key
        // repeat also types characters, and the machine's keyboard repeats
        // by itself at its own rate.
        if (!userKeys_ || !pendingTextScancode_) break;
        auto c = typedCharacter(e.text.text);
        if (!c) break;
        pc::Key k = pc::Key::character(*c);
        heldByScancode_[*pendingTextScancode_] = k;
        pendingTextScancode_.reset();
        if (keySink_) {
          keySink_(true, k);
          break;
        }
        machine.press(k);
        keys = true;
        break;
      }
      case SDL_KEYUP: {
        auto it = heldByScancode_.find(e.key.keysym.scancode);
        if (it != heldByScancode_.end()) {
          if (keySink_)
            keySink_(false, it->second);
          else
            machine.release(it->second);
          heldByScancode_.erase(it);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          exposed_ = true;
          present(machine);
        }
        break;
      default:
        break;
    }
  }
  return keys;
}

bool RealtimeHost::beforeAdvance(pc::Machine& machine, pc::Clocks next) {
  auto due = start_ + std::chrono::microseconds(pc::clocksToUs(next));
  for (;;) {
    // The window's events are looked at every few milliseconds, not at
    // every one of the machine's events.
    auto now = Clock::now();
    bool keys = false;
    if (now - lastPump_ >= std::chrono::milliseconds(4)) {
      lastPump_ = now;
      keys = pumpEvents(machine);
    }
    if (quit_ || stopRequested()) throw pc::HostQuit{};
    if (keys) return false;
    if (now + kLead >= due) return true;
    // Sleep in short slices so that keys and the window stay responsive.
    auto wait = std::min<Clock::duration>(due - now - kLead, std::chrono::milliseconds(8));
    std::this_thread::sleep_for(wait);
  }
}

void RealtimeHost::verticalRetrace(pc::Machine& machine) { present(machine); }

void RealtimeHost::present(pc::Machine& machine) {
  pc::Display* display = machine.display();
  if (!display) return;
  if (display->generation() == shownGeneration_ && !exposed_) return;
  shownGeneration_ = display->generation();
  display->scanOut(frame_);
  bool changed = frame_.width != shown_.width || frame_.height != shown_.height || frame_.pixels != shown_.pixels;
  if (!changed && !exposed_) return;
  exposed_ = false;
  if (!texture_ || textureWidth_ != frame_.width || textureHeight_ != frame_.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_.width,
                                 frame_.height);
    textureWidth_ = frame_.width;
    textureHeight_ = frame_.height;
  }
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(), frame_.width * 4);
  // The picture fills a 4:3 area of the window, as on a monitor, whatever
  // its pixel count.
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  double aspect = frame_.displayAspect > 0 ? frame_.displayAspect : 4.0 / 3.0;
  SDL_Rect dest{0, 0, w, h};
  if (w > h * aspect) {
    dest.w = static_cast<int>(h * aspect);
    dest.x = (w - dest.w) / 2;
  } else {
    dest.h = static_cast<int>(w / aspect);
    dest.y = (h - dest.h) / 2;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  std::swap(shown_, frame_);
}

// ---- sound -------------------------------------------------------------------

void RealtimeHost::setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

void RealtimeHost::begin(pc::Machine& machine) {
  // Virtual time 0 is now: a network game may have waited for its guest.
  start_ = Clock::now();
  mixer_ = &machine.mixer();
  mixer_->setLoadInBackground(true);
  if (!options_.midiPort.empty()) {
    std::string error;
    if (auto port = openAlsaMidiPort(options_.midiPort, error))
      mixer_->setMidiPort(std::move(port));
    else
      std::cerr << "stackle: cannot use MIDI port " << options_.midiPort << " (" << error
                << "); playing MIDI on the synthesizer\n";
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::cerr << "stackle: no sound: " << SDL_GetError() << "\n";
    mixer_->discardSound();
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = pc::kMixerRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kAudioFrames;
  want.callback = audioCallback;
  want.userdata = this;
  audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if it must
  if (audioDevice_ == 0) {
    std::cerr << "stackle: no sound: " << SDL_GetError() << "\n";
    mixer_->discardSound();
    return;
  }
  SDL_PauseAudioDevice(audioDevice_, 0);
}

void RealtimeHost::audioCallback(void* self, std::uint8_t* stream, int bytes) {
  static_cast<RealtimeHost*>(self)->fillAudio(reinterpret_cast<std::int16_t*>(stream),
                                              static_cast<std::size_t>(bytes) / (2 * sizeof(std::int16_t)));
}

void RealtimeHost::fillAudio(std::int16_t* stereo, std::size_t frames) {
  // The frame that should start this buffer: virtual time (the wall clock
  // since start) less the latency.
  auto behind = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_ - kAudioLatency);
  std::int64_t target = behind.count() * pc::kMixerRate / 1000000;
  auto position = static_cast<std::int64_t>(mixer_->position());
  if (target - position > kAudioResyncFrames) {
    mixer_->skip(static_cast<std::size_t>(std::min(target - position, kAudioMaxSkipFrames)));
  } else if (position - target > kAudioResyncFrames || (!audioStarted_ && position > target)) {
    // Ahead of time (or starting before virtual time 0 is due): wait in
    // silence.
    auto wait = static_cast<std::size_t>(std::min<std::int64_t>(position - target, static_cast<std::int64_t>(frames)));
    std::memset(stereo, 0, wait * 2 * sizeof(std::int16_t));
    stereo += 2 * wait;
    frames -= wait;
  }
  audioStarted_ = true;
  mixer_->render(stereo, frames);
}

void RealtimeHost::closeAudio() {
  if (audioDevice_ != 0) SDL_CloseAudioDevice(audioDevice_);
  audioDevice_ = 0;
}

void RealtimeHost::saveScreenshot(pc::Machine& machine) {
  pc::Display* display = machine.display();
  if (!display) return;
  std::time_t now = std::time(nullptr);
  char name[64];
  std::strftime(name, sizeof name, "stackle-%Y%m%d-%H%M%S.png", std::localtime(&now));
  std::string path = (machine.files().path() / name).string();
  if (writeShot(*display, path))
    std::cerr << "stackle: screenshot saved as " << path << "\n";
  else
    std::cerr << "stackle: cannot write " << path << "\n";
}

void RealtimeHost::finish(pc::Machine&) { closeAudio(); }

}  // namespace host
