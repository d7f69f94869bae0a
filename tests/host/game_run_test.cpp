// A whole practice game of the built program, headless, both sides played by
// the computer: the timer's speed-up in the port trace and the game's
// records in the state capture.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::TempDir;

std::string shipped(const std::string& name) {
  std::ifstream in(std::string(STACKLE_SHIPPED_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shipped settings with option lines replaced (1-based line numbers).
std::string editedSettings(const std::vector<std::pair<int, std::string>>& options) {
  std::istringstream in(shipped("stackle.set"));
  std::string out, line;
  for (int n = 1; std::getline(in, line); ++n) {
    for (const auto& [number, value] : options)
      if (number == n) line = value + "\r";
    out += line + "\n";
  }
  return out;
}

TEST(GameRun, PracticeBetweenComputersSpeedsTheTimerUpAndEnds) {
  TempDir dir;
  // Line 5: practice mode; line 7: the computer on both sides; line 10: no
  // music, so the only timer writes are the game's.
  dir.write("stackle.set", editedSettings({{5, "1"}, {7, "3"}, {10, "0"}}));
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
  EXPECT_NE(state.find("\"computerDriven\":[1,1]"), std::string::npos) << state;
  // 2 sides x 21 rows x 10 columns; the floor row holds ones.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(state, m, std::regex("\"playfield\":\\[\\[(\\[[0-9,]*\\],?){21}\\],\\[(\\[[0-9,]*\\],?){21}\\]\\]")));
  EXPECT_NE(m.str().find("[1,1,1,1,1,1,1,1,1,1]]"), std::string::npos);
  for (const char* field : {"lost", "pieceType", "rotation", "column", "row", "dropping", "awaitingPiece", "lockMoves",
                            "score", "rowsBefore", "forceBar", "sequenceIndex", "lastFall", "surfaceSum"})
    EXPECT_TRUE(std::regex_search(state, std::regex(std::string("\"") + field + "\":\\[-?[0-9]+,-?[0-9]+\\]"))) << field;
  for (const char* field : {"timerDivisor", "lastClock", "panPosition", "panTarget"})
    EXPECT_TRUE(std::regex_search(state, std::regex(std::string("\"game\":\\{.*\"") + field + "\":[0-9]+"))) << field;
}

}  // namespace
