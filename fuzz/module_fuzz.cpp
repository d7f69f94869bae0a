// Music modules: whatever the file holds is loaded or refused, and a module
// that loads plays on each of the three music devices in turn, as the
// options menu would switch them: loaded, started, a stretch of ticks,
// stopped, and loaded again over itself.
#include "fuzz_support.h"

namespace {

using namespace stackle;

constexpr int kTicks = 64;

void checkPlayerState() {
  FUZZ_CHECK(musicPlayer.eventCount >= 1 && musicPlayer.eventCount <= kMusicEvents);
  FUZZ_CHECK(musicPlayer.channelCount == 6 || musicPlayer.channelCount == 9);
  FUZZ_CHECK(soundClock.eventIndex < musicPlayer.eventCount);
  FUZZ_CHECK(soundClock.queueLength >= 0 && static_cast<std::size_t>(soundClock.queueLength) <= kOutputQueueSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  static const std::string bank = fuzz::instrumentBankFile();
  dir.write("insts.dat", bank);
  dir.write("fuzz.qmd", data, size);

  stackle::resetProgram();
  auto m = fuzz::makeMachine();
  m->mixer().discardSound();
  fuzz::obtainBuffers(*m);
  for (std::int16_t device : {1, 2, 3}) {
    settings.musicDevice = device;
    musicPlayer.firstMusicLoad = 1;  // as the options menu leaves it
    for (int pass = 0; pass < 2; ++pass) {
      if (loadMusic(*m, "fuzz.qmd") != 0) {
        // Refused: nothing was ever taken from it.
        FUZZ_CHECK(musicPlayer.eventCount == 0);
        return 0;
      }
      checkPlayerState();
      startMusic(*m);
      FUZZ_CHECK(m->getVector(0x1C) == musicTick && soundClock.musicPlaying == 1);
      for (int t = 0; t < kTicks; ++t) {
        musicTick(*m);
        checkPlayerState();
      }
      stopMusic(*m);
      FUZZ_CHECK(m->getVector(0x1C) == nullptr && soundClock.musicPlaying == 0);
    }
  }
  return 0;
}
