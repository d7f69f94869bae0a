// A practice game with both sides played by the computer, from set-up to
// the second top-out, on virtual time: how many seconds of play pass per
// second of real time.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "chart/chart.h"
#include "game/game.h"
#include "game/game_loop.h"
#include "game/playfield.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"

namespace {

void BM_ComputerPracticeGame(benchmark::State& state) {
  double virtualSeconds = 0;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    stackle::settings = stackle::Settings{};
    stackle::settings.playMode = 1;
    stackle::settings.computerSides = 3;
    stackle::settings.penalizeOthers = 1;
    stackle::sideState = stackle::SideState{};
    stackle::memoryFeatures = 0;
    pc::Machine::Config config;
    config.gameDir = std::filesystem::temp_directory_path();
    pc::Machine machine(config, nullptr);
    machine.srand(seed++);
    try {
      // Ends at the wait for Enter after both sides have lost: no key is
      // left to come.
      stackle::playGame(machine);
    } catch (const pc::ProgramExit&) {
    }
    if (!stackle::sideState.lost[0] || !stackle::sideState.lost[1]) state.SkipWithError("the game did not end");
    virtualSeconds += static_cast<double>(machine.now()) / pc::kTimerHz;
  }
  state.counters["virtual_s_per_real_s"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
  state.counters["virtual_s_per_game"] =
      benchmark::Counter(virtualSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComputerPracticeGame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
