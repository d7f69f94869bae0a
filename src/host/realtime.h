// The realtime host: the adapter's picture in an SDL2 window, SDL2 keys
// into the BIOS keyboard, virtual time kept in step with the wall clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "host/audio_rate.h"
#include "host/controls.h"
#include "host/host_base.h"
#include "host/options.h"
#include "host/pacing.h"
#include "host/scaler.h"
#include "host/wav_writer.h"
#include "host/window_title.h"
#include "pc/frame.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class Gamepads;

class RealtimeHost : public HostBase {
 public:
  // userKeys: false while a replay plays back (the window's keys are not
  // passed on then).
  RealtimeHost(const Options& options, bool userKeys);
  ~RealtimeHost() override;

  bool beforeAdvance(pc::Machine& machine, pc::Clocks next) override;
  void verticalRetrace(pc::Machine& machine) override;
  bool liveInput() const override { return true; }
  void begin(pc::Machine& machine) override;
  void finish(pc::Machine& machine) override;
  void setKeySink(KeySink sink) override;
  void setTitle(const std::string& title) override;
  // Where the player is (a game, the chart, the menus), for the controls.
  void setInputContext(std::function<InputContext()> context);

 private:
  // Shows a title when the window should change it.
  void show(const std::optional<std::string>& title);
  // A key the player pressed: to the machine, or to the key sink; true
  // when the machine has it now.
  bool press(pc::Machine& machine, const pc::Key& key);
  // Hands the window's key events to the machine; true if any arrived.
  bool pumpEvents(pc::Machine& machine);
  // The window's title: the controllers' notice when they change, and the
  // lasting title back when a notice's time is up.
  void updateTitle(std::chrono::steady_clock::time_point now);
  void present(pc::Machine& machine);
  // The picture in frame_ to the window, of which only `rows` x `columns`
  // changed since shown_ (everything: all of it, the window too).
  void presentThroughRenderer(Span rows, bool everything);
  void presentOwnPixels(Span rows, Span columns, bool everything);
  // The renderer's first picture, drawn before virtual time starts.
  void warmUpRenderer();
  // F12: the picture as a PNG in the game directory, named by the date.
  void saveScreenshot(pc::Machine& machine);
  // The sound device's callback, on its own thread: the mixer, a fixed
  // latency behind virtual time as the wall clock gives it.
  static void audioCallback(void* self, std::uint8_t* stream, int bytes);
  void fillAudio(std::int16_t* stereo, std::size_t frames);
  void closeAudio();
  // Without a sound device: the mixer drops its events and --audio is
  // refused.
  void noSound();

  Options options_;
  bool userKeys_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  int textureFilter_ = -1;  // SDL_ScaleMode last set on the texture
  // Without a renderer: the host scales into the window's own pixels.
  bool ownPixels_ = false;
  Scaler scaler_;
  const void* drawnSurface_ = nullptr;  // the window surface last drawn in
  int drawnWidth_ = 0, drawnHeight_ = 0;
  pc::Frame frame_, shown_;  // scanned out now, and last shown
  bool exposed_ = true;
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  std::optional<Pacer> pacer_;  // virtual time against the wall clock
  std::chrono::steady_clock::time_point lastPump_;
  // Pictures are shown at most once per refresh of the host's display.
  std::chrono::steady_clock::duration refreshInterval_ = std::chrono::microseconds(1'000'000 / 60);
  std::chrono::steady_clock::time_point lastPresent_;
  bool presentPending_ = false;
  bool quit_ = false;
  KeySink keySink_;
  // Printable keys wait for the character the layout types for them.
  std::optional<int> pendingTextScancode_;
  // The window's title and the notices shown over it for a while.
  WindowTitle title_;
  std::map<int, pc::Key> heldByScancode_;
  // Game controllers and remapped keys (see controls.h).
  std::unique_ptr<Gamepads> gamepads_;
  // Sound: touched by the audio thread only once the device runs.
  std::uint32_t audioDevice_ = 0;
  pc::Mixer* mixer_ = nullptr;
  bool audioStarted_ = false;
  std::unique_ptr<WavWriter> wav_;  // --audio: written on the audio thread while the device runs
  AudioRateControl audioRate_;
  AudioRateControl::Source mixerSource_;
};

}  // namespace host
