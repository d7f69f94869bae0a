// A whole practice game of the built program, headless, both sides played by
// the computer: the timer's speed-up in the port trace and the game's
// records in the state capture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/game_files.h"
#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::settingsWith;
using testing_support::shipped;
using testing_support::TempDir;

// The numbers of the flat array that follows "key": in the capture.
std::vector<long long> arrayAfter(const std::string& json, const std::string& key) {
  std::vector<long long> values;
  std::size_t at = json.find("\"" + key + "\":[");
  if (at == std::string::npos) return values;
  std::istringstream in(json.substr(at + key.size() + 4));
  long long v;
  char separator = ',';
  while (separator == ',' && in >> v >> separator) values.push_back(v);
  return values;
}

TEST(GameRun, PracticeBetweenComputersSpeedsTheTimerUpAndEnds) {
  TempDir dir;
  // Line 5: practice mode; line 7: the computer on both sides; line 10: no
  // music, so the only timer writes are the game's.
  dir.write("stackle.set", settingsWith({{5, "1"}, {7, "3"}, {10, "0"}}));
  dir.write("stackle.dat", shipped("stackle.dat"));
  dir.write("keys.txt", "100 Enter\n");
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--keys", (dir / "keys.txt").string(),
                       "--seed", "7", "--trace", (dir / "trace.txt").string(), "--trace-ports", "40",
                       "--state", "5000:" + (dir / "state.json").string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // Start-up and set-up put the standard count back; then every due fall
  // step writes a count 12 lower, low byte first; the end restores it.
  std::ifstream trace(dir / "trace.txt");
  std::vector<int> counts;
  std::string line;
  int low = -1;
  while (std::getline(trace, line)) {
    unsigned long long us;
    unsigned port, value;
    ASSERT_EQ(std::sscanf(line.c_str(), "%llu out %x %x", &us, &port, &value), 3) << line;
    ASSERT_EQ(port, 0x40u);
    if (low < 0) {
      low = static_cast<int>(value);
    } else {
      counts.push_back(low | static_cast<int>(value) << 8);
      low = -1;
    }
  }
  ASSERT_GT(counts.size(), 50u);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 0);
  for (std::size_t k = 2; k + 1 < counts.size(); ++k) ASSERT_EQ(counts[k], 65535 - 12 * static_cast<int>(k - 1)) << k;
  EXPECT_EQ(counts.back(), 0);

  std::string state = dir.read("state.json");
  EXPECT_NE(state.find("\"currentScreen\":\"game\""), std::string::npos);
  // 2 sides x 21 rows x 10 columns; the floor row holds ones.
  std::size_t at = state.find("\"playfield\":");
  ASSERT_NE(at, std::string::npos);
  std::vector<int> rowLengths;
  int depth = 0, sides = 0, numbers = 0;
  for (std::size_t i = at + 12; i < state.size(); ++i) {
    char c = state[i];
    if (c == '[' && ++depth == 2) ++sides;
    if (c == ']') {
      if (depth == 3) rowLengths.push_back(numbers + 1);
      if (--depth == 0) break;
    }
    if (c == '[') numbers = 0;
    if (c == ',' && depth == 3) ++numbers;
  }
  EXPECT_EQ(sides, 2);
  EXPECT_EQ(rowLengths, std::vector<int>(42, 10));
  EXPECT_NE(state.find("[1,1,1,1,1,1,1,1,1,1]]"), std::string::npos);
  for (const char* field : {"lost", "pieceType", "rotation", "column", "row", "dropping", "awaitingPiece", "lockMoves",
                            "score", "rowsBefore", "forceBar", "sequenceIndex", "lastFall", "surfaceSum"})
    EXPECT_EQ(arrayAfter(state, field).size(), 2u) << field;
  EXPECT_EQ(arrayAfter(state, "computerDriven"), (std::vector<long long>{1, 1}));
  EXPECT_EQ(arrayAfter(state, "pieceSequence").size(), 512u);
  std::string game = state.substr(state.find("\"game\":{"));
  for (const char* field : {"timerDivisor", "lastClock", "panPosition", "panTarget"})
    EXPECT_NE(game.find(std::string("\"") + field + "\":"), std::string::npos) << field;
}

}  // namespace
