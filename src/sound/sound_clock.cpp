#include "sound/sound_clock.h"

namespace stackle {

std::uint32_t musicTime = 0;
std::uint32_t nextEventTime = 0;
std::uint32_t eventIndex = 0;
std::uint32_t tickIncrement = 15;
std::uint32_t musicPlaying = 0;
pc::InterruptHandler oldTimerVector = nullptr;
std::uint8_t outputQueue[512] = {};
std::int16_t queueLength = 0;

void musicTick(pc::Machine&) {}

}  // namespace stackle
