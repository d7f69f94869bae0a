// The BLASTER variable: whatever it holds gives a port and an 8-bit DMA
// channel, read once per run, and a phrase then plays on a card set to
// them, its transfer on that channel.
#include "fuzz_support.h"

namespace {

using namespace stackle;

// A phrase of 64 samples.
std::string phrase() {
  std::string s = "RIFF";
  s.resize(44, '\0');
  for (int i = 0; i < 64; ++i) s += static_cast<char>(0x80 + i);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  static const std::string wav = phrase();
  dir.write("fuzz.wav", wav);
  // The environment holds no byte 0: the value ends at the first.
  std::string value(reinterpret_cast<const char*>(data), size);
  value = value.substr(0, value.find('\0'));

  stackle::resetProgram();
  fuzz::MachineSetup setup;
  setup.environment["BLASTER"] = value;
  auto probe = fuzz::makeMachine(setup);
  readBlasterEnvironment(*probe);
  FUZZ_CHECK(blasterParsed == 1 && blasterDma <= 3);
  const std::uint16_t port = blasterPort, dma = blasterDma;
  readBlasterEnvironment(*probe);  // read once per run
  FUZZ_CHECK(blasterPort == port && blasterDma == dma);

  // A card can be set to a port among the ISA cards' (above the system
  // board's first 256); any other port the program is left to look for in
  // vain, which the speech tests cover.
  if (port < 0x100 || port > 0x3F0) return 0;
  stackle::resetProgram();
  setup.sound.blasterPort = port;
  setup.sound.blasterDma = dma;
  auto m = fuzz::makeMachine(setup);
  fuzz::obtainBuffers(*m);
  settings.speechDevice = 2;
  FUZZ_CHECK(playSpeech(*m, "fuzz.wav") == 0);
  FUZZ_CHECK(blasterPort == port && blasterDma == dma);
  std::vector<std::int16_t> sound(2 * 512);
  m->mixer().render(sound.data(), 512);
  return 0;
}
