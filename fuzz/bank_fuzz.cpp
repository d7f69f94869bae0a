// The instrument bank: whatever "insts.dat" holds is taken or refused, and
// a taken bank plays a module that uses instruments from all over it, in
// rhythm mode, on the FM chip.
#include "fuzz_support.h"

namespace {

using namespace stackle;

std::string le32(std::uint32_t v) {
  std::string s;
  for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
  return s;
}

// Eleven melodic tracks on instruments 0, 25, ... 250 and 255, and the five
// drums, each struck in turn.
std::string testModule() {
  std::string s;
  for (int t = 0; t < 16; ++t) s += static_cast<char>(t == 15 ? 255 : t * 25);  // instruments
  s.append(16, static_cast<char>(240));                                        // quantization
  std::string channels(16, '\0');
  for (int t = 0; t < 6; ++t) channels[static_cast<std::size_t>(t)] = 1;
  channels[11] = 1;  // rhythm mode
  s += channels;
  s.append(16, '\0');
  for (int t = 0; t < 16; ++t) s += static_cast<char>(t * 4);  // volumes
  std::string events;
  int count = 0;
  for (std::uint32_t time = 1; time <= 64; ++time) {
    const std::uint32_t track = time % 16;
    const std::uint32_t note = 1 + time % 61;
    events += le32(time << 12 | track << 8 | 0x40 | note);
    events += le32((time + 1) << 12 | track << 8 | note);
    count += 2;
  }
  s += static_cast<char>(count & 0xFF);
  s += static_cast<char>(count >> 8);
  return s + events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  static const std::string module = testModule();
  dir.write("fuzz.qmd", module);
  dir.write("insts.dat", data, size);

  stackle::resetProgram();
  auto m = fuzz::makeMachine();
  m->mixer().discardSound();
  fuzz::obtainBuffers(*m);
  settings.musicDevice = 3;
  if (loadMusic(*m, "fuzz.qmd") != 0) {
    FUZZ_CHECK(musicPlayer.firstMusicLoad == 1);
    return 0;
  }
  for (int i = 0; i < kInstruments; ++i) FUZZ_CHECK(instrumentBank[i][kInstrumentNameBytes] == 0);
  startMusic(*m);
  for (int t = 0; t < 48; ++t) musicTick(*m);
  stopMusic(*m);
  FUZZ_CHECK(m->getVector(0x1C) == nullptr);
  return 0;
}
