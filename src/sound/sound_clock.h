// The music clock and its timer handler, installed on the user-tick vector
// while music plays.
#pragma once
#include <cstdint>

#include "pc/machine.h"

namespace stackle {

extern std::uint32_t musicTime;
extern std::uint32_t nextEventTime;
extern std::uint32_t eventIndex;
extern std::uint32_t tickIncrement;  // 15, or 10 at the fine rate
extern std::uint32_t musicPlaying;
extern pc::InterruptHandler oldTimerVector;
extern std::uint8_t outputQueue[512];
extern std::int16_t queueLength;

constexpr std::uint16_t fineRateDivisor = 0xAAFF;

void musicTick(pc::Machine& pc);

}  // namespace stackle
