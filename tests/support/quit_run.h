// For whole-program tests that end by quitting from the title screen: a run
// on a key script with state captures, and the check that the program quit
// when asked, saving two whole files.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/game_files.h"
#include "support/run_stackle.h"

namespace testing_support {

inline ino_t inodeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct QuitRun {
  RunResult result;
  std::map<std::string, std::string> states;  // by capture name; "" if none was taken
  bool savedBoth = false;                     // both files replaced by a save
};

// Runs the program headless on the keys, taking a state report at each
// capture's time and another, "still running", at quitBy: the time by which
// the keys must have made the program quit (so that report must not exist).
inline QuitRun runUntilQuit(GameDir& dir, const std::string& keys, int seed,
                            const std::map<std::string, std::uint64_t>& captures, std::uint64_t quitBy) {
  dir.write("keys.txt", keys);
  const ino_t set = inodeOf(dir / "stackle.set"), dat = inodeOf(dir / "stackle.dat");
  std::vector<std::string> args = {"--headless", "--seed", std::to_string(seed), "--game-dir",
                                   dir.path().string(), "--keys", (dir / "keys.txt").string(),
                                   "--run-for", std::to_string(quitBy + 60000)};
  std::map<std::string, std::uint64_t> all = captures;
  all["still running"] = quitBy;
  for (const auto& [name, ms] : all) {
    args.push_back("--state");
    args.push_back(std::to_string(ms) + ":" + (dir / (name + ".json")).string());
  }
  QuitRun r;
  r.result = runStackle(args);
  for (const auto& [name, ms] : all) r.states[name] = dir.read(name + ".json");
  // A save writes a new file in place of the old one.
  r.savedBoth = inodeOf(dir / "stackle.set") != set && inodeOf(dir / "stackle.dat") != dat;
  return r;
}

// The program quit as asked, saving two whole files, and said nothing.
inline void expectQuitWithWholeFiles(const QuitRun& r, const GameDir& dir) {
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.out, "");
  EXPECT_EQ(r.states.at("still running"), "") << "the program did not quit";
  EXPECT_TRUE(r.savedBoth);
  EXPECT_EQ(settingsFileProblem(dir.read("stackle.set")), "");
  EXPECT_EQ(dir.read("stackle.dat").size(), 800u);
  EXPECT_EQ(reloadProblem(dir.path()), "");
}

}  // namespace testing_support
