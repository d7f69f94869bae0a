// Speech: whatever a WAV file holds plays, or is skipped, on each of the four
// speech devices in turn, and leaves the speaker gate and the interrupt mask as it
// found them. The sound the cards make of it is mixed for a moment.
#include "fuzz_support.h"

namespace {

using namespace stackle;

// The input's length picks the speech speed and whether music is playing,
// so that every path is reached from every kind of file.
constexpr std::int16_t kSpeeds[4] = {0, 200, 32767, -32768};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  dir.write("fuzz.wav", data, size);
  stackle::resetProgram();
  auto m = fuzz::makeMachine();
  fuzz::obtainBuffers(*m);
  for (std::int16_t device = 0; device < 4; ++device) {
    settings.speechDevice = device;
    settings.speechSpeed = kSpeeds[size % 4];
    soundClock.musicPlaying = (size / 4) % 2;
    const std::uint8_t gate = m->inPort(0x61) & 0x03;
    const std::uint8_t mask = m->inPort(0x21);
    FUZZ_CHECK(playSpeech(*m, "fuzz.wav") == 0);
    FUZZ_CHECK((m->inPort(0x61) & 0x03) == gate);
    FUZZ_CHECK(m->inPort(0x21) == mask);
    // A second phrase replaces the first.
    FUZZ_CHECK(playSpeech(*m, "fuzz.wav") == 0);
    std::vector<std::int16_t> sound(2 * 2048);
    m->mixer().render(sound.data(), 2048);
  }
  return 0;
}
