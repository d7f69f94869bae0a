#include "sound/sound_clock.h"

#include "base/timer_count.h"
#include "sound/music.h"

namespace stackle {

SoundClock soundClock;

void resetSoundClock() { soundClock = SoundClock{}; }

std::uint32_t dueTime(std::uint32_t event) { return dueTime(event, musicPlayer.trackQuantize); }

std::uint32_t dueTime(std::uint32_t event, const std::uint8_t* trackQuantizeTable) {
  // loadMusic refuses modules with a quantization outside 1-240 on a track
  // that has events; the guard only keeps the division defined.
  std::uint16_t quantize = trackQuantizeTable[eventTrack(event)];
  std::uint32_t q = (quantize == 0 || quantize > 240) ? 1 : 240 / quantize;
  return q * ((eventTime(event) + q / 2) / q);
}

void queueByte(std::uint8_t value) {
  if (soundClock.queueLength < 0 || static_cast<std::size_t>(soundClock.queueLength) >= kOutputQueueSize) return;
  soundClock.outputQueue[soundClock.queueLength++] = value;
}

// One timer interrupt while music plays. The event loop plays at most one
// pass over the event list and stops while the queue could not take another
// event's bytes: events left over are already due and play at the next tick.
// While sendMidiPrograms is sending, the clock runs on and the due events
// wait for the next tick, so a program change is never split.
void musicTick(pc::Machine& pc) {
  soundClock.musicTime += soundClock.tickIncrement;
  if (soundClock.musicTime >= soundClock.nextEventTime && !musicPlayer.midiProgramsSending) {
    soundClock.queueLength = 0;
    for (std::uint32_t played = 0;
         soundClock.nextEventTime <= soundClock.musicTime && played < musicPlayer.eventCount &&
         static_cast<std::size_t>(soundClock.queueLength) + kMaxEventBytes <= kOutputQueueSize;
         ++played) {
      interpretEvent(pc);
      if (++soundClock.eventIndex >= musicPlayer.eventCount) {
        soundClock.eventIndex = 0;
        soundClock.musicTime = eventTime(musicEvent(pc, 0)) - 1;
      }
      soundClock.nextEventTime = dueTime(musicEvent(pc, soundClock.eventIndex));
    }
    sendOutputQueue(pc);
  }
  pc.outPort(0x20, 0x20);  // end of interrupt; the old handler is not chained
}

void startSoundClock(pc::Machine& pc) {
  soundClock.musicPlaying = 0;
  soundClock.musicTime = soundClock.nextEventTime = eventTime(musicEvent(pc, 0)) - 1;
  soundClock.eventIndex = 0;
  soundClock.musicPlaying = 1;
  programTimerCount(pc, 0);
  if (soundClock.tickIncrement == 10) programTimerCount(pc, fineRateDivisor);
  // A second start without a stop would otherwise save musicTick itself as
  // the vector to restore, and the handler would never come off.
  if (pc.getVector(0x1C) != musicTick) soundClock.oldTimerVector = pc.getVector(0x1C);
  pc.setVector(0x1C, musicTick);
}

void stopSoundClock(pc::Machine& pc) {
  programTimerCount(pc, 0);
  pc.setVector(0x1C, soundClock.oldTimerVector);
}

}  // namespace stackle
