// The I/O port bus: every port the program reads or writes reaches the
// device that claims it. Unclaimed ports read FFh and ignore writes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t in(std::uint16_t port, Clocks now) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value, Clocks now) = 0;
};

class PortBus {
 public:
  // Claims the inclusive port range [first, last] for a device; a later claim
  // of the same port wins.
  void claim(std::uint16_t first, std::uint16_t last, PortDevice* device);
  std::uint8_t in(std::uint16_t port, Clocks now);
  void out(std::uint16_t port, std::uint8_t value, Clocks now);

  // Called for every port write before the device sees it (port traces).
  using WriteObserver = std::function<void(Clocks, std::uint16_t, std::uint8_t)>;
  void observeWrites(WriteObserver observer) { observer_ = std::move(observer); }

 private:
  std::vector<PortDevice*> devices_ = std::vector<PortDevice*>(0x10000, nullptr);
  WriteObserver observer_;
};

}  // namespace pc
