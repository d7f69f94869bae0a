// The count of timer channel 0, which sets the rate of the timer ticks (and
// so of clockMs, the game and the music).
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// Writes a count to channel 0 in the access mode the channel was last set
// to (low byte, then high byte); 0 counts 65,536.
void writeTimerCount(pc::Machine& pc, std::uint16_t count);
// Sets channel 0 to low-then-high access and square waves, then writes the
// count.
void programTimerCount(pc::Machine& pc, std::uint16_t count);
// Back to the standard rate of about 18.2 ticks a second: timerDivisor
// 65,535 and the count 0 (65,536) written.
void restoreStandardTimerRate(pc::Machine& pc);

}  // namespace stackle
