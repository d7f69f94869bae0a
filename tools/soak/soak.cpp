// The soak driver: the whole program on the headless host, unattended for
// hours of virtual time. Practice games between two computer players follow
// each other: Enter is pressed every few seconds, which starts a game from
// the title screen and leaves each game-over screen. All sound is rendered
// (to a file that may be /dev/null), the state report is taken every so
// often, and the driver watches what a long session can go wrong in: the
// process's memory, the tick rate, and the program ending by itself.
//
//   stackle_soak GAME_DIR VIRTUAL_MS [AUDIO_FILE]
//
// Prints its figures, one "name: value" a line, and exits with status 0 when
// the run went the whole way with memory flat and the timer within bounds.
#include <algorithm>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/records.h"
#include "host/captures.h"
#include "host/headless.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "shell/entry.h"

namespace {

constexpr std::uint64_t kEnterEveryMs = 5000;
constexpr std::uint64_t kLookEveryMs = 250;
constexpr std::uint64_t kRssEveryMs = 60000;
constexpr std::uint64_t kStateEveryMs = 600000;
// The fastest the game may run the timer: a count of 4096.
constexpr std::uint32_t kTimerFloor = 4096;
// Memory counts as flat when it grows by no more than this from the end of
// the first tenth of the run to its end.
constexpr long kFlatKb = 4096;

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Bytes the allocator has handed out and not had back.
long heapKb() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

struct Figures {
  std::uint64_t gamesStarted = 0;
  std::uint64_t titleScreens = 0;
  std::uint32_t smallestCount = 65536;
  std::uint16_t smallestDivisor = 65535;
  std::uint64_t stateReports = 0;
  std::uint64_t badStateReports = 0;
  struct Memory {
    std::uint64_t ms;
    long rssKb, heapKb;
  };
  std::vector<Memory> memory;
  std::string lastScreen;
};

// Something the driver does again and again at a fixed virtual interval.
void every(pc::Machine& m, std::uint64_t firstMs, std::uint64_t intervalMs, std::uint64_t endMs,
           std::function<void()> action) {
  if (firstMs >= endMs) return;
  m.schedule(pc::msToClocks(firstMs), [&m, firstMs, intervalMs, endMs, action] {
    action();
    every(m, firstMs + intervalMs, intervalMs, endMs, action);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: stackle_soak GAME_DIR VIRTUAL_MS [AUDIO_FILE]\n";
    return 2;
  }
  const std::uint64_t endMs = std::strtoull(argv[2], nullptr, 10);
  host::Options options;
  options.headless = true;
  options.audio = argc > 3 ? argv[3] : "/dev/null";

  pc::Machine::Config config;
  config.gameDir = argv[1];
  config.seed = 1;
  pc::Machine machine(config, std::make_unique<pc::Display>(pc::AdapterKind::Svga));
  host::HeadlessHost host(options);
  machine.setHost(&host);
  machine.setStateReporter([&machine] { return host::programState(machine); });

  Figures f;
  // The driver's own record must not grow the heap it watches.
  f.memory.reserve(endMs / kRssEveryMs + 4);
  machine.bus().observeWrites([&](pc::Clocks, std::uint16_t, std::uint8_t) {
    // Every write the timer took before this one is in its period now.
    f.smallestCount = std::min(f.smallestCount, machine.timer().channel0Period());
  });
  every(machine, kEnterEveryMs, kEnterEveryMs, endMs, [&machine] {
    machine.press(pc::Key::named(pc::Key::Enter));
    machine.release(pc::Key::named(pc::Key::Enter));
  });
  every(machine, 0, kLookEveryMs, endMs, [&] {
    const std::string screen = stackle::currentScreen;
    if (screen != f.lastScreen) {
      if (screen == "game") ++f.gamesStarted;
      if (screen == "title") ++f.titleScreens;
      f.lastScreen = screen;
    }
    f.smallestDivisor = std::min(f.smallestDivisor, stackle::timerDivisor);
    f.smallestCount = std::min(f.smallestCount, machine.timer().channel0Period());
  });
  every(machine, 0, kRssEveryMs, endMs + 1, [&] {
    f.memory.push_back({pc::clocksToMs(machine.now()), residentKb(), heapKb()});
    if (std::getenv("STACKLE_SOAK_TRACE"))
      std::fprintf(stderr, "%llu ms: rss %ld kB, heap %ld kB\n", static_cast<unsigned long long>(f.memory.back().ms),
                   f.memory.back().rssKb, f.memory.back().heapKb);
  });
  every(machine, kStateEveryMs, kStateEveryMs, endMs, [&] {
    const std::string state = machine.reportState();
    ++f.stateReports;
    if (state.size() < 2 || state.front() != '{' || state.back() != '}' ||
        state.find("\"timerDivisor\":") == std::string::npos)
      ++f.badStateReports;
  });
  bool reachedEnd = false;
  machine.schedule(pc::msToClocks(endMs), [&reachedEnd] {
    reachedEnd = true;
    throw pc::ProgramExit{0};
  });

  const auto started = std::chrono::steady_clock::now();
  host.begin(machine);
  int programStatus = 0;
  bool interrupted = false;
  try {
    stackle::stackleMain(machine, {});
  } catch (const pc::ProgramExit& e) {
    programStatus = e.status;
  } catch (const pc::HostQuit&) {
    interrupted = true;
  }
  host.finish(machine);
  f.memory.push_back({pc::clocksToMs(machine.now()), residentKb(), heapKb()});
  const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Memory from the end of the first tenth (start-up and the first games
  // have filled the program's and the sound's buffers) to the end.
  Figures::Memory start = f.memory.front(), tenth = start, end = f.memory.back();
  long peakKb = 0;
  for (const Figures::Memory& m : f.memory) {
    if (m.ms <= endMs / 10) tenth = m;
    peakKb = std::max(peakKb, m.rssKb);
  }
  const double virtualHours = static_cast<double>(pc::clocksToMs(machine.now())) / 3.6e6;
  std::printf("virtual hours: %.3f\n", virtualHours);
  std::printf("real seconds: %.1f\n", realSeconds);
  std::printf("games started: %llu\n", static_cast<unsigned long long>(f.gamesStarted));
  std::printf("title screens: %llu\n", static_cast<unsigned long long>(f.titleScreens));
  std::printf("highest tick rate: %.1f Hz (timer count %u, timerDivisor at least %u)\n",
              static_cast<double>(pc::kTimerHz) / f.smallestCount, f.smallestCount, f.smallestDivisor);
  std::printf("state reports: %llu (%llu malformed)\n", static_cast<unsigned long long>(f.stateReports),
              static_cast<unsigned long long>(f.badStateReports));
  std::printf("rss kB: start %ld, after the first tenth %ld, end %ld, peak %ld\n", start.rssKb, tenth.rssKb,
              end.rssKb, peakKb);
  std::printf("heap kB in use: start %ld, after the first tenth %ld, end %ld\n", start.heapKb, tenth.heapKb,
              end.heapKb);

  bool ok = true;
  auto check = [&ok](bool good, const std::string& what) {
    if (!good) {
      std::printf("FAILED: %s\n", what.c_str());
      ok = false;
    }
  };
  check(!interrupted, "the run was interrupted");
  check(reachedEnd, "the program ended by itself with status " + std::to_string(programStatus));
  check(f.smallestCount >= kTimerFloor && f.smallestDivisor >= kTimerFloor, "the timer ran faster than its floor");
  check(f.badStateReports == 0, "a state report was malformed");
  check(endMs < 600000 || f.gamesStarted >= 2, "fewer than two games were played");
  check(end.rssKb - tenth.rssKb <= kFlatKb, "memory grew by " + std::to_string(end.rssKb - tenth.rssKb) + " kB");
  std::printf("%s\n", ok ? "soak: ok" : "soak: FAILED");
  return ok ? 0 : 1;
}
