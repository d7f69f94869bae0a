// One full well drawn again at each graphics level: the frame, and 200
// cells through the block renderer (copies from its cache after the first
// of each colour), as a removed row or a penalty redraws whole columns.
#include <benchmark/benchmark.h>

#include "base/records.h"
#include "gfx/blocks.h"
#include "gfx/video_modes.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"

namespace {

void BM_FullWellRedraw(benchmark::State& state) {
  pc::Machine::Config config;
  config.gameDir = "/nonexistent";
  pc::Machine machine(config, std::make_unique<pc::Display>(pc::AdapterKind::Svga));
  stackle::resetProgram();
  stackle::settings.graphicsMode = static_cast<std::int16_t>(state.range(0));
  stackle::blockImageBuffer = machine.allocate(stackle::kBlockImageBufferSize, "blocks");
  stackle::memoryFeatures = stackle::kBlockImageBufferBit;
  stackle::enterGameVideoMode(machine);
  for (auto _ : state) {
    stackle::drawWell(machine, 0);
    for (int c = 0; c < 10; ++c)
      for (int r = 0; r < 20; ++r)
        stackle::drawBlock(machine, static_cast<std::int16_t>(100 + 20 * c), static_cast<std::int16_t>(40 + 20 * r),
                           static_cast<std::int16_t>(9 + (c + r) % 7));
  }
  state.SetLabel("level " + std::to_string(stackle::graphicsLevel));
}
BENCHMARK(BM_FullWellRedraw)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
