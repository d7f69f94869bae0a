// FM synthesis speed with all nine channels sounding, as a multiple of real
// time (the "x_realtime" counter: seconds of sound made per second of work).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/fm_chip.h"
#include "pc/opl2.h"

namespace {

constexpr std::uint8_t kModSlot[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Nine busy voices: FM and additive, feedback, tremolo and vibrato, long
// envelopes, so no channel is ever skipped as silent.
void playNineChannels(const std::function<void(std::uint8_t, std::uint8_t)>& w) {
  w(0x01, 0x20);
  w(0xBD, 0xC0);  // deep tremolo and vibrato
  for (int ch = 0; ch < 9; ++ch) {
    std::uint8_t m = kModSlot[ch], c = static_cast<std::uint8_t>(m + 3);
    w(0x20 + m, static_cast<std::uint8_t>(0xE0 | (ch % 4 + 1)));
    w(0x20 + c, 0x61);
    w(0x40 + m, static_cast<std::uint8_t>(0x10 + ch));
    w(0x40 + c, 0x00);
    w(0x60 + m, 0xF1);
    w(0x60 + c, 0xF1);
    w(0x80 + m, 0x24);
    w(0x80 + c, 0x24);
    w(0xE0 + m, static_cast<std::uint8_t>(ch % 4));
    w(0xC0 + ch, static_cast<std::uint8_t>((ch % 8) << 1 | (ch % 3 == 0)));
    int fnum = 400 + 40 * ch;
    w(0xA0 + ch, static_cast<std::uint8_t>(fnum & 0xFF));
    w(0xB0 + ch, static_cast<std::uint8_t>(0x20 | (3 + ch % 3) << 2 | fnum >> 8));
  }
}

void BM_Opl2Generate(benchmark::State& state) {
  pc::Opl2 chip;
  playNineChannels([&](std::uint8_t r, std::uint8_t v) { chip.write(r, v); });
  std::vector<std::int16_t> out(49716 / 10);
  for (auto _ : state) {
    chip.generate(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(0.1 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Opl2Generate);

void BM_FmRendererRender(benchmark::State& state) {
  pc::FmRenderer renderer;
  playNineChannels([&](std::uint8_t r, std::uint8_t v) { renderer.queue(0, r, v); });
  std::vector<float> out(pc::kMixerRate / 10);
  for (auto _ : state) {
    renderer.render(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(0.1 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FmRendererRender);

}  // namespace
