// What the sound devices tell the mixer: timestamped events, handed from the
// program's thread to the sound side through one queue. The two sides share
// nothing else, so the queue is the only place that locks, and the sound
// side never waits for it.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "pc/clock.h"
#include "pc/timer.h"

namespace pc {

// Timer channel 2 and port 61h as the speaker cone sees them.
struct SpeakerEvent {
  Timer::SpeakerState state;
  bool countLoaded = false;  // the counter restarts with a freshly loaded count
};

// A new output level of the parallel-port DAC (8-bit unsigned).
struct DacEvent {
  std::uint8_t level = 0x80;
};

// The two DMA cards, each one phrase at a time.
enum class PcmCard : std::uint8_t { Blaster, ProAudio };

// A phrase starts: its samples (8-bit unsigned) were taken from memory when
// the transfer began; a new phrase on the same card replaces the old.
struct PcmStartEvent {
  PcmCard card = PcmCard::Blaster;
  double rate = 0;  // samples per second
  std::vector<std::uint8_t> samples;
};

struct PcmStopEvent {
  PcmCard card = PcmCard::Blaster;
};

// The card's own speaker switch (Sound Blaster D1h/D3h).
struct PcmSpeakerEvent {
  PcmCard card = PcmCard::Blaster;
  bool on = false;
};

// One complete MIDI message (running status already expanded).
struct MidiMessage {
  std::uint8_t status = 0, data1 = 0, data2 = 0;
  int size() const;  // bytes on the wire: 1, 2 or 3
  bool operator==(const MidiMessage&) const = default;
};

// A register write to the FM chip.
struct FmEvent {
  std::uint8_t reg = 0, value = 0;
};

struct SoundEvent {
  SoundEvent() = default;
  // The event goes straight into its place in `what`.
  template <class Event>
  SoundEvent(Clocks at, Event&& event) : time(at), what(std::forward<Event>(event)) {}

  Clocks time = 0;
  std::variant<SpeakerEvent, DacEvent, PcmStartEvent, PcmStopEvent, PcmSpeakerEvent, MidiMessage, FmEvent> what;
};

class SoundQueue {
 public:
  // The program's side: events in virtual-time order. The event is built
  // in its place in the queue, never built first and then moved in.
  template <class Event>
  void push(Clocks time, Event&& what) {
    if (!open_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace_back(time, std::forward<Event>(what));
  }

  // The sound side: appends everything queued so far to `out`. Never waits:
  // if the program's side holds the lock this moment, returns false and the
  // events come with the next call (rendered late, at once).
  // When no one will ever render: events are dropped from now on.
  void close() {
    open_.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
  }

  bool takeAll(std::vector<SoundEvent>& out) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (out.empty()) {
      out.swap(pending_);
    } else {
      for (SoundEvent& e : pending_) out.push_back(std::move(e));
      pending_.clear();
    }
    return true;
  }

 private:
  std::atomic<bool> open_{true};
  std::mutex mutex_;
  std::vector<SoundEvent> pending_;
};

}  // namespace pc
