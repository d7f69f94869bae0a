// A music module as the player reads it: five 16-byte tables of per-track
// settings and a time-ordered list of 32-bit events.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kTracks = 16;
constexpr int kFirstDrumTrack = 11;  // tracks 11-15 strike the FM chip's drums
constexpr int kRhythmEntry = 11;     // trackChannels[11] switches rhythm mode
constexpr std::size_t kMaxEvents = 8192;
constexpr int kLowestNote = 1, kHighestNote = 61;

struct Module {
  std::array<std::uint8_t, kTracks> trackInstrument{};
  std::array<std::uint8_t, kTracks> trackQuantize{};
  std::array<std::uint8_t, kTracks> trackChannels{};
  std::array<std::uint8_t, kTracks> reserved{};
  std::array<std::uint8_t, kTracks> trackVolume{};
  std::vector<std::uint32_t> events;
};

// One 32-bit event: bits 0-5 note, bit 6 on, bit 7 speaker-only (the FM
// and MIDI devices ignore an event with it set), bits 8-11 track,
// bits 12-31 time.
struct Event {
  int note = 0;
  bool on = false;
  bool speakerOnly = false;
  int track = 0;
  std::uint32_t time = 0;
};

inline std::uint32_t packEvent(const Event& e) {
  return static_cast<std::uint32_t>(e.note & 0x3F) | (e.on ? 0x40u : 0u) | (e.speakerOnly ? 0x80u : 0u) |
         static_cast<std::uint32_t>(e.track & 0x0F) << 8 | e.time << 12;
}

inline Event unpackEvent(std::uint32_t v) {
  return Event{static_cast<int>(v & 0x3F), (v & 0x40) != 0, (v & 0x80) != 0, static_cast<int>((v >> 8) & 0x0F),
               v >> 12};
}

// The player's time grid of a track: it moves each event to the nearest
// multiple of 240 / trackQuantize time units, halves going up.
inline std::uint32_t quantum(std::uint8_t quantize) { return quantize ? 240u / quantize : 0u; }
inline std::uint32_t snapToQuantum(std::uint32_t time, std::uint32_t q) { return q * ((time + q / 2) / q); }

// The fine rate (10 time units per timer tick instead of 15) is chosen by
// these two header values.
inline bool usesFineRate(const Module& m) { return m.trackQuantize[0] == 3 || m.trackQuantize[1] == 6; }
inline std::uint32_t tickIncrement(const Module& m) { return usesFineRate(m) ? 10u : 15u; }

std::string encodeModule(const Module& m);
// Returns false when the bytes are too short for the header or the events.
bool decodeModule(const std::string& bytes, Module& m);

}  // namespace music
