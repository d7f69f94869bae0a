// The realtime host: the adapter's picture in an SDL2 window, SDL2 keys
// into the BIOS keyboard, virtual time kept in step with the wall clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "host/headless.h"
#include "pc/frame.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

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
  void setKeySink(KeySink sink) override { keySink_ = std::move(sink); }
  void setTitle(const std::string& title) override;

 private:
  // Hands the window's key events to the machine; true if any arrived.
  bool pumpEvents(pc::Machine& machine);
  void present(pc::Machine& machine);
  // F12: the picture as a PNG in the game directory, named by the date.
  void saveScreenshot(pc::Machine& machine);
  // The sound device's callback, on its own thread: the mixer, a fixed
  // latency behind virtual time as the wall clock gives it.
  static void audioCallback(void* self, std::uint8_t* stream, int bytes);
  void fillAudio(std::int16_t* stereo, std::size_t frames);
  void closeAudio();

  Options options_;
  bool userKeys_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  pc::Frame frame_, shown_;  // scanned out now, and last shown
  bool exposed_ = true;
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastPump_;
  bool quit_ = false;
  KeySink keySink_;
  // Printable keys wait for the character the layout types for them.
  std::optional<int> pendingTextScancode_;
  std::map<int, pc::Key> heldByScancode_;
  // Sound: touched by the audio thread only once the device runs.
  std::uint32_t audioDevice_ = 0;
  pc::Mixer* mixer_ = nullptr;
  bool audioStarted_ = false;
};

}  // namespace host
