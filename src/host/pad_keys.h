// Game controllers as keys held down on the machine's keyboard, whatever
// reports them (SDL in the window, the browser in the web page): the first
// controller plays the left side, the second the right side, more wait
// and take a side that frees; one that goes releases every key it held.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/controls.h"
#include "pc/machine.h"

namespace host {

class PadKeys {
 public:
  // `context` tells where the player is (menus without it).
  explicit PadKeys(Controls controls, std::function<InputContext()> context = {});

  void setContext(std::function<InputContext()> context) { context_ = std::move(context); }
  // Keys go here instead of onto the machine's keyboard (a network game
  // orders them first).
  void setKeySink(std::function<void(bool down, const pc::Key&)> sink) { sink_ = std::move(sink); }

  // A controller comes, by an id its reporter gives it. False when it was
  // already there.
  bool connect(std::int32_t id, std::string name);
  // A controller goes: its keys are let go, a waiting one takes its side.
  // True when a key was released.
  bool disconnect(std::int32_t id, pc::Machine& machine);
  bool connected(std::int32_t id) const;

  // A button (by the controls' numbering) goes down or up; the left stick
  // moves (axis 0 across, 1 down; -32768 to 32767). True when a key was
  // pressed or released on the machine.
  bool button(std::int32_t id, PadInput input, bool down, pc::Machine& machine);
  bool stick(std::int32_t id, int axis, int value, pc::Machine& machine);

  // A keyboard key the controls remap where the player is now: `key` is
  // what it presses (none: nothing). False for a key that types as it is.
  bool remapsKey(std::int32_t sym, std::optional<pc::Key>& key) const;

  // Which controller plays which side: "left: NAME, right: none".
  std::string assignment() const;
  // True once after the assignment changed.
  bool takeAssignmentChange() { return std::exchange(assignmentChanged_, false); }

 private:
  struct Pad {
    std::int32_t id = -1;
    std::string name;
    // The key each input holds down, if any.
    std::array<std::optional<pc::Key>, kPadInputs> held{};
  };

  Pad* find(std::int32_t id, Side& side);
  // The key an input presses where the player is now, for the pad of `side`.
  std::optional<pc::Key> keyOf(Side side, PadInput input) const;
  bool inputDown(Pad& pad, Side side, PadInput input, pc::Machine& machine);
  bool inputUp(Pad& pad, PadInput input, pc::Machine& machine);
  // Two inputs may press the same key: the machine sees it go down with
  // the first and up with the last.
  void press(const pc::Key& key, pc::Machine& machine);
  void release(const pc::Key& key, pc::Machine& machine);

  Controls controls_;
  std::function<InputContext()> context_;
  std::function<void(bool down, const pc::Key&)> sink_;
  std::array<std::optional<Pad>, 2> sides_;
  std::vector<Pad> spares_;  // connected beyond two; each takes a side that frees
  std::vector<std::pair<pc::Key, int>> down_;
  bool assignmentChanged_ = false;
};

}  // namespace host
