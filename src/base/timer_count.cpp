/*
 * Writes the channel 0 count to port 0x40, low byte then high byte; programTimerCount first sets
 * the mode through port 0x43, while restoreStandardTimerRate relies on the mode already set.
 */
#include "base/timer_count.h"

#include "base/records.h"
#include "pc/machine.h"

namespace stackle {

void writeTimerCount(pc::Machine& pc, std::uint16_t count) {
  pc.outPort(0x40, static_cast<std::uint8_t>(count & 0xFF));
  pc.outPort(0x40, static_cast<std::uint8_t>(count >> 8));
}

void programTimerCount(pc::Machine& pc, std::uint16_t count) {
  pc.outPort(0x43, 0x36);  // channel 0, low then high byte, square wave
  writeTimerCount(pc, count);
}

void restoreStandardTimerRate(pc::Machine& pc) {
  timerDivisor = 65535;
  writeTimerCount(pc, 0);
}

}  // namespace stackle
