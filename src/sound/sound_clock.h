// The music clock and its timer handler, installed on the user-tick vector
// while music plays.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

namespace stackle {

constexpr std::size_t kOutputQueueSize = 512;

// The music clock's records.
struct SoundClock {
  std::uint32_t musicTime = 0;
  std::uint32_t nextEventTime = 0;
  std::uint32_t eventIndex = 0;
  std::uint32_t tickIncrement = 15;  // 15, or 10 at the fine rate
  std::uint32_t musicPlaying = 0;
  pc::InterruptHandler oldTimerVector = nullptr;
  std::uint8_t outputQueue[kOutputQueueSize] = {};
  std::int16_t queueLength = 0;
};
extern SoundClock soundClock;
void resetSoundClock();


constexpr std::uint16_t fineRateDivisor = 0xAAFF;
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
