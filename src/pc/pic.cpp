#include "pc/pic.h"

namespace pc {

void InterruptController::attach(PortBus& bus) { bus.claim(0x20, 0x21, this); }

std::uint8_t InterruptController::in(std::uint16_t port, Clocks) {
  return port == 0x21 ? mask_ : 0x00;
}

void InterruptController::out(std::uint16_t port, std::uint8_t value, Clocks) {
  if (port == 0x21) mask_ = value;
  // Port 20h: end of interrupt. Requests are delivered one at a time by the
  // machine, so there is nothing in service to clear.
}

bool InterruptController::requestTimer() {
  if (!timerMasked()) return true;
  timerPending_ = true;
  return false;
}

bool InterruptController::takePendingTimer() {
  if (timerMasked() || !timerPending_) return false;
  timerPending_ = false;
  return true;
}

}  // namespace pc
