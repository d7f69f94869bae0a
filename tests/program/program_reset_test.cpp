// Whole runs of the program one after another in one process: each starts
// as the program starts, whatever the run before it left in its records.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "pc/display.h"
#include "pc/machine.h"
#include "screen_keys.h"
#include "shell/entry.h"
#include "shell/state_report.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace {

using screen_test::KeyFeed;
using testing_support::settingsWith;
using testing_support::shipped;
using testing_support::TempDir;

struct RunSetup {
  const char* name;
  // Lines of the shipped settings file replaced (1-based).
  std::map<int, std::string> settings;
  pc::AdapterKind adapter;
  std::uint32_t seed;
};

// What a run leaves to compare: every port write, folded into one number,
// their count, and the program's state report at the end.
struct RunOutcome {
  std::uint64_t writesHash = 14695981039346656037ull;
  std::uint64_t writes = 0;
  std::string state;
};

void expectSameRun(const RunOutcome& again, const RunOutcome& before, const char* what) {
  EXPECT_EQ(again.writes, before.writes) << what;
  EXPECT_EQ(again.writesHash, before.writesHash) << what;
  EXPECT_EQ(again.state, before.state) << what;
}

// A practice game from the title screen, both sides played by the computer,
// ended by the test after `runMs` of virtual time.
RunOutcome runGame(const RunSetup& setup, std::uint64_t runMs) {
  TempDir dir;
  dir.write("stackle.set", settingsWith(setup.settings));
  for (const char* file : {"stackle.dat", "insts.dat", "intro.qmd", "game.qmd", "gameover.qmd", "begin.wav",
                           "1row.wav", "2row.wav", "3row.wav", "4row.wav", "computer.wav"})
    dir.write(file, shipped(file));
  pc::Machine::Config config;
  config.gameDir = dir.path();
  config.seed = setup.seed;
  pc::Machine machine(config, std::make_unique<pc::Display>(setup.adapter));
  machine.setStdoutSink([](const std::string&) {});
  RunOutcome outcome;
  machine.bus().observeWrites([&outcome](pc::Clocks at, std::uint16_t port, std::uint8_t value) {
    for (std::uint64_t part : {static_cast<std::uint64_t>(at), std::uint64_t{port}, std::uint64_t{value}}) {
      outcome.writesHash ^= part;
      outcome.writesHash *= 1099511628211ull;
    }
    ++outcome.writes;
  });
  KeyFeed keys(machine, 500);
  keys.named(pc::Key::Enter);
  machine.schedule(pc::msToClocks(runMs), [&] {
    outcome.state = stackle::programStateJson(
        machine, {machine.timer().channel0Period(), static_cast<long long>(pc::clocksToMs(machine.now()))});
    throw pc::ProgramExit{screen_test::kEndedByTest};
  });
  try {
    stackle::stackleMain(machine, {});
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status, screen_test::kEndedByTest) << setup.name;
  }
  return outcome;
}

TEST(ProgramReset, AGameAfterAnotherInTheSameProcessPlaysAsItDidFirst) {
  // Practice (line 5), the computer on both sides (line 7); the two games
  // differ in music device (line 10), graphics (line 11), adapter and seed,
  // so the first leaves records the second must not start from.
  const RunSetup first{"AdLib music on the SuperVGA",
                       {{5, "1"}, {7, "3"}, {10, "3"}, {11, "0"}},
                       pc::AdapterKind::Svga,
                       11};
  const RunSetup second{"PC speaker music on the EGA",
                        {{5, "1"}, {7, "3"}, {10, "1"}, {11, "2"}},
                        pc::AdapterKind::Ega,
                        29};
  const RunOutcome secondAlone = runGame(second, 12000);
  ASSERT_GT(secondAlone.writes, 0u);
  ASSERT_NE(secondAlone.state.find("\"currentScreen\":\"game\""), std::string::npos) << secondAlone.state;

  const RunOutcome firstAfterSecond = runGame(first, 12000);
  expectSameRun(runGame(second, 12000), secondAlone, second.name);
  // And the first, run once more after the second, as it ran after it before.
  const RunOutcome firstAgain = runGame(first, 12000);
  expectSameRun(firstAgain, firstAfterSecond, first.name);
  EXPECT_NE(firstAgain.writesHash, secondAlone.writesHash);
}

}  // namespace
