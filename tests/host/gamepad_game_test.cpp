// A whole head-to-head game played in the window with two of SDL's virtual
// controllers: the first starts it from the title screen, each moves its
// own player's cursor on the chart, each plays its own side; the run is
// recorded, and its replay, headless, comes to the same state.
//
// The window is SDL's dummy one unless SDL_VIDEODRIVER says otherwise (run
// under Xvfb with SDL_VIDEODRIVER=x11 for a real one). It runs in real time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "base/records.h"
#include "chart/chart.h"
#include "game/playfield.h"
#include "host/captures.h"
#include "host/controls.h"
#include "host/options.h"
#include "host/realtime.h"
#include "host/replay.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "shell/entry.h"
#include "support/game_files.h"
#include "support/run_stackle.h"

namespace {

using namespace testing_support;
using Button = SDL_GameControllerButton;

constexpr int kScriptFailed = 98;

class VirtualPad {
 public:
  VirtualPad() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  }
  ~VirtualPad() {
    if (!joystick_) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  bool attached() const { return joystick_ != nullptr; }
  void button(Button b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

// Passes the keys on to the recorder, counting the presses.
class CountingObserver : public pc::InputObserver {
 public:
  explicit CountingObserver(pc::InputObserver& next) : next_(next) {}
  void keyPressed(pc::Clocks t, const pc::Key& k) override {
    ++presses;
    next_.keyPressed(t, k);
  }
  void keyReleased(pc::Clocks t, const pc::Key& k) override {
    ++releases;
    next_.keyReleased(t, k);
  }
  void secretEntryBegins(pc::Clocks t) override { next_.secretEntryBegins(t); }
  void secretKeyRead(std::uint64_t press, std::uint8_t character) override { next_.secretKeyRead(press, character); }
  void secretEntryEnds(pc::Clocks t, bool accepted) override { next_.secretEntryEnds(t, accepted); }
  int presses = 0, releases = 0;

 private:
  pc::InputObserver& next_;
};

// The players' hands: a list of steps, one looked at every 50 ms of virtual
// time, inside the machine's waits. A tap holds buttons down until the
// window has taken them up as keys, and the next step waits until it has
// seen them let go: the window samples the controllers on the wall clock,
// which a program catching up on time may outrun (a slow build, a loaded
// machine), so that a tap may also last long enough in virtual time to
// repeat.
class Hands {
 public:
  explicit Hands(const CountingObserver& keys) : keys_(keys) {}

  struct Step {
    std::string what;
    std::function<bool()> until;  // done when true (looked at before acting); none: act once
    std::function<void()> act;
    int limit = 60;  // looks before the step counts as failed
  };

  void add(Step s) { steps_.push_back(std::move(s)); }
  void tap(std::vector<std::pair<VirtualPad*, Button>> buttons) {
    for (auto& [pad, b] : buttons) pad->button(b, true);
    pressesDue_ = keys_.presses + static_cast<int>(buttons.size());
    held_ = std::move(buttons);
  }
  const std::string& failed() const { return failed_; }
  bool done() const { return steps_.empty(); }

  void look() {
    if (keys_.presses < pressesDue_ || keys_.releases < releasesDue_) {
      if (std::chrono::steady_clock::now() - waitFrom_ > std::chrono::seconds(30)) {
        failed_ = "the window did not take up a tap in '" + (steps_.empty() ? "" : steps_.front().what) + "'";
        throw pc::ProgramExit{kScriptFailed};
      }
      return;
    }
    waitFrom_ = std::chrono::steady_clock::now();
    if (!held_.empty()) {
      for (auto& [pad, b] : held_) pad->button(b, false);
      releasesDue_ = keys_.releases + static_cast<int>(held_.size());
      held_.clear();
      return;
    }
    if (steps_.empty()) return;
    Step& s = steps_.front();
    if (s.until && s.until()) {
      steps_.pop_front();
      return;
    }
    if (--s.limit < 0) {
      failed_ = s.what;
      throw pc::ProgramExit{kScriptFailed};
    }
    if (s.act) s.act();
    if (!s.until) steps_.pop_front();
  }

 private:
  std::deque<Step> steps_;
  const CountingObserver& keys_;
  int pressesDue_ = 0, releasesDue_ = 0;
  std::chrono::steady_clock::time_point waitFrom_;
  std::vector<std::pair<VirtualPad*, Button>> held_;
  std::string failed_;
};

bool on(const char* screen) { return std::string(stackle::currentScreen) == screen; }

TEST(GamepadGame, HeadToHeadFromTwoControllersInTheWindowReplaysHeadlessToTheSameState) {
  GameDir dir;
  // No speech or music (their start-up waits are not what this is about);
  // players 5 and 6 for the game, with empty passwords as shipped.
  dir.write("stackle.set", settingsWith({{4, "0"}, {10, "0"}, {16, "Ann"}, {17, "Bob"}}));
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // SDL passes controllers on only to a window with the focus, which a
  // window nobody looks at never gets.
  ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);

  pc::Machine::Config config;
  config.gameDir = dir.path();
  config.seed = 4242;
  pc::Machine machine(config, std::make_unique<pc::Display>(pc::AdapterKind::Svga));
  host::Options options;
  options.scale = 1;
  host::RealtimeHost window(options, /*userKeys=*/true);
  window.setInputContext([] { return host::contextOfScreen(stackle::currentScreen); });
  machine.setHost(&window);
  machine.setStateReporter([&machine] { return host::programState(machine); });
  host::Recorder recorder(machine, "svga", {}, {});
  CountingObserver counter(recorder);
  machine.setInputObserver(&counter);
  window.begin(machine);

  auto first = std::make_unique<VirtualPad>();
  auto second = std::make_unique<VirtualPad>();
  ASSERT_TRUE(first->attached() && second->attached()) << SDL_GetError();
  VirtualPad* p1 = first.get();
  VirtualPad* p2 = second.get();

  Hands hands(counter);
  int wait = 0;
  auto pause = [&](int looks) {
    hands.add({"pause", [&wait, looks] { return ++wait > looks ? (wait = 0, true) : false; }, nullptr});
  };
  auto tapUntil = [&](std::string what, VirtualPad* pad, Button b, std::function<bool()> until, int limit = 60) {
    hands.add({std::move(what), std::move(until), [&hands, pad, b] { hands.tap({{pad, b}}); }, limit});
  };
  auto once = [&](std::string what, std::function<void()> act) { hands.add({std::move(what), nullptr, std::move(act)}); };
  auto waitFor = [&](std::string what, std::function<bool()> until, int limit = 600) {
    hands.add({std::move(what), std::move(until), [] {}, limit});
  };

  // Each controller moves its own player's cursor and not the other's.
  bool otherCursorMoved = false;
  int columnLeft = -1, columnRight = -1;
  bool sidesMovedApart = false;
  std::string snapshot;
  std::uint64_t snapshotMs = 0;

  waitFor("the title screen", [] { return on("title"); });
  pause(10);
  tapUntil("Start on the title opens the chart", p1, SDL_CONTROLLER_BUTTON_START, [] { return on("chart"); });
  pause(5);
  std::int16_t rightAt = -1, leftAt = -1;
  hands.add({"the left controller moves the row cursor to Ann", [] { return stackle::leftPlayer == 4; },
             [&] {
               if (rightAt >= 0 && stackle::rightPlayer != rightAt) otherCursorMoved = true;
               rightAt = stackle::rightPlayer;
               hands.tap({{p1, stackle::leftPlayer < 4 ? SDL_CONTROLLER_BUTTON_DPAD_DOWN
                                                       : SDL_CONTROLLER_BUTTON_DPAD_UP}});
             }});
  hands.add({"the right controller moves the column cursor to Bob", [] { return stackle::rightPlayer == 5; },
             [&] {
               if (leftAt >= 0 && stackle::leftPlayer != leftAt) otherCursorMoved = true;
               leftAt = stackle::leftPlayer;
               hands.tap({{p2, stackle::rightPlayer < 5 ? SDL_CONTROLLER_BUTTON_DPAD_RIGHT
                                                        : SDL_CONTROLLER_BUTTON_DPAD_LEFT}});
             }});
  // Enter, then each player's (empty) password from his own controller.
  once("A: play", [&] { hands.tap({{p1, SDL_CONTROLLER_BUTTON_A}}); });
  pause(4);
  once("A: Ann's password", [&] { hands.tap({{p1, SDL_CONTROLLER_BUTTON_A}}); });
  pause(4);
  once("A: Bob's password", [&] { hands.tap({{p2, SDL_CONTROLLER_BUTTON_A}}); });
  waitFor("the game", [] { return on("game"); });
  pause(20);
  once("note where the pieces are", [&] {
    columnLeft = stackle::sideState.column[0];
    columnRight = stackle::sideState.column[1];
    hands.tap({{p1, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {p2, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}});
  });
  pause(3);
  once("see them moved apart", [&] {
    sidesMovedApart =
        stackle::sideState.column[0] == columnLeft - 1 && stackle::sideState.column[1] == columnRight + 1;
  });
  // Both drop every piece fast until a side has lost.
  hands.add({"play until a side loses",
             [] { return stackle::sideState.lost[0] || stackle::sideState.lost[1]; },
             [&] {
               std::vector<std::pair<VirtualPad*, Button>> buttons;
               for (int side = 0; side < 2; ++side)
                 if (!stackle::sideState.dropping[side] && !stackle::sideState.awaitingPiece[side])
                   buttons.push_back({side == 0 ? p1 : p2, SDL_CONTROLLER_BUTTON_X});
               hands.tap(buttons);
             },
             4000});
  pause(20);
  // One Start only: a second, on the chart, would be the rematch.
  once("Start after the game", [&] { hands.tap({{p1, SDL_CONTROLLER_BUTTON_START}}); });
  waitFor("back to the chart", [] { return on("chart"); });
  pause(10);
  once("a state capture a second on", [&] {
    snapshotMs = pc::clocksToUs(machine.now()) / 1000 + 1000;
    machine.schedule(pc::msToClocks(snapshotMs), [&] { snapshot = machine.reportState(); });
  });
  pause(40);
  tapUntil("B: back to the title", p1, SDL_CONTROLLER_BUTTON_B, [] { return on("title"); });
  pause(10);
  once("B on the title: save and quit", [&] { hands.tap({{p1, SDL_CONTROLLER_BUTTON_B}}); });

  for (std::uint64_t ms = 50; ms < 600000; ms += 50) machine.schedule(pc::msToClocks(ms), [&hands] { hands.look(); });

  int status = -1;
  try {
    stackle::stackleMain(machine, {});
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const pc::HostQuit&) {
    status = -2;
  }
  window.finish(machine);
  first.reset();
  second.reset();
  ASSERT_EQ(status, 0) << "stuck at: " << hands.failed();
  EXPECT_TRUE(hands.done());

  EXPECT_FALSE(otherCursorMoved);
  EXPECT_TRUE(sidesMovedApart);
  // The game counted: a defeat for each side that lost (both, when they
  // topped out in the same pass).
  int lost = stackle::sideState.lost[0] + stackle::sideState.lost[1];
  EXPECT_GE(lost, 1);
  EXPECT_EQ(stackle::chart.defeats[4][5] + stackle::chart.defeats[5][4], lost);
  ASSERT_NE(snapshot, "");

  // The replay, headless, from the recorded keys.
  dir.write("game.replay", recorder.finish(std::nullopt, false).text());
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--replay", (dir / "game.replay").string(),
                       "--state", std::to_string(snapshotMs) + ":" + (dir / "replayed.json").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("replayed.json"), snapshot + "\n");
}

}  // namespace
