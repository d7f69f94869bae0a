// Mixer speed with the speaker, a Sound Blaster phrase and the MIDI
// synthesizer all sounding, as a multiple of real time (the "x_realtime"
// counter: seconds of sound made per second of work).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace {

constexpr std::size_t kFrames = 1024;  // a large realtime buffer
constexpr int kIterations = 400;       // 8.5 s of sound: all sources stay busy

void startSources(pc::Machine& m) {
  // Speaker: a square wave.
  m.outPort(0x43, 0xB6);
  m.outPort(0x42, 0x98);
  m.outPort(0x42, 0x0A);
  m.outPort(0x61, 0x03);
  // Sound Blaster: a 16-second phrase (65,536 samples at 3.9 kHz).
  constexpr std::uint32_t kBuffer = 0x30000;
  std::uint8_t* samples = m.memory(kBuffer, 65536);
  for (std::size_t i = 0; i < 65536; ++i) samples[i] = static_cast<std::uint8_t>(128 + ((i * 13) % 64) - 32);
  m.outPort(0x226, 1);
  m.outPort(0x226, 0);
  for (std::uint8_t b : {0xD1, 0x40, 0x00, 0x14, 0xFF, 0xFF}) m.outPort(0x22C, b);
  for (auto [port, value] : std::initializer_list<std::pair<std::uint16_t, std::uint8_t>>{
           {0x0A, 5}, {0x0C, 0}, {0x0B, 0x49}, {0x02, 0}, {0x02, 0}, {0x03, 0xFF}, {0x03, 0xFF}, {0x83, 3}, {0x0A, 1}})
    m.outPort(port, value);
  // MIDI: organ chords that hold, and a drum on every beat.
  m.outPort(0x331, 0x3F);
  m.inPort(0x330);
  auto midi = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) m.outPort(0x330, static_cast<std::uint8_t>(b));
  };
  midi({0xC0, 19, 0xC1, 48, 0xC2, 0x0E});
  midi({0x90, 48, 100, 55, 100, 60, 100, 64, 100, 0x91, 36, 90, 43, 90});
  for (int beat = 0; beat < 20; ++beat) {
    midi({0x92, beat % 2 ? 38 : 36, 110});
    m.delay(pc::msToClocks(500));
  }
}

void BM_MixerSpeakerBlasterMidi(benchmark::State& state) {
  pc::Machine::Config config;
  config.gameDir = "/nonexistent";
  pc::Machine m(config, nullptr);
  startSources(m);
  std::vector<std::int16_t> out(2 * kFrames);
  m.mixer().render(out.data(), kFrames);  // loads the SoundFont
  std::size_t frames = 0;
  for (auto _ : state) {
    m.mixer().render(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    frames += kFrames;
  }
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / pc::kMixerRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerSpeakerBlasterMidi)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}  // namespace
