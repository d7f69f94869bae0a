// Game controllers in the window: SDL's controller events become keys held
// down on the machine's keyboard, through the controls. The first
// controller plays the left side, the second the right side; controllers
// are taken up and let go as they come and go, and one that goes releases
// every key it held.
//
// Nothing here needs a window: a test feeds it SDL events (from SDL's
// virtual controllers) and watches the machine's keyboard.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/controls.h"
#include "host/pad_keys.h"
#include "pc/machine.h"

union SDL_Event;
struct _SDL_GameController;

namespace host {

class Gamepads {
 public:
  // Starts SDL's controller support; the controllers already connected
  // arrive as events. `context` tells where the player is (menus without
  // it).
  explicit Gamepads(Controls controls, std::function<InputContext()> context = {});
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Keys go here instead of onto the machine's keyboard (a network game
  // orders them first).
  void setKeySink(std::function<void(bool down, const pc::Key&)> sink) { keys_.setKeySink(std::move(sink)); }

  // Where the player is, asked at each controller event.
  void setContext(std::function<InputContext()> context) { keys_.setContext(std::move(context)); }

  // False when SDL has no controller support here.
  bool available() const { return available_; }

  // A controller event (others are ignored): presses and releases keys on
  // the machine at its present time, takes up and lets go controllers.
  // True when a key was pressed or released.
  bool handle(const SDL_Event& event, pc::Machine& machine);

  // A keyboard key the controls remap where the player is now: `key` is
  // what it presses (none: nothing). False for a key that types as it is.
  bool remapsKey(std::int32_t sym, std::optional<pc::Key>& key) const { return keys_.remapsKey(sym, key); }

  // Which controller plays which side: "left: NAME, right: none".
  std::string assignment() const { return keys_.assignment(); }
  // The notice for the window's title when the assignment changed:
  // "controllers left: NAME, right: none".
  std::optional<std::string> assignmentNotice();

 private:
  void connect(int deviceIndex);
  bool disconnect(std::int32_t id, pc::Machine& machine);

  PadKeys keys_;
  bool available_ = false;
  // The open controllers, by SDL's instance id.
  std::vector<std::pair<std::int32_t, _SDL_GameController*>> open_;
};

}  // namespace host
