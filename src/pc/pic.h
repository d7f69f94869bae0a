// The interrupt controller, as far as the timer's line goes: the mask
// register at 21h and end of interrupt at 20h. A request on a masked line is
// kept as one pending request and delivered when the line is unmasked;
// further requests while it is masked are lost, as the chip keeps only one.
#pragma once
#include "pc/bus.h"

namespace pc {

class InterruptController : public PortDevice {
 public:
  void attach(PortBus& bus);
  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

  bool timerMasked() const { return mask_ & 1; }
  // A timer request: true when it is to be delivered now.
  bool requestTimer();
  // After an unmask: true once if a request was kept while masked.
  bool takePendingTimer();

 private:
  std::uint8_t mask_ = 0;
  bool timerPending_ = false;
};

}  // namespace pc
