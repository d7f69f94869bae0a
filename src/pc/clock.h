// Virtual time of the machine: counted in timer input clocks since power-on.
#pragma once
#include <cstdint>

namespace pc {

using Clocks = std::uint64_t;

constexpr Clocks kTimerHz = 1193182;  // the timer's input clock

constexpr Clocks msToClocks(std::uint64_t ms) { return ms * kTimerHz / 1000; }
constexpr std::uint64_t clocksToMs(Clocks c) { return c * 1000 / kTimerHz; }
constexpr std::uint64_t clocksToUs(Clocks c) { return c * 1000000 / kTimerHz; }

}  // namespace pc
