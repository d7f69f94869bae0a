// A headless practice game with both sides played by the computer, from the
// set-up to the second top-out, run through the whole program as the
// headless host runs it: how many seconds of play pass per second of real
// time. The game's length in virtual time is read from its port trace: from
// the set-up's timer write to the end's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/run.h"

namespace {

namespace fs = std::filesystem;

class GameDir {
 public:
  GameDir() {
    std::string pattern = (fs::temp_directory_path() / "stackle-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    // Practice mode, the computer on both sides, penalties on; no speech,
    // no music.
    const char* options[] = {"0", "1", "200", "0", "1", "2", "3", "1", "0", "0", "1"};
    std::ofstream set(path_ / "stackle.set", std::ios::binary);
    for (const char* o : options) set << o << "\r\n";
    for (int p = 0; p < 20; ++p) set << "Player " << p << "\r\n";
    for (int p = 0; p < 20; ++p) set << std::string(14, 'x') << "\r\n";
    std::ofstream(path_ / "stackle.dat", std::ios::binary) << std::string(800, '\0');
    std::ofstream(path_ / "keys.txt") << "100 Enter\n";
  }
  ~GameDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Seconds from the second timer write (the set-up) to the last (the end).
double gameSeconds(const std::string& trace) {
  std::ifstream in(trace);
  std::vector<double> times;
  for (std::string line; std::getline(in, line);) times.push_back(std::strtod(line.c_str(), nullptr) / 1e6);
  return times.size() >= 4 ? times.back() - times[2] : 0.0;
}

void BM_ComputerPracticeGame(benchmark::State& state) {
  GameDir dir;
  double played = 0;
  unsigned seed = 1;
  for (auto _ : state) {
    const std::vector<std::string> args = {"--headless",  "--game-dir", dir.path(),          "--keys",
                                           dir / "keys.txt", "--seed",   std::to_string(seed), "--trace",
                                           dir / "trace.txt", "--trace-ports", "40"};
    if (host::run(args, "stackle") != 0) state.SkipWithError("the program failed");
    state.PauseTiming();
    double seconds = gameSeconds(dir / "trace.txt");
    if (seconds <= 0) state.SkipWithError("no game was played");
    played += seconds;
    seed = seed % 8 + 1;
    state.ResumeTiming();
  }
  state.counters["virtual_s_per_real_s"] = benchmark::Counter(played, benchmark::Counter::kIsRate);
  state.counters["virtual_s_per_game"] = benchmark::Counter(played, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComputerPracticeGame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
