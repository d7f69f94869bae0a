// Game controllers as keys on the machine's keyboard, driven by SDL's
// virtual controllers (no device, no window): each side's controller plays
// its own side, a held button repeats at the keyboard's own rate, a
// controller pulled out lets go of its keys, the menus and the chart cursors
// follow the controllers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "host/gamepads.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace {

using namespace host;

// Keys as the program reads them: the character, or 0x100 and the scan
// code of an extended key.
constexpr int ext(int scan) { return 0x100 | scan; }
constexpr int kEnter = 13, kEsc = 27, kUp = ext(0x48), kDown = ext(0x50), kLeft = ext(0x4B);

// One of SDL's virtual controllers, as if plugged in.
class VirtualPad {
 public:
  VirtualPad() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (joystick_) id_ = SDL_JoystickInstanceID(joystick_);
  }
  ~VirtualPad() { unplug(); }
  bool attached() const { return joystick_ != nullptr; }
  SDL_JoystickID id() const { return id_; }
  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  void axis(SDL_GameControllerAxis a, int value) {
    SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
  }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

// Counts every key down and up the machine sees.
class KeyBalance : public pc::InputObserver {
 public:
  void keyPressed(pc::Clocks, const pc::Key& k) override { ++held[key(k)]; }
  void keyReleased(pc::Clocks, const pc::Key& k) override { --held[key(k)]; }
  static int key(const pc::Key& k) { return static_cast<int>(k.kind) << 8 | k.value; }
  std::map<int, int> held;
  bool anyHeld() const {
    for (const auto& [k, n] : held)
      if (n != 0) return true;
    return false;
  }
};

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    pc::Machine::Config config;
    config.gameDir = dir.path();
    machine = std::make_unique<pc::Machine>(config, std::make_unique<pc::Display>(pc::AdapterKind::Svga));
    machine->setInputObserver(&balance);
    gamepads = std::make_unique<Gamepads>(defaultControls(), [this] { return context; });
    ASSERT_TRUE(gamepads->available());
    first = std::make_unique<VirtualPad>();
    pump();  // the first takes the left side before the second comes
    second = std::make_unique<VirtualPad>();
    pump();
    ASSERT_TRUE(first->attached() && second->attached()) << SDL_GetError();
  }
  void TearDown() override {
    first.reset();
    second.reset();
    gamepads.reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  // SDL's events to the controllers; true when keys went to the machine.
  bool pump() {
    bool keys = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) keys = gamepads->handle(e, *machine) || keys;
    return keys;
  }
  void tap(VirtualPad& pad, SDL_GameControllerButton b) {
    pad.button(b, true);
    pump();
    pad.button(b, false);
    pump();
  }
  // The keys waiting in the machine's keyboard, read as the program reads
  // them, without moving time.
  std::vector<int> waitingKeys() {
    std::vector<int> keys;
    machine->delay(0);
    while (machine->keyWaiting()) {
      int k = machine->readKey();
      keys.push_back(k == 0 ? ext(machine->readKey()) : k);
    }
    return keys;
  }
  // At virtual time ms, inside the machine's waits, as the window does it.
  void at(std::uint64_t ms, std::function<void()> action) {
    machine->schedule(
        pc::msToClocks(ms),
        [this, action] {
          action();
          pump();
        },
        true);
  }
  // Reads keys as the program does until virtual time ms: each with the
  // virtual time it was read at.
  std::vector<std::pair<double, int>> readKeysUntil(std::uint64_t ms) {
    machine->schedule(pc::msToClocks(ms), [] { throw pc::ProgramExit{0}; });
    std::vector<std::pair<double, int>> keys;
    try {
      for (;;) {
        int k = machine->readKey();
        keys.emplace_back(static_cast<double>(machine->now()) * 1000.0 / pc::kTimerHz, k);
      }
    } catch (const pc::ProgramExit&) {
    }
    return keys;
  }

  testing_support::TempDir dir;
  std::unique_ptr<pc::Machine> machine;
  KeyBalance balance;
  InputContext context = InputContext::Game;
  std::unique_ptr<Gamepads> gamepads;
  std::unique_ptr<VirtualPad> first, second;
};

TEST_F(GamepadTest, EachControllerPlaysItsOwnSide) {
  EXPECT_EQ(gamepads->assignment(), "left: Virtual Controller, right: Virtual Controller");
  struct Case {
    bool left;
    SDL_GameControllerButton button;
    int key;
  } cases[] = {
      {true, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 'J'},   {true, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 'L'},
      {true, SDL_CONTROLLER_BUTTON_DPAD_UP, 'I'},     {true, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 'K'},
      {true, SDL_CONTROLLER_BUTTON_A, 'I'},           {true, SDL_CONTROLLER_BUTTON_B, 'K'},
      {true, SDL_CONTROLLER_BUTTON_X, ' '},           {true, SDL_CONTROLLER_BUTTON_Y, ';'},
      {true, SDL_CONTROLLER_BUTTON_START, kEnter},    {true, SDL_CONTROLLER_BUTTON_BACK, kEsc},
      {false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, '4'},  {false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, '6'},
      {false, SDL_CONTROLLER_BUTTON_DPAD_UP, '8'},    {false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, '5'},
      {false, SDL_CONTROLLER_BUTTON_A, '8'},          {false, SDL_CONTROLLER_BUTTON_B, '5'},
      {false, SDL_CONTROLLER_BUTTON_X, '0'},          {false, SDL_CONTROLLER_BUTTON_Y, '+'},
      {false, SDL_CONTROLLER_BUTTON_START, kEnter},   {false, SDL_CONTROLLER_BUTTON_BACK, kEsc},
      {true, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, -1},  // unbound: nothing
  };
  for (const Case& k : cases) {
    tap(k.left ? *first : *second, k.button);
    std::vector<int> expected;
    if (k.key >= 0) expected.push_back(k.key);
    EXPECT_EQ(waitingKeys(), expected) << (k.left ? "left " : "right ") << k.button;
  }
  // The left stick moves as the d-pad does.
  second->axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
  pump();
  second->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  first->axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
  pump();
  first->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  pump();
  EXPECT_EQ(waitingKeys(), (std::vector<int>{'4', 'K'}));
  EXPECT_FALSE(balance.anyHeld());
}

TEST_F(GamepadTest, EachChangeOfWhoPlaysWhichSideIsNoticedOnce) {
  EXPECT_EQ(gamepads->assignmentNotice(), "controllers left: Virtual Controller, right: Virtual Controller");
  EXPECT_EQ(gamepads->assignmentNotice(), std::nullopt);
  second->unplug();
  pump();
  EXPECT_EQ(gamepads->assignmentNotice(), "controllers left: Virtual Controller, right: none");
  EXPECT_EQ(gamepads->assignmentNotice(), std::nullopt);
}

TEST_F(GamepadTest, AHeldButtonRepeatsAtTheKeyboardsRateAndNoFaster) {
  // The d-pad held for two seconds; then the stick held for two seconds,
  // wobbling all the while without coming back to the middle.
  at(100, [&] { first->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true); });
  at(2100, [&] { first->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false); });
  at(3000, [&] { second->axis(SDL_CONTROLLER_AXIS_LEFTX, 20000); });
  for (int ms = 3030, k = 0; ms < 5000; ms += 30, ++k)
    at(static_cast<std::uint64_t>(ms), [&, k] { second->axis(SDL_CONTROLLER_AXIS_LEFTX, 17000 + (k % 5) * 3500); });
  at(5000, [&] { second->axis(SDL_CONTROLLER_AXIS_LEFTX, 0); });
  auto keys = readKeysUntil(6000);

  for (int key : {'J', '6'}) {
    std::vector<double> times;
    for (const auto& [t, k] : keys)
      if (k == key) times.push_back(t);
    // The press, then half a second, then 10.9 a second while held:
    // 1 + 1 + 16 in two seconds.
    ASSERT_EQ(times.size(), 18u) << static_cast<char>(key);
    EXPECT_NEAR(times[1] - times[0], 500, 1);
    for (std::size_t i = 2; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1000 / 10.9, 1) << i;
  }
  EXPECT_EQ(keys.size(), 36u);
  EXPECT_FALSE(balance.anyHeld());
}

TEST_F(GamepadTest, AControllerPulledOutLetsGoOfItsKeysAndOnePluggedInPlays) {
  at(100, [&] { second->button(SDL_CONTROLLER_BUTTON_X, true); });
  at(200, [&] { first->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true); });
  // Two inputs on one key: it goes down once, and it is the key that
  // repeats when the controller goes.
  at(300, [&] { first->button(SDL_CONTROLLER_BUTTON_A, true); });
  at(400, [&] { first->button(SDL_CONTROLLER_BUTTON_DPAD_UP, true); });
  at(1000, [&] { first->unplug(); });
  std::string afterUnplug;
  at(1100, [&] { afterUnplug = gamepads->assignment(); });
  at(1500, [&] { first = std::make_unique<VirtualPad>(); });
  at(1600, [&] { first->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true); });
  at(1650, [&] { first->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false); });
  at(1700, [&] { second->button(SDL_CONTROLLER_BUTTON_X, false); });
  auto keys = readKeysUntil(3000);

  EXPECT_EQ(afterUnplug, "left: none, right: Virtual Controller");
  EXPECT_EQ(gamepads->assignment(), "left: Virtual Controller, right: Virtual Controller");
  // Nothing of the pulled controller repeats after it went; the new one
  // plays the free side.
  std::vector<int> pressed;
  int repeats = 0;
  for (const auto& [t, k] : keys) {
    if (k == 'I' || k == 'J') {
      EXPECT_LT(t, 1000) << static_cast<char>(k);
    }
    if (!pressed.empty() && pressed.back() == k) ++repeats;
    else pressed.push_back(k);
  }
  EXPECT_EQ(pressed, (std::vector<int>{'0', 'J', 'I', 'L'}));
  EXPECT_EQ(repeats, 3);  // 'I' at 800, 892 and 983 ms
  EXPECT_FALSE(balance.anyHeld());
  EXPECT_EQ(balance.held.size(), 4u);

  // SDL lets go of a pulled controller's buttons before it reports it gone;
  // were those events lost, the controller's going still lets go.
  first->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pump();
  EXPECT_TRUE(balance.anyHeld());
  SDL_Event removed{};
  removed.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
  removed.cdevice.which = first->id();
  EXPECT_TRUE(gamepads->handle(removed, *machine));
  EXPECT_FALSE(balance.anyHeld());
  EXPECT_EQ(gamepads->assignment(), "left: none, right: Virtual Controller");
}

TEST_F(GamepadTest, TheFirstControllerDrivesTheMenusAndEachMovesItsCursorOnTheChart) {
  context = InputContext::Menus;
  struct Case {
    InputContext context;
    bool left;
    SDL_GameControllerButton button;
    int key;  // -1: nothing
  } cases[] = {
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_DPAD_UP, kUp},
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_DPAD_DOWN, kDown},
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_DPAD_LEFT, kLeft},
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_A, kEnter},
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_START, kEnter},
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_B, kEsc},
      {InputContext::Menus, true, SDL_CONTROLLER_BUTTON_X, -1},
      {InputContext::Menus, false, SDL_CONTROLLER_BUTTON_A, -1},
      {InputContext::Menus, false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1},
      // The chart: the left player's cursor runs down the rows (J, L), the
      // right player's across the columns (4, 6).
      {InputContext::Chart, true, SDL_CONTROLLER_BUTTON_DPAD_UP, 'J'},
      {InputContext::Chart, true, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 'L'},
      {InputContext::Chart, true, SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1},
      {InputContext::Chart, false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, '4'},
      {InputContext::Chart, false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, '6'},
      {InputContext::Chart, false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1},
      {InputContext::Chart, false, SDL_CONTROLLER_BUTTON_A, kEnter},
      {InputContext::Chart, true, SDL_CONTROLLER_BUTTON_B, kEsc},
  };
  for (const Case& k : cases) {
    context = k.context;
    tap(k.left ? *first : *second, k.button);
    std::vector<int> expected;
    if (k.key >= 0) expected.push_back(k.key);
    EXPECT_EQ(waitingKeys(), expected) << static_cast<int>(k.context) << (k.left ? " left " : " right ") << k.button;
  }
  // A key held from the menus into a game is let go as the key it was.
  context = InputContext::Menus;
  first->button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  pump();
  context = InputContext::Game;
  first->button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  pump();
  EXPECT_EQ(waitingKeys(), std::vector<int>{kDown});
  EXPECT_FALSE(balance.anyHeld());
  // Without the first controller, the other drives the menus.
  context = InputContext::Menus;
  first->unplug();
  pump();
  tap(*second, SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(waitingKeys(), std::vector<int>{kEnter});
}

TEST_F(GamepadTest, RemappedKeysAndButtonsPressTheirSidesKeysInAGameOnly) {
  std::vector<std::string> problems;
  Controls controls = parseControls(
      "left key Q = move-left\n"
      "right key Keypad 7 = none\n"
      "right pad a = drop\n"
      "menu pad x = space\n",
      problems);
  ASSERT_TRUE(problems.empty());
  first.reset();
  second.reset();
  gamepads = std::make_unique<Gamepads>(controls, [this] { return context; });
  first = std::make_unique<VirtualPad>();
  pump();
  second = std::make_unique<VirtualPad>();
  pump();

  std::optional<pc::Key> key;
  EXPECT_TRUE(gamepads->remapsKey(SDLK_q, key));
  EXPECT_EQ(key, pc::Key::character('J'));
  EXPECT_TRUE(gamepads->remapsKey(SDLK_KP_7, key));
  EXPECT_EQ(key, std::nullopt);
  EXPECT_FALSE(gamepads->remapsKey(SDLK_j, key));  // types as it is
  context = InputContext::Chart;
  EXPECT_FALSE(gamepads->remapsKey(SDLK_q, key));  // names are typed as they are

  context = InputContext::Game;
  tap(*second, SDL_CONTROLLER_BUTTON_A);
  tap(*first, SDL_CONTROLLER_BUTTON_A);
  context = InputContext::Menus;
  tap(*first, SDL_CONTROLLER_BUTTON_X);
  EXPECT_EQ(waitingKeys(), (std::vector<int>{'0', 'I', ' '}));
}

}  // namespace

// A network game orders every key before the machine takes it: with a key
// sink, a controller's keys go there, each once down and once up, and
// never straight onto the machine's keyboard.
TEST_F(GamepadTest, WithAKeySinkTheKeysGoToItAndNotToTheMachine) {
  std::vector<std::pair<bool, int>> sunk;
  gamepads->setKeySink([&](bool down, const pc::Key& k) { sunk.emplace_back(down, k.value); });
  // The d-pad's left and the stick's left press the same key: one down, one up.
  second->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pump();
  second->axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
  pump();
  second->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  pump();
  second->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pump();
  tap(*first, SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(sunk, (std::vector<std::pair<bool, int>>{{true, '4'}, {false, '4'}, {true, pc::Key::Enter}, {false, pc::Key::Enter}}));
  EXPECT_EQ(waitingKeys(), std::vector<int>{});
  EXPECT_TRUE(balance.held.empty()) << "the machine saw no key";
}
