#include "pc/bus.h"

namespace pc {

void PortBus::claim(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (std::uint32_t p = first; p <= last; ++p) devices_[p] = device;
}

std::uint8_t PortBus::in(std::uint16_t port, Clocks now) {
  PortDevice* d = devices_[port];
  return d ? d->in(port, now) : 0xFF;
}

namespace {

// Out of line, so that a write nobody traces saves no registers for it and
// goes on to its device in a jump.
[[gnu::noinline]] void tracedOut(const PortBus::WriteObserver& observer, PortDevice* device, std::uint16_t port,
                                 std::uint8_t value, Clocks now) {
  observer(now, port, value);
  if (device) device->out(port, value, now);
}

}  // namespace

void PortBus::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  PortDevice* d = devices_[port];
  if (observer_) [[unlikely]]
    return tracedOut(observer_, d, port, value, now);
  if (d) d->out(port, value, now);
}

}  // namespace pc
