/*
 * Converts a Module to the byte layout the player reads, and back. The layout is the five
 * per-track tables in fixed order, 16 bytes each, then a little-endian 16-bit event count, then
 * each event as four little-endian bytes. encodeModule and decodeModule walk the tables in the
 * same order, so a change to one list must be made to the other.
 */
#include "music/module.h"

namespace music {

std::string encodeModule(const Module& m) {
  std::string out;
  for (const auto* table : {&m.trackInstrument, &m.trackQuantize, &m.trackChannels, &m.reserved, &m.trackVolume})
    out.append(table->begin(), table->end());
  auto count = static_cast<std::uint16_t>(m.events.size());
  out.push_back(static_cast<char>(count & 0xFF));
  out.push_back(static_cast<char>(count >> 8));
  for (std::uint32_t e : m.events)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((e >> shift) & 0xFF));
  return out;
}

bool decodeModule(const std::string& bytes, Module& m) {
  constexpr std::size_t kHeader = 5 * kTracks + 2;
  if (bytes.size() < kHeader) return false;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t at = 0;
  for (auto* table : {&m.trackInstrument, &m.trackQuantize, &m.trackChannels, &m.reserved, &m.trackVolume})
    for (auto& v : *table) v = byte(at++);
  // The count is read without checking it against kMaxEvents, so any 16-bit value is accepted
  // here.
  std::size_t count = byte(at) | byte(at + 1) << 8;
  at += 2;
  // The whole event block must fit. For example, a count of 3 needs 82 + 12 = 94 bytes; any bytes
  // after the events are ignored.
  if (bytes.size() < at + 4 * count) return false;
  m.events.assign(count, 0);
  for (auto& e : m.events) {
    e = static_cast<std::uint32_t>(byte(at)) | static_cast<std::uint32_t>(byte(at + 1)) << 8 |
        static_cast<std::uint32_t>(byte(at + 2)) << 16 | static_cast<std::uint32_t>(byte(at + 3)) << 24;
    at += 4;
  }
  return true;
}

}  // namespace music
