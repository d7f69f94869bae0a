// The music clock and its timer handler, installed on the user-tick vector
// while music plays.
#pragma once
#include <cstddef>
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
constexpr std::size_t kOutputQueueSize = sizeof outputQueue;
// The most bytes one event adds to the queue (an AdLib note-on or drum hit).
constexpr std::size_t kMaxEventBytes = 8;

void musicTick(pc::Machine& pc);

// The fields of a 32-bit module event the clock needs.
constexpr std::uint32_t eventTrack(std::uint32_t event) { return (event >> 8) & 0x0F; }
constexpr std::uint32_t eventTime(std::uint32_t event) { return event >> 12; }
// The time an event is due: its time moved to the nearest multiple of its
// track's quantum, halves going up.
// The quantizations are those of the loaded module, or the given table of
// 16 (a module being checked before it is taken).
std::uint32_t dueTime(std::uint32_t event);
std::uint32_t dueTime(std::uint32_t event, const std::uint8_t* trackQuantizeTable);

// Appends one device byte to outputQueue; a byte that does not fit is
// dropped (the tick never lets it come to that).
void queueByte(std::uint8_t value);

// The timer steps of startMusic and stopMusic.
void startSoundClock(pc::Machine& pc);
void stopSoundClock(pc::Machine& pc);

}  // namespace stackle
