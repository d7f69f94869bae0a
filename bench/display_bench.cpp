// Scan-out cost per frame in each mode, and the window's block paths.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "pc/display.h"

namespace {

pc::Display displayIn(std::uint8_t mode) {
  pc::Display d(pc::AdapterKind::Svga);
  pc::Regs r;
  r.ax = mode;
  d.int10(r, 0);
  // Busy picture memory: every pixel, cell and attribute varies.
  std::mt19937 rng(1);
  std::vector<std::uint8_t> block(0x8000);
  for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  for (int bank = 0; bank < 16; ++bank) {
    d.out(0x3CD, static_cast<std::uint8_t>(bank | bank << 4), 0);
    for (std::uint32_t at = 0xA0000; at < 0xC0000; at += 0x8000) d.writeMemoryBlock(at, block.data(), block.size());
  }
  d.out(0x3CD, 0, 0);
  return d;
}

void BM_ScanOut(benchmark::State& state) {
  const pc::Display d = displayIn(static_cast<std::uint8_t>(state.range(0)));
  pc::Frame f;
  for (auto _ : state) {
    d.scanOut(f);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
}
BENCHMARK(BM_ScanOut)->Arg(0x03)->Arg(0x06)->Arg(0x10)->Arg(0x12)->Arg(0x38)->Unit(benchmark::kMicrosecond);

// 64 KB through the window: a bank of mode 38h, or a planar page written
// with set/reset.
void BM_FillWindow(benchmark::State& state) {
  const auto mode = static_cast<std::uint8_t>(state.range(0));
  pc::Display d = displayIn(mode);
  if (mode == 0x12) d.out(0x3CE, 0x01, 0), d.out(0x3CF, 0x0F, 0);
  for (auto _ : state) d.fillMemory(0xA0000, 0x5A, 0x10000);
  state.SetBytesProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_FillWindow)->Arg(0x12)->Arg(0x38);

void BM_CopyWindow(benchmark::State& state) {
  const auto mode = static_cast<std::uint8_t>(state.range(0));
  pc::Display d = displayIn(mode);
  std::vector<std::uint8_t> buffer(0x10000, 0x33);
  for (auto _ : state) {
    d.writeMemoryBlock(0xA0000, buffer.data(), buffer.size());
    d.readMemoryBlock(0xA0000, buffer.data(), buffer.size());
  }
  state.SetBytesProcessed(state.iterations() * 0x20000);
}
BENCHMARK(BM_CopyWindow)->Arg(0x12)->Arg(0x38);

}  // namespace
