// The web host: the adapter's picture on the page's canvas, the page's keys
// into the BIOS keyboard, the mixed sound into Web Audio, virtual time kept
// in step with the page's clock.
//
// The program runs on the page's own thread: each of its waits yields to
// the page (Asyncify), so the page draws, takes keys and plays sound while
// the program waits. Keys and requests from the page are queued and handed
// to the machine at the program's next wait, as the window's keys are.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host_base.h"
#include "host/pacing.h"
#include "host/pad_keys.h"
#include "pc/frame.h"

namespace host {

class WebHost : public HostBase {
 public:
  // userKeys: false while a replay plays back.
  explicit WebHost(bool userKeys);
  ~WebHost() override;

  bool beforeAdvance(pc::Machine& machine, pc::Clocks next) override;
  void verticalRetrace(pc::Machine& machine) override;
  bool liveInput() const override { return true; }
  void begin(pc::Machine& machine) override;
  void finish(pc::Machine& machine) override;

  // ---- from the page, between the program's waits ----------------------
  // A key from the page: `code` names the physical key ("Numpad4"), `key`
  // what the layout types or the key's name ("a", "Enter"). True when the
  // game takes the key (the page then does nothing else with it).
  bool keyDown(const std::string& code, const std::string& key, bool ctrlOrAlt, bool repeat);
  bool keyUp(const std::string& code);
  // Run at the program's next wait, where the machine may be touched.
  void request(std::function<void(pc::Machine&)> action);
  // Where the player is, for the game controllers' bindings.
  void setInputContext(std::function<InputContext()> context) { pads_.setContext(std::move(context)); }
  // MIDI music to the player's Web MIDI device (true) or to the machine's
  // synthesizer, FluidSynth in the page (false, the first choice).
  void midiToDevice(bool device);
  // The player closes the game from the page.
  void quit() { quit_ = true; }
  // The picture taken at the last retrace to the canvas, if it has not been
  // drawn yet (at the animation frame the host asks for, and at the end).
  void animationFrame();

  // Figures for the page's measurements.
  struct Counts {
    std::uint64_t retraces = 0;   // the adapter's retraces passed in virtual time
    std::uint64_t produced = 0;   // retraces at which the program's picture had changed
    std::uint64_t pictures = 0;   // new pictures taken for the canvas at a retrace
    std::uint64_t presented = 0;  // pictures drawn on the canvas
    std::uint64_t audioFrames = 0;
    std::uint64_t silenceFrames = 0;  // silence put in after a stall
  };
  const Counts& counts() const { return counts_; }

 private:
  struct KeyEvent {
    bool down;
    pc::Key key;
  };
  bool deliverInput(pc::Machine& machine);
  // The browser's game controllers, read at most every few milliseconds.
  bool pollGamepads(pc::Machine& machine);
  void pumpAudio(pc::Machine& machine);

  bool userKeys_;
  Pacer pacer_;
  std::chrono::steady_clock::time_point lastYield_;
  bool quit_ = false;
  std::deque<KeyEvent> keys_;
  std::map<std::string, pc::Key> held_;  // by physical key
  std::vector<std::function<void(pc::Machine&)>> requests_;

  PadKeys pads_;
  struct PadState {
    std::array<bool, 17> buttons{};
    std::array<int, 2> stick{};
  };
  std::map<int, PadState> padStates_;  // by the browser's gamepad index
  std::chrono::steady_clock::time_point lastPadPoll_;

  pc::Frame frame_, shown_;
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  std::uint64_t retraceGeneration_ = ~std::uint64_t{0};  // the picture at the last retrace
  static int onAnimationFrame(double time, void* host);
  long frameRequest_ = 0;  // the animation frame asked for, if any
  bool pictureWaiting_ = false;
  bool yieldedForPicture_ = false;  // the page has had a turn since the picture was taken
  int dirtyTop_ = 0, dirtyBottom_ = 0;  // the rows of shown_ the canvas lacks
  std::vector<std::uint32_t> rgba_;

  pc::Mixer* mixer_ = nullptr;
  bool audio_ = false;
  std::uint64_t sent_ = 0;  // frames handed to the page's audio
  std::uint64_t queueTarget_;  // how full a refill leaves the page's audio queue
  std::uint64_t audioGaps_ = 0;  // as the page last told
  std::vector<std::int16_t> audioBuffer_;
  double midiDelayMs_ = 0;  // how far ahead of its sound MIDI is sent
  bool midiToDevice_ = false;
  Counts counts_;
};

}  // namespace host
