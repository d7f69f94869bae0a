/*
 * Connects SDL game controllers to the controls. Gamepads owns the SDL controller handles in open_
 * and passes each device, button and left-stick event to keys_, which was built from the Controls
 * and the screen-context callback. A host calls handle for each SDL event; the bool it returns is
 * what keys_ reports for that event.
 */
#include "host/gamepads.h"

#include <SDL.h>

#include <algorithm>
#include <iostream>

namespace host {

// If the controller subsystem cannot start, available_ stays false. handle then ignores every
// event, and the destructor does not quit the subsystem.
Gamepads::Gamepads(Controls controls, std::function<InputContext()> context)
    : keys_(std::move(controls), std::move(context)) {
  available_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!available_) std::cerr << "stackle: no game controllers: " << SDL_GetError() << "\n";
}

Gamepads::~Gamepads() {
  for (auto& [id, controller] : open_) SDL_GameControllerClose(controller);
  if (available_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::handle(const SDL_Event& e, pc::Machine& machine) {
  if (!available_) return false;
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      connect(e.cdevice.which);
      return false;
    case SDL_CONTROLLERDEVICEREMOVED:
      return disconnect(e.cdevice.which, machine);
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      return keys_.button(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, machine);
    case SDL_CONTROLLERAXISMOTION:
      // Only the left stick's axes are passed on, as 0 for x and 1 for y; every other axis is
      // ignored.
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) return keys_.stick(e.caxis.which, 0, e.caxis.value, machine);
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) return keys_.stick(e.caxis.which, 1, e.caxis.value, machine);
      return false;
    default:
      return false;
  }
}

// The added event carries a device index, while later events carry an instance id. The id is
// looked up first so that a controller already known is not opened a second time.
void Gamepads::connect(int deviceIndex) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (keys_.connected(id)) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) {
    std::cerr << "stackle: cannot use game controller " << deviceIndex << ": " << SDL_GetError() << "\n";
    return;
  }
  // The id is read again from the opened controller, so open_ and keys_ use the same id that
  // button and axis events will carry.
  id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  const char* name = SDL_GameControllerName(controller);
  open_.emplace_back(id, controller);
  keys_.connect(id, name ? name : "controller");
}

// keys_ is told first, with the machine. The handle is closed only if this object opened it, and
// an unknown id changes nothing in open_.
bool Gamepads::disconnect(std::int32_t id, pc::Machine& machine) {
  bool keys = keys_.disconnect(id, machine);
  auto it = std::find_if(open_.begin(), open_.end(), [id](const auto& o) { return o.first == id; });
  if (it != open_.end()) {
    SDL_GameControllerClose(it->second);
    open_.erase(it);
  }
  return keys;
}

// Gives text only once per change that keys_ reports; afterwards it gives none until the next
// change.
std::optional<std::string> Gamepads::assignmentNotice() {
  if (!keys_.takeAssignmentChange()) return std::nullopt;
  return "controllers " + assignment();
}

}  // namespace host
