#include "sound/sound_clock.h"

#include "sound/music.h"

namespace stackle {

std::uint32_t musicTime = 0;
std::uint32_t nextEventTime = 0;
std::uint32_t eventIndex = 0;
std::uint32_t tickIncrement = 15;
std::uint32_t musicPlaying = 0;
pc::InterruptHandler oldTimerVector = nullptr;
std::uint8_t outputQueue[512] = {};
std::int16_t queueLength = 0;

namespace {

void writeTimerCount(pc::Machine& pc, std::uint8_t low, std::uint8_t high) {
  pc.outPort(0x43, 0x36);  // channel 0, low then high byte, square wave
  pc.outPort(0x40, low);
  pc.outPort(0x40, high);
}

}  // namespace

std::uint32_t dueTime(std::uint32_t event) { return dueTime(event, trackQuantize); }

std::uint32_t dueTime(std::uint32_t event, const std::uint8_t* trackQuantizeTable) {
  // loadMusic refuses modules with a quantization outside 1-240 on a track
  // that has events; the guard only keeps the division defined.
  std::uint16_t quantize = trackQuantizeTable[eventTrack(event)];
  std::uint32_t q = (quantize == 0 || quantize > 240) ? 1 : 240 / quantize;
  return q * ((eventTime(event) + q / 2) / q);
}

void queueByte(std::uint8_t value) {
  if (queueLength < 0 || static_cast<std::size_t>(queueLength) >= kOutputQueueSize) return;
  outputQueue[queueLength++] = value;
}

// One timer interrupt while music plays. The event loop plays at most one
// pass over the event list and stops while the queue could not take another
// event's bytes: events left over are already due and play at the next tick.
// While sendMidiPrograms is sending, the clock runs on and the due events
// wait for the next tick, so a program change is never split.
void musicTick(pc::Machine& pc) {
  musicTime += tickIncrement;
  if (musicTime >= nextEventTime && !midiProgramsSending) {
    queueLength = 0;
    for (std::uint32_t played = 0;
         nextEventTime <= musicTime && played < eventCount &&
         static_cast<std::size_t>(queueLength) + kMaxEventBytes <= kOutputQueueSize;
         ++played) {
      interpretEvent(pc);
      if (++eventIndex >= eventCount) {
        eventIndex = 0;
        musicTime = eventTime(musicEvent(pc, 0)) - 1;
      }
      nextEventTime = dueTime(musicEvent(pc, eventIndex));
    }
    sendOutputQueue(pc);
  }
  pc.outPort(0x20, 0x20);  // end of interrupt; the old handler is not chained
}

void startSoundClock(pc::Machine& pc) {
  musicPlaying = 0;
  musicTime = nextEventTime = eventTime(musicEvent(pc, 0)) - 1;
  eventIndex = 0;
  musicPlaying = 1;
  writeTimerCount(pc, 0x00, 0x00);
  if (tickIncrement == 10) writeTimerCount(pc, fineRateDivisor & 0xFF, fineRateDivisor >> 8);
  // A second start without a stop would otherwise save musicTick itself as
  // the vector to restore, and the handler would never come off.
  if (pc.getVector(0x1C) != musicTick) oldTimerVector = pc.getVector(0x1C);
  pc.setVector(0x1C, musicTick);
}

void stopSoundClock(pc::Machine& pc) {
  writeTimerCount(pc, 0x00, 0x00);
  pc.setVector(0x1C, oldTimerVector);
}

}  // namespace stackle
