#include "host/realtime.h"

#include <SDL.h>

#include "host/captures.h"
#include "host/png.h"
#include "host/gamepads.h"
#include "pc/display.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/alsa_midi.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The sound plays this far behind virtual time, so that the program's
// events are queued before their frames are rendered; the device's buffer
// (kAudioFrames) comes on top.
constexpr auto kAudioLatency = std::chrono::milliseconds(30);
constexpr int kAudioFrames = 512;
constexpr const char* kPulseLatencyMs = "30";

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

// Whether OpenGL, which SDL would draw the window through, is itself done
// by the processor (Mesa's llvmpipe and softpipe, as under Xvfb or on a
// machine without a graphics driver). Asked of a hidden window of its own,
// so that the game's window never becomes an OpenGL one for nothing.
bool openGlRunsInSoftware() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) return false;
  bool software = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (const unsigned char* name = getString ? getString(kGlRenderer) : nullptr) {
      std::string renderer(reinterpret_cast<const char*>(name));
      for (const char* rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer"})
        software = software || renderer.find(rasteriser) != std::string::npos;
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return software;
}

// The window's renderer. Where OpenGL is drawn by the processor anyway,
// SDL's own software renderer costs it far less (no rasteriser threads, no
// copy of every picture through them): the picture goes to the window as
// an image in shared memory.
SDL_Renderer* createRenderer(SDL_Window* window, bool softwareGl) {
  if (softwareGl)
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) return renderer;
  if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0)) return renderer;
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

RealtimeHost::RealtimeHost(const Options& options, bool userKeys) : options_(options), userKeys_(userKeys) {
  // Through PulseAudio (or PipeWire's PulseAudio service) SDL's stream would
  // be one device buffer (10.7 ms) deep, which the server underruns at its
  // own smallest hiccup: 30 ms of buffer in the server, unless the player
  // chose otherwise. Set before SDL starts (and with it any thread that
  // could read the environment meanwhile).
  setenv("PULSE_LATENCY_MSEC", kPulseLatencyMs, /*overwrite=*/0);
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
  window_ = SDL_CreateWindow(title_.shown().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  // Where OpenGL is drawn by the processor anyway, the host scales the
  // picture into the window's own pixels itself, only the rows that
  // changed, and hands just those to the window system.
  // (SDL_RENDER_DRIVER still chooses a renderer by hand.)
  bool softwareGl = !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && openGlRunsInSoftware();
  if (softwareGl) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    ownPixels_ = surface && surface->format->format == SDL_PIXELFORMAT_RGB888;
  }
  if (!ownPixels_) {
    renderer_ = createRenderer(window_, softwareGl);
    if (!renderer_) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  }
  SDL_DisplayMode shown;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &shown) == 0 &&
      shown.refresh_rate > 0)
    refreshInterval_ = std::chrono::microseconds(1'000'000 / shown.refresh_rate);
  SDL_StartTextInput();
  // The first picture drawn through a texture can take the renderer a long
  // moment (a software rasteriser compiles its shaders then): draw a blank
  // one now, before virtual time starts, not in the middle of the game
  // where the sound would run ahead of the program.
  if (renderer_) warmUpRenderer();
  pacer_.emplace(Clock::now());
  gamepads_ = std::make_unique<Gamepads>(playerControls(options.controls, std::cerr));
}

void RealtimeHost::warmUpRenderer() {
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_) {
    std::vector<std::uint32_t> black(640 * 480, 0);
    SDL_UpdateTexture(texture_, nullptr, black.data(), 640 * 4);
    SDL_Rect nothing{0, 0, 0, 0};
    SDL_RenderCopy(renderer_, texture_, nullptr, &nothing);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }
  SDL_RenderPresent(renderer_);
}

void RealtimeHost::setInputContext(std::function<InputContext()> context) { gamepads_->setContext(std::move(context)); }

void RealtimeHost::setKeySink(KeySink sink) {
  keySink_ = sink;
  gamepads_->setKeySink(std::move(sink));
}

bool RealtimeHost::press(pc::Machine& machine, const pc::Key& key) {
  if (keySink_) {
    keySink_(true, key);
    return false;  // the network game hands it to the machine later
  }
  machine.press(key);
  return true;
}

RealtimeHost::~RealtimeHost() {
  gamepads_.reset();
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
    if (userKeys_ && gamepads_->handle(e, machine) && !keySink_) keys = true;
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
        if (std::optional<pc::Key> k; gamepads_->remapsKey(e.key.keysym.sym, k)) {
          pendingTextScancode_.reset();
          if (k) {
            heldByScancode_[e.key.keysym.scancode] = *k;
            keys = press(machine, *k) || keys;
          }
          break;
        }
        if (auto k = namedKey(e.key.keysym)) {
          pendingTextScancode_.reset();
          heldByScancode_[e.key.keysym.scancode] = *k;
          keys = press(machine, *k) || keys;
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
        keys = press(machine, k) || keys;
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

void RealtimeHost::updateTitle(Clock::time_point now) {
  if (auto notice = gamepads_->assignmentNotice()) show(title_.notice(*notice, now));
  show(title_.expire(now));
}

bool RealtimeHost::beforeAdvance(pc::Machine& machine, pc::Clocks next) {
  auto due = std::chrono::nanoseconds(next / pc::kTimerHz * 1'000'000'000 +
                                      next % pc::kTimerHz * 1'000'000'000 / pc::kTimerHz);
  bool eventWaiting = false;
  for (;;) {
    // The window's events are looked at every few milliseconds, not at
    // every one of the machine's events, and at once when one arrives
    // while the host waits.
    auto now = Clock::now();
    bool keys = false;
    if (eventWaiting || now - lastPump_ >= std::chrono::milliseconds(4)) {
      lastPump_ = now;
      keys = pumpEvents(machine);
      updateTitle(now);
    }
    if (quit_ || stopRequested()) throw pc::HostQuit{};
    if (keys) return false;
    if (presentPending_ && now - lastPresent_ >= refreshInterval_) present(machine);
    pc::Display* display = machine.display();
    bool still = !presentPending_ && (!display || display->generation() == shownGeneration_);
    auto wait = pacer_->waitBefore(due, now, still ? Pacer::kStillLead : Pacer::kDefaultLead);
    if (wait == Pacer::Duration::zero()) return true;
    // Sleep until the event is due, a picture waiting for the next refresh
    // is to be shown, or the window has something to say; at most a
    // twentieth of a second, so that a stop request is seen soon.
    if (presentPending_) wait = std::min<Pacer::Duration>(wait, lastPresent_ + refreshInterval_ - now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    if (ms < 1) {
      std::this_thread::sleep_for(std::max(wait, Pacer::Duration::zero()));
      eventWaiting = false;
    } else {
      eventWaiting = SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<std::int64_t>(ms, 50))) == 1;
      // The wait looked at the window's events as it began and nothing came
      // since: no need to look again before the next wait or the next few
      // milliseconds of work.
      if (!eventWaiting) {
        lastPump_ = Clock::now();
        updateTitle(lastPump_);
      }
    }
  }
}

void RealtimeHost::verticalRetrace(pc::Machine& machine) { present(machine); }

void RealtimeHost::present(pc::Machine& machine) {
  pc::Display* display = machine.display();
  if (!display) return;
  if (display->generation() == shownGeneration_ && !exposed_) return;
  // At most once per refresh of the host's display: a picture that comes
  // sooner waits for the next refresh (beforeAdvance shows it then).
  auto now = Clock::now();
  if (!exposed_ && now - lastPresent_ < refreshInterval_) {
    presentPending_ = true;
    return;
  }
  presentPending_ = false;
  shownGeneration_ = display->generation();
  display->scanOut(frame_);
  // Only the part that changed is passed on, or all of it after a change
  // of size.
  Span rows{0, frame_.height}, columns{0, frame_.width};
  bool sameSize = shown_.width == frame_.width && shown_.height == frame_.height;
  if (sameSize) {
    auto width = static_cast<std::size_t>(frame_.width);
    auto row = [&](const pc::Frame& f, int y) { return f.pixels.data() + static_cast<std::size_t>(y) * width; };
    auto same = [&](int y) { return std::memcmp(row(frame_, y), row(shown_, y), width * 4) == 0; };
    while (rows.first < rows.last && same(rows.first)) ++rows.first;
    while (rows.last > rows.first && same(rows.last - 1)) --rows.last;
    if (rows.empty() && !exposed_) return;
    // And the columns between the first and the last pixel that changed.
    columns = {frame_.width, 0};
    for (int y = rows.first; y < rows.last; ++y) {
      const std::uint32_t *now = row(frame_, y), *was = row(shown_, y);
      // Sixteen pixels at a time, then one by one.
      constexpr int kBlock = 16;
      int left = 0, right = frame_.width;
      while (left + kBlock <= columns.first && std::memcmp(now + left, was + left, kBlock * 4) == 0) left += kBlock;
      while (left < columns.first && now[left] == was[left]) ++left;
      int stop = std::max(left, columns.last);
      while (right - kBlock >= stop && std::memcmp(now + right - kBlock, was + right - kBlock, kBlock * 4) == 0)
        right -= kBlock;
      while (right > stop && now[right - 1] == was[right - 1]) --right;
      if (left < right) {
        columns.first = std::min(columns.first, left);
        columns.last = std::max(columns.last, right);
      }
    }
  }
  bool everything = exposed_ || !sameSize;
  exposed_ = false;
  lastPresent_ = now;
  if (ownPixels_)
    presentOwnPixels(rows, columns, everything);
  else
    presentThroughRenderer(rows, everything);
  std::swap(shown_, frame_);
}

namespace {

// The picture fills a 4:3 area of the window, as on a monitor, whatever its
// pixel count.
SDL_Rect pictureArea(int w, int h, double aspect) {
  SDL_Rect area{0, 0, w, h};
  if (aspect <= 0) aspect = 4.0 / 3.0;
  if (w > h * aspect) {
    area.w = static_cast<int>(h * aspect);
    area.x = (w - area.w) / 2;
  } else {
    area.h = static_cast<int>(w / aspect);
    area.y = (h - area.h) / 2;
  }
  return area;
}

// Sharp whole pixels where the area is a whole multiple of the picture;
// elsewhere (and with --smooth) a linear filter, which keeps uneven
// multiples from making some pixels wider than others.
bool linearFilter(const SDL_Rect& area, const pc::Frame& frame, bool smooth) {
  bool whole = frame.width > 0 && frame.height > 0 && area.w % frame.width == 0 && area.h % frame.height == 0;
  return smooth || !whole;
}

// The black bars beside or above and below the picture's area.
std::array<SDL_Rect, 2> bars(const SDL_Rect& area, int w, int h) {
  if (area.w == w) return {{{0, 0, w, area.y}, {0, area.y + area.h, w, h - area.y - area.h}}};
  return {{{0, 0, area.x, h}, {area.x + area.w, 0, w - area.x - area.w, h}}};
}

}  // namespace

void RealtimeHost::presentThroughRenderer(Span rows, bool everything) {
  bool newTexture = !texture_ || textureWidth_ != frame_.width || textureHeight_ != frame_.height;
  if (newTexture) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_.width,
                                 frame_.height);
    textureWidth_ = frame_.width;
    textureHeight_ = frame_.height;
    textureFilter_ = -1;
    // The picture is opaque (its pixels carry no alpha): copied, not
    // blended, so the renderer never reads what lies beneath it.
    if (texture_) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    rows = {0, frame_.height};
  }
  if (!texture_) return;
  if (everything) rows = {0, frame_.height};
  if (!rows.empty()) {
    SDL_Rect changed{0, rows.first, frame_.width, rows.last - rows.first};
    SDL_UpdateTexture(texture_, &changed, frame_.pixels.data() + static_cast<std::size_t>(rows.first) * frame_.width,
                      frame_.width * 4);
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  SDL_Rect area = pictureArea(w, h, frame_.displayAspect);
  int filter = linearFilter(area, frame_, options_.smooth) ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
  if (filter != textureFilter_) {
    SDL_SetTextureScaleMode(texture_, static_cast<SDL_ScaleMode>(filter));
    textureFilter_ = filter;
  }
  // The picture covers the area, so only the bars are filled, not the
  // whole window.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  for (const SDL_Rect& bar : bars(area, w, h))
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
  SDL_RenderCopy(renderer_, texture_, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

void RealtimeHost::presentOwnPixels(Span rows, Span columns, bool everything) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  SDL_Rect area = pictureArea(surface->w, surface->h, frame_.displayAspect);
  if (area.w <= 0 || area.h <= 0 || frame_.width <= 0 || frame_.height <= 0) return;
  bool changedScale =
      scaler_.configure(frame_.width, frame_.height, area.w, area.h, linearFilter(area, frame_, options_.smooth));
  // A new surface (the window was resized) holds nothing yet.
  bool newSurface = surface != drawnSurface_ || surface->w != drawnWidth_ || surface->h != drawnHeight_;
  everything = everything || changedScale || newSurface;
  drawnSurface_ = surface;
  drawnWidth_ = surface->w;
  drawnHeight_ = surface->h;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto pitch = static_cast<std::size_t>(surface->pitch) / 4;
  auto* areaPixels = static_cast<std::uint32_t*>(surface->pixels) + static_cast<std::size_t>(area.y) * pitch +
                     static_cast<std::size_t>(area.x);
  Span reachedRows = everything ? Span{0, area.h} : scaler_.rowsReached(rows);
  Span reachedColumns = everything ? Span{0, area.w} : scaler_.columnsReached(columns);
  scaler_.draw(frame_.pixels.data(), areaPixels, pitch, reachedRows, reachedColumns);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (everything) {
    for (const SDL_Rect& bar : bars(area, surface->w, surface->h))
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, 0);
    SDL_UpdateWindowSurface(window_);
  } else if (!reachedRows.empty() && !reachedColumns.empty()) {
    SDL_Rect changed{area.x + reachedColumns.first, area.y + reachedRows.first,
                     reachedColumns.last - reachedColumns.first, reachedRows.last - reachedRows.first};
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }
}

// ---- sound -------------------------------------------------------------------

void RealtimeHost::setTitle(const std::string& title) { show(title_.setLasting(title)); }

void RealtimeHost::show(const std::optional<std::string>& title) {
  if (title && window_) SDL_SetWindowTitle(window_, title->c_str());
}

void RealtimeHost::begin(pc::Machine& machine) {
  mixer_ = &machine.mixer();
  // --audio: what the sound device plays, also into the file.
  if (!options_.audio.empty()) wav_ = std::make_unique<WavWriter>(options_.audio, pc::kMixerRate, 2);
  mixerSource_ = [this](std::int16_t* stereo, std::size_t frames) { mixer_->render(stereo, frames); };
  mixer_->setLoadInBackground(true);
  if (!options_.midiPort.empty()) {
    std::string error;
    if (auto port = openAlsaMidiPort(options_.midiPort, error))
      mixer_->setMidiPort(std::move(port));
    else
      std::cerr << "stackle: cannot use MIDI port " << options_.midiPort << " (" << error
                << "); playing MIDI on the synthesizer\n";
  }
  // The device is opened (paused) before virtual time starts, so that the
  // time a sound server takes to set up its stream is not counted against
  // the game's first sounds.
  bool sound = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!sound) {
    std::cerr << "stackle: no sound: " << SDL_GetError() << "\n";
    noSound();
  }
  SDL_AudioSpec want{}, have{};
  want.freq = pc::kMixerRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kAudioFrames;
  want.callback = audioCallback;
  want.userdata = this;
  if (sound) audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if it must
  if (sound && audioDevice_ == 0) {
    std::cerr << "stackle: no sound: " << SDL_GetError() << "\n";
    noSound();
  }
  // Virtual time 0 is now: a network game may have waited for its guest.
  pacer_.emplace(Clock::now());
  if (audioDevice_ != 0) SDL_PauseAudioDevice(audioDevice_, 0);
}

void RealtimeHost::noSound() {
  mixer_->discardSound();
  if (wav_) {
    std::cerr << "stackle: nothing to write into " << options_.audio << " without a sound device\n";
    wav_->close();
    wav_.reset();
  }
}

void RealtimeHost::audioCallback(void* self, std::uint8_t* stream, int bytes) {
  static_cast<RealtimeHost*>(self)->fillAudio(reinterpret_cast<std::int16_t*>(stream),
                                              static_cast<std::size_t>(bytes) / (2 * sizeof(std::int16_t)));
}

void RealtimeHost::fillAudio(std::int16_t* stereo, std::size_t frames) {
  std::int16_t* const start = stereo;
  const std::size_t total = frames;
  // Where the stream should be: virtual time as the wall clock gives it,
  // less the latency, in frames.
  std::chrono::duration<double> behind = Clock::now() - pacer_->origin() - kAudioLatency;
  double target = behind.count() * pc::kMixerRate;
  auto ahead = [&] { return audioRate_.position() - std::max(target, 0.0); };
  if (!audioStarted_) {
    // Starting before virtual time 0 is due: wait in silence.
    auto wait = static_cast<std::size_t>(std::clamp(-target, 0.0, static_cast<double>(frames)));
    std::memset(stereo, 0, wait * 2 * sizeof(std::int16_t));
    stereo += 2 * wait;
    frames -= wait;
    if (frames > 0) {
      audioStarted_ = true;
      audioRate_.start(ahead(), [this](std::size_t late) { mixer_->skip(late); });
    }
  }
  if (frames > 0) audioRate_.fill(stereo, frames, ahead(), mixerSource_);
  if (wav_) wav_->write(start, total);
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
  // What the window shows: the picture at its shape on the screen.
  pc::Frame frame;
  display->scanOut(frame);
  std::string message;
  if (writePng(squarePixels(frame), path))
    message = "screenshot saved as " + path;
  else
    message = "cannot write " + path;
  std::cerr << "stackle: " << message << "\n";
  // Said in the window's title too, for a few seconds.
  show(title_.notice(message, Clock::now()));
}

void RealtimeHost::finish(pc::Machine&) {
  closeAudio();
  if (wav_ && !wav_->close()) std::cerr << "stackle: cannot write " << options_.audio << "\n";
  wav_.reset();
}

}  // namespace host
