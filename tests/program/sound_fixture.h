// A machine with the music and speech buffers, a record of port writes,
// fake sound devices answering reads, and module and WAV builders.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/records.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "sound/adlib.h"
#include "sound/music.h"
#include "sound/sound_clock.h"
#include "sound/speech.h"
#include "support/temp_dir.h"

namespace sound_test {

using Write = std::pair<std::uint16_t, std::uint8_t>;
using Writes = std::vector<Write>;

// Answers reads through a function and counts them per port.
class FakeDevice : public pc::PortDevice {
 public:
  explicit FakeDevice(std::function<std::uint8_t(std::uint16_t)> answer) : answer_(std::move(answer)) {}
  // Counts each read per port before answering, so a test can tell how often a status port was
  // polled.
  std::uint8_t in(std::uint16_t port, pc::Clocks) override {
    ++reads[port];
    return answer_(port);
  }
  // Writes are dropped here, since the bus observer that SoundTest installs already records every
  // port write.
  void out(std::uint16_t, std::uint8_t, pc::Clocks) override {}
  std::map<std::uint16_t, int> reads;

 private:
  std::function<std::uint8_t(std::uint16_t)> answer_;
};

// An event: time, track and low byte (note, bit 6 on).
constexpr std::uint32_t event(std::uint32_t time, std::uint32_t track, std::uint32_t low) {
  // Packs time into bits 12 and up, the track into bits 8–11 and the low byte into bits 0–7. For
  // example, noteOn(5, 2, 60) = 0x5000 | 0x200 | 0x7C = 0x527C. A track above 15 spills into the
  // time, and noteOff only differs from noteOn for notes below 0x40.
  return (time << 12) | (track << 8) | low;
}
constexpr std::uint32_t noteOn(std::uint32_t time, std::uint32_t track, std::uint32_t note) {
  return event(time, track, 0x40 | note);
}
constexpr std::uint32_t noteOff(std::uint32_t time, std::uint32_t track, std::uint32_t note) {
  return event(time, track, note);
}

// A module file built in memory, with fields that tests may change before calling bytes().
struct Module {
  std::uint8_t instrument[16] = {};
  std::uint8_t quantize[16] = {240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240};
  // Only the first entry is 9, and the other fifteen are 0.
  std::uint8_t channels[16] = {9};
  std::uint8_t volume[16] = {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
  std::vector<std::uint32_t> events;
  // Lets a test write a count that disagrees with the events actually appended.
  int countOverride = -1;  // the count written, when not events.size()

  // The layout is three 16-byte tables, 16 zero bytes and the volume table (80 bytes), then a
  // two-byte count, low byte first, then each event as 4 bytes, low byte first.
  std::string bytes() const {
    std::string s;
    for (const std::uint8_t* table : {instrument, quantize, channels}) s.append(table, table + 16);
    s.append(16, '\0');
    s.append(volume, volume + 16);
    int count = countOverride >= 0 ? countOverride : static_cast<int>(events.size());
    // Only the low 16 bits of the count are written.
    s += static_cast<char>(count & 0xFF);
    s += static_cast<char>(count >> 8);
    for (std::uint32_t e : events)
      for (int k = 0; k < 4; ++k) s += static_cast<char>(e >> (8 * k));
    return s;
  }
};

// A 44-byte header whose first 16 bytes are text and the rest zero, followed by samples that count
// up from first and wrap at 256. For example, wav(3, 0x40) ends 0x40 0x41 0x42.
inline std::string wav(std::size_t samples, std::uint8_t first = 0x80) {
  std::string s = "RIFF....WAVEfmt ";
  s.resize(44, '\0');
  for (std::size_t i = 0; i < samples; ++i) s += static_cast<char>(first + i);
  return s;
}

class SoundTest : public ::testing::Test {
 protected:
  // The default machine has no environment variables.
  void SetUp() override { makeMachine({}); }

  // Builds a new machine with the given environment, also used for BLASTER cases. attachMpu and
  // any fake device claim ports on the current machine, so they must come after this call.
  void makeMachine(std::map<std::string, std::string> environment) {
    stackle::resetProgram();
    writes.clear();
    pc::Machine::Config config;
    config.gameDir = dir.path();
    config.environment = std::move(environment);
    machine = std::make_unique<pc::Machine>(config, nullptr);
    // Four bytes per event, the size each event takes in Module::bytes().
    stackle::musicEventBuffer = machine->allocate(stackle::kMusicEvents * 4, "music");
    stackle::speechSampleBuffer = machine->allocate(stackle::kSpeechSampleBufferSize, "speech");
    // Appends every port write in order, which is what writesTo, valuesTo and adlibPairs filter.
    machine->bus().observeWrites([this](pc::Clocks, std::uint16_t port, std::uint8_t value) {
      writes.emplace_back(port, value);
    });
  }

  // An MPU-401 that is always ready and has nothing to send.
  void attachMpu(std::function<std::uint8_t(std::uint16_t)> answer = [](std::uint16_t) -> std::uint8_t {
    return 0x80;
  }) {
    // The fixture owns the device, so it lives as long as the machine's claim on ports 0x330 and
    // 0x331.
    mpu = std::make_unique<FakeDevice>(std::move(answer));
    machine->bus().claim(0x330, 0x331, mpu.get());
  }

  // Both ends are inclusive, and the order of writing is kept.
  Writes writesTo(std::uint16_t first, std::uint16_t last) const {
    Writes out;
    for (const Write& w : writes)
      if (w.first >= first && w.first <= last) out.push_back(w);
    return out;
  }
  std::vector<std::uint8_t> valuesTo(std::uint16_t port) const {
    std::vector<std::uint8_t> out;
    for (const Write& w : writes)
      if (w.first == port) out.push_back(w.second);
    return out;
  }
  // AdLib register and value pairs, from the index and data writes.
  Writes adlibPairs() const {
    Writes out;
    for (const Write& w : writes) {
      // A write to 0x388 opens a pair with value 0, and the next write to 0x389 fills it. A data
      // write with no index before it is dropped, and a second data write replaces the first.
      if (w.first == 0x388) out.emplace_back(w.second, 0);
      if (w.first == 0x389 && !out.empty()) out.back().second = w.second;
    }
    return out;
  }
  std::vector<std::uint8_t> queue() const {
    // A copy of the output queue up to queueLength, taken at the moment of the call.
    return {stackle::soundClock.outputQueue, stackle::soundClock.outputQueue + stackle::soundClock.queueLength};
  }

  void loadModule(const Module& m, const char* name = "m.qmd") {
    dir.write(name, m.bytes());
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_EQ(stackle::loadMusic(*machine, name), 0);
  }
  void tick() { stackle::musicTick(*machine); }

  testing_support::TempDir dir;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<FakeDevice> mpu;
  Writes writes;
};

}  // namespace sound_test
