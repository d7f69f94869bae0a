#include "host/gamepads.h"

#include <SDL.h>

#include <algorithm>
#include <iostream>

namespace host {

namespace {

// The left stick counts as pushed beyond kStickPressed and as let go again
// within kStickReleased, so that a stick held near the edge does not chatter.
constexpr int kStickPressed = 16000;
constexpr int kStickReleased = 10000;

// How long the window title shows which controller plays which side.
constexpr auto kNoticeTime = std::chrono::seconds(4);

}  // namespace

Gamepads::Gamepads(Controls controls, std::function<InputContext()> context)
    : controls_(std::move(controls)), context_(std::move(context)) {
  available_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!available_) std::cerr << "stackle: no game controllers: " << SDL_GetError() << "\n";
}

Gamepads::~Gamepads() {
  for (auto& pad : sides_)
    if (pad) SDL_GameControllerClose(pad->controller);
  for (Pad& pad : spares_) SDL_GameControllerClose(pad.controller);
  if (available_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::handle(const SDL_Event& e, pc::Machine& machine) {
  if (!available_) return false;
  Side side{};
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      connect(e.cdevice.which);
      return false;
    case SDL_CONTROLLERDEVICEREMOVED:
      return disconnect(e.cdevice.which, machine);
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      Pad* pad = find(e.cbutton.which, side);
      if (!pad || e.cbutton.button >= kPadButtons) return false;
      if (e.type == SDL_CONTROLLERBUTTONDOWN) return inputDown(*pad, side, e.cbutton.button, machine);
      return inputUp(*pad, e.cbutton.button, machine);
    }
    case SDL_CONTROLLERAXISMOTION: {
      Pad* pad = find(e.caxis.which, side);
      if (!pad) return false;
      PadInput less, more;  // toward the negative end of the axis, and the positive
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        less = kStickLeft;
        more = kStickRight;
      } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        less = kStickUp;  // SDL's y axis points down
        more = kStickDown;
      } else {
        return false;
      }
      int v = e.caxis.value;
      bool keys = false;
      // Let go first, then push: a stick flicked across ends one direction
      // before it starts the other.
      if (v > -kStickReleased) keys = inputUp(*pad, less, machine) || keys;
      if (v < kStickReleased) keys = inputUp(*pad, more, machine) || keys;
      if (v <= -kStickPressed) keys = inputDown(*pad, side, less, machine) || keys;
      if (v >= kStickPressed) keys = inputDown(*pad, side, more, machine) || keys;
      return keys;
    }
    default:
      return false;
  }
}

void Gamepads::connect(int deviceIndex) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  Side side{};
  if (find(id, side)) return;
  for (const Pad& spare : spares_)
    if (spare.id == id) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) {
    std::cerr << "stackle: cannot use game controller " << deviceIndex << ": " << SDL_GetError() << "\n";
    return;
  }
  Pad pad;
  pad.controller = controller;
  pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  const char* name = SDL_GameControllerName(controller);
  pad.name = name ? name : "controller";
  for (auto& slot : sides_) {
    if (!slot) {
      slot = std::move(pad);
      assignmentChanged_ = true;
      return;
    }
  }
  spares_.push_back(std::move(pad));
}

bool Gamepads::disconnect(std::int32_t id, pc::Machine& machine) {
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    if (it->id == id) {
      SDL_GameControllerClose(it->controller);
      spares_.erase(it);
      return false;
    }
  }
  Side side{};
  Pad* pad = find(id, side);
  if (!pad) return false;
  bool keys = releaseAll(*pad, machine);
  SDL_GameControllerClose(pad->controller);
  auto& slot = sides_[static_cast<std::size_t>(side)];
  slot.reset();
  if (!spares_.empty()) {
    slot = std::move(spares_.front());
    spares_.erase(spares_.begin());
  }
  assignmentChanged_ = true;
  return keys;
}

Gamepads::Pad* Gamepads::find(std::int32_t id, Side& side) {
  for (std::size_t s = 0; s < sides_.size(); ++s) {
    if (sides_[s] && sides_[s]->id == id) {
      side = static_cast<Side>(s);
      return &*sides_[s];
    }
  }
  return nullptr;
}

std::optional<pc::Key> Gamepads::keyOf(Side side, PadInput input) const {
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

bool Gamepads::inputDown(Pad& pad, Side side, PadInput input, pc::Machine& machine) {
  auto& held = pad.held[static_cast<std::size_t>(input)];
  if (held) return false;  // already down: the machine repeats it
  held = keyOf(side, input);
  if (!held) return false;
  press(*held, machine);
  return true;
}

bool Gamepads::inputUp(Pad& pad, PadInput input, pc::Machine& machine) {
  auto& held = pad.held[static_cast<std::size_t>(input)];
  if (!held) return false;
  // The key it pressed, even when the player has since moved on to another
  // screen where it would press another.
  release(*held, machine);
  held.reset();
  return true;
}

bool Gamepads::releaseAll(Pad& pad, pc::Machine& machine) {
  bool keys = false;
  for (PadInput i = 0; i < kPadInputs; ++i) keys = inputUp(pad, i, machine) || keys;
  return keys;
}

void Gamepads::press(const pc::Key& key, pc::Machine& machine) {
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

void Gamepads::release(const pc::Key& key, pc::Machine& machine) {
  auto it = std::find_if(down_.begin(), down_.end(), [&](const auto& d) { return d.first == key; });
  if (it == down_.end()) return;
  if (--it->second > 0) return;
  down_.erase(it);
  if (sink_)
    sink_(false, key);
  else
    machine.release(key);
}

bool Gamepads::remapsKey(std::int32_t sym, std::optional<pc::Key>& key) const {
  if (!context_ || context_() != InputContext::Game) return false;
  auto it = controls_.gameKeys.find(sym);
  if (it == controls_.gameKeys.end()) return false;
  key = programKey(it->second.first, it->second.second);
  return true;
}

std::string Gamepads::assignment() const {
  auto nameOf = [](const std::optional<Pad>& pad) { return pad ? pad->name : std::string("none"); };
  return "left: " + nameOf(sides_[0]) + ", right: " + nameOf(sides_[1]);
}

std::optional<std::string> Gamepads::windowTitle(std::chrono::steady_clock::time_point now) {
  if (assignmentChanged_) {
    assignmentChanged_ = false;
    noticeUntil_ = now + kNoticeTime;
    return "Stackle - controllers " + assignment();
  }
  if (noticeUntil_ && now >= *noticeUntil_) {
    noticeUntil_.reset();
    return "Stackle";
  }
  return std::nullopt;
}

}  // namespace host
