#include "host/pad_keys.h"

#include <algorithm>

namespace host {

namespace {

// The left stick counts as pushed beyond kStickPressed and as let go again
// within kStickReleased, so that a stick held near the edge does not chatter.
constexpr int kStickPressed = 16000;
constexpr int kStickReleased = 10000;

}  // namespace

PadKeys::PadKeys(Controls controls, std::function<InputContext()> context)
    : controls_(std::move(controls)), context_(std::move(context)) {}

bool PadKeys::connect(std::int32_t id, std::string name) {
  if (connected(id)) return false;
  Pad pad;
  pad.id = id;
  pad.name = std::move(name);
  for (auto& slot : sides_) {
    if (!slot) {
      slot = std::move(pad);
      assignmentChanged_ = true;
      return true;
    }
  }
  spares_.push_back(std::move(pad));
  return true;
}

bool PadKeys::connected(std::int32_t id) const {
  for (const auto& pad : sides_)
    if (pad && pad->id == id) return true;
  for (const Pad& spare : spares_)
    if (spare.id == id) return true;
  return false;
}

bool PadKeys::disconnect(std::int32_t id, pc::Machine& machine) {
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    if (it->id == id) {
      spares_.erase(it);
      return false;
    }
  }
  Side side{};
  Pad* pad = find(id, side);
  if (!pad) return false;
  bool keys = false;
  for (PadInput i = 0; i < kPadInputs; ++i) keys = inputUp(*pad, i, machine) || keys;
  auto& slot = sides_[static_cast<std::size_t>(side)];
  slot.reset();
  if (!spares_.empty()) {
    slot = std::move(spares_.front());
    spares_.erase(spares_.begin());
  }
  assignmentChanged_ = true;
  return keys;
}

bool PadKeys::button(std::int32_t id, PadInput input, bool down, pc::Machine& machine) {
  Side side{};
  Pad* pad = find(id, side);
  if (!pad || input < 0 || input >= kPadButtons) return false;
  return down ? inputDown(*pad, side, input, machine) : inputUp(*pad, input, machine);
}

bool PadKeys::stick(std::int32_t id, int axis, int value, pc::Machine& machine) {
  Side side{};
  Pad* pad = find(id, side);
  if (!pad || (axis != 0 && axis != 1)) return false;
  // Toward the negative end of the axis, and the positive; y points down.
  PadInput less = axis == 0 ? kStickLeft : kStickUp;
  PadInput more = axis == 0 ? kStickRight : kStickDown;
  bool keys = false;
  // Let go first, then push: a stick flicked across ends one direction
  // before it starts the other.
  if (value > -kStickReleased) keys = inputUp(*pad, less, machine) || keys;
  if (value < kStickReleased) keys = inputUp(*pad, more, machine) || keys;
  if (value <= -kStickPressed) keys = inputDown(*pad, side, less, machine) || keys;
  if (value >= kStickPressed) keys = inputDown(*pad, side, more, machine) || keys;
  return keys;
}

PadKeys::Pad* PadKeys::find(std::int32_t id, Side& side) {
  for (std::size_t s = 0; s < sides_.size(); ++s) {
    if (sides_[s] && sides_[s]->id == id) {
      side = static_cast<Side>(s);
      return &*sides_[s];
    }
  }
  return nullptr;
}

std::optional<pc::Key> PadKeys::keyOf(Side side, PadInput input) const {
  InputContext context = context_ ? context_() : InputContext::Menus;
  auto s = static_cast<std::size_t>(side), i = static_cast<std::size_t>(input);
  switch (context) {
    case InputContext::Game:
      return programKey(side, controls_.gamePad[s][i]);
    case InputContext::Chart:
      return programKey(context, side, controls_.menuPad[i]);
    case InputContext::Menus:
      // The first controller connected drives the menus; the other
      // controller, when the first is gone.
      if (side == Side::Right && sides_[0]) return std::nullopt;
      return programKey(context, side, controls_.menuPad[i]);
  }
  return std::nullopt;
}

bool PadKeys::inputDown(Pad& pad, Side side, PadInput input, pc::Machine& machine) {
  auto& held = pad.held[static_cast<std::size_t>(input)];
  if (held) return false;  // already down: the machine repeats it
  held = keyOf(side, input);
  if (!held) return false;
  press(*held, machine);
  return true;
}

bool PadKeys::inputUp(Pad& pad, PadInput input, pc::Machine& machine) {
  auto& held = pad.held[static_cast<std::size_t>(input)];
  if (!held) return false;
  // The key it pressed, even when the player has since moved on to another
  // screen where it would press another.
  release(*held, machine);
  held.reset();
  return true;
}

void PadKeys::press(const pc::Key& key, pc::Machine& machine) {
  auto it = std::find_if(down_.begin(), down_.end(), [&](const auto& d) { return d.first == key; });
  if (it != down_.end()) {
    ++it->second;
    return;
  }
  down_.emplace_back(key, 1);
  if (sink_)
    sink_(true, key);
  else
    machine.press(key);
}

void PadKeys::release(const pc::Key& key, pc::Machine& machine) {
  auto it = std::find_if(down_.begin(), down_.end(), [&](const auto& d) { return d.first == key; });
  if (it == down_.end()) return;
  if (--it->second > 0) return;
  down_.erase(it);
  if (sink_)
    sink_(false, key);
  else
    machine.release(key);
}

bool PadKeys::remapsKey(std::int32_t sym, std::optional<pc::Key>& key) const {
  if (!context_ || context_() != InputContext::Game) return false;
  auto it = controls_.gameKeys.find(sym);
  if (it == controls_.gameKeys.end()) return false;
  key = programKey(it->second.first, it->second.second);
  return true;
}

std::string PadKeys::assignment() const {
  auto nameOf = [](const std::optional<Pad>& pad) { return pad ? pad->name : std::string("none"); };
  return "left: " + nameOf(sides_[0]) + ", right: " + nameOf(sides_[1]);
}

}  // namespace host
