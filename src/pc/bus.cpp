#include "pc/bus.h"

namespace pc {

void PortBus::claim(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (std::uint32_t p = first; p <= last; ++p) devices_[p] = device;
}

std::uint8_t PortBus::in(std::uint16_t port, Clocks now) {
  PortDevice* d = devices_[port];
  return d ? d->in(port, now) : 0xFF;
}

void PortBus::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  if (observer_) observer_(now, port, value);
  if (PortDevice* d = devices_[port]) d->out(port, value, now);
}

}  // namespace pc
