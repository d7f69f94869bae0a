#include "pc/bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

// Writes down what reaches it, into a log it shares with the observer, so
// that the order of the two shows.
class LoggingDevice : public PortDevice {
 public:
  LoggingDevice(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  std::uint8_t in(std::uint16_t port, Clocks) override { return static_cast<std::uint8_t>(port); }
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override {
    log_.push_back(name_ + " " + std::to_string(now) + " " + std::to_string(port) + " " + std::to_string(value));
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

struct BusCase {
  const char* name;
  bool observed;
  std::vector<std::string> expected;
};

class Bus : public testing::TestWithParam<BusCase> {};

// Port 0x40 is claimed by one device, 0x41-0x42 by one and then 0x42 again
// by another, 0x50 by nobody.
TEST_P(Bus, WritesReachTheLatestClaimAfterTheObserver) {
  std::vector<std::string> log;
  LoggingDevice a("a", log), b("b", log);
  PortBus bus;
  bus.claim(0x40, 0x42, &a);
  bus.claim(0x42, 0x42, &b);
  if (GetParam().observed) {
    bus.observeWrites([&log](Clocks now, std::uint16_t port, std::uint8_t value) {
      log.push_back("trace " + std::to_string(now) + " " + std::to_string(port) + " " + std::to_string(value));
    });
  }
  bus.out(0x40, 1, 10);
  bus.out(0x42, 2, 11);
  bus.out(0x50, 3, 12);
  EXPECT_EQ(log, GetParam().expected);
  EXPECT_EQ(bus.in(0x41, 0), 0x41);
  EXPECT_EQ(bus.in(0x50, 0), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Tracing, Bus,
    testing::Values(BusCase{"Untraced", false, {"a 10 64 1", "b 11 66 2"}},
                    BusCase{"Traced",
                            true,
                            {"trace 10 64 1", "a 10 64 1", "trace 11 66 2", "b 11 66 2", "trace 12 80 3"}}),
    [](const testing::TestParamInfo<BusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
