/*
 * Checks the defeats chart's file and the arithmetic on it. The fixture sets the base name to "t"
 * and points a fresh machine's game directory at a temporary folder, so loadChart and saveChart
 * work on t.dat there. The file holds 20 by 20 signed 16-bit cells, 800 bytes, with each loser's
 * row in turn. The tests without the fixture reset the shared chart themselves before they build
 * each case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"
#include "shell/entry.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using testing_support::TempDir;

class ChartFile : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgram();
    // The base name picks the file: "t" makes it t.dat.
    std::strcpy(baseName, "t");
    pc::Machine::Config c;
    c.gameDir = dir.path();
    machine = std::make_unique<pc::Machine>(c, nullptr);
  }
  TempDir dir;
  std::unique_ptr<pc::Machine> machine;
};

TEST_F(ChartFile, CellsAreLittleEndianInLoserRowOrder) {
  // Cell [r][c] starts at byte 2*(20*r + c). For [3][5] that is byte 130, and the bytes 34h then
  // 12h read little-endian as 0x1234.
  std::string bytes(800, '\0');
  bytes[2 * (20 * 3 + 5)] = 0x34;
  bytes[2 * (20 * 3 + 5) + 1] = 0x12;
  // This is byte 799, the last one. A high byte of FFh over a low byte of 0 is -256 as a signed
  // 16-bit value.
  bytes[2 * (20 * 19 + 19) + 1] = static_cast<char>(0xFF);  // -256
  dir.write("t.dat", bytes);
  ASSERT_EQ(loadChart(*machine), 0);
  EXPECT_EQ(chart.defeats[3][5], 0x1234);
  EXPECT_EQ(chart.defeats[19][19], -256);
  // Cell [0][1] is at byte 2. -2 is FFFEh, so it is written as FEh then FFh.
  chart.defeats[0][1] = -2;
  ASSERT_EQ(saveChart(*machine), 0);
  std::string after = dir.read("t.dat");
  ASSERT_EQ(after.size(), 800u);
  EXPECT_EQ(static_cast<unsigned char>(after[2]), 0xFE);
  EXPECT_EQ(static_cast<unsigned char>(after[3]), 0xFF);
}

TEST_F(ChartFile, ShortFileLoadsAsWrittenAndGrowsToFullSizeOnSave) {
  chart.defeats[10][10] = 9;
  // Ten bytes fill only cells [0][0] to [0][4]. Each of them reads 0x0101.
  dir.write("t.dat", std::string(10, '\x01'));
  ASSERT_EQ(loadChart(*machine), 0);
  EXPECT_EQ(chart.defeats[0][4], 0x0101);
  EXPECT_EQ(chart.defeats[10][10], 9);  // past the end: as it was
  ASSERT_EQ(saveChart(*machine), 0);
  EXPECT_EQ(dir.read("t.dat").size(), 800u);
}

TEST_F(ChartFile, LongerFileKeepsItsExtraBytesAndMissingFileIsNeverCreated) {
  dir.write("t.dat", std::string(800, '\0') + "tail");
  ASSERT_EQ(loadChart(*machine), 0);
  chart.defeats[1][2] = 7;
  ASSERT_EQ(saveChart(*machine), 0);
  std::string after = dir.read("t.dat");
  EXPECT_EQ(after.substr(800), "tail");
  EXPECT_EQ(after[2 * 22], 7);

  // A missing file fails both the load and the save with -1.
  std::strcpy(baseName, "none");
  EXPECT_EQ(loadChart(*machine), -1);
  EXPECT_EQ(saveChart(*machine), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.dat"));
}

TEST_F(ChartFile, FailedSaveLeavesThePreviousFile) {
  dir.write("t.dat", std::string(800, '\x05'));
  chart.defeats[0][0] = 1;
  // Saves are made to fail at the machine's file layer.
  machine->files().failSaves(true);
  EXPECT_EQ(saveChart(*machine), -1);
  EXPECT_EQ(dir.read("t.dat"), std::string(800, '\x05'));
}

TEST(WinPercentage, RoundsHalfUpAndStaysInRange) {
  struct Case {
    int wins, losses, percent;
  };
  // Worked cases: 2 wins and 1 loss is 66.7%, which rounds to 67. 1 and 7 is 12.5%, which rounds
  // up to 13. When wins or losses are negative the result is pinned to 0 or 100.
  const Case cases[] = {{2, 1, 67}, {1, 2, 33}, {1, 1, 50}, {1, 7, 13}, {0, 0, 0},
                        {3, 0, 100}, {0, 4, 0}, {32767, 32767, 50}, {-5, -3, 0},
                        {10, -20, 0}, {-3, 5, 0}, {7, -2, 100}};
  for (const Case& c : cases) {
    chart = Chart{};
    // Player 0 beat player 1 `wins` times and lost to player 2 `losses` times.
    chart.defeats[1][0] = static_cast<std::int16_t>(c.wins);
    chart.defeats[0][2] = static_cast<std::int16_t>(c.losses);
    EXPECT_EQ(winPercentage(0), c.percent) << c.wins << " won, " << c.losses << " lost";
  }
}

TEST(WinPercentage, SumsOverManyOpponentsDoNotOverflow) {
  chart = Chart{};
  // 19 opponents give 570,000 wins and 190,000 losses. That is 75% of 760,000.
  for (int k = 1; k < kPlayers; ++k) {
    chart.defeats[k][0] = 30000;  // far more than 16 bits in all
    chart.defeats[0][k] = 10000;
  }
  EXPECT_EQ(winPercentage(0), 75);
}

TEST(Recording, CountsStopAt32767AndSlotsReset) {
  chart = Chart{};
  chart.defeats[4][6] = 32766;
  recordDefeat(4, 6);
  recordDefeat(4, 6);
  EXPECT_EQ(chart.defeats[4][6], 32767);
  chart.defeats[6][4] = 3;
  chart.defeats[6][6] = 2;
  chart.defeats[1][2] = 5;
  // Slot 6's row and column are cleared, including [6][6]. Other cells keep their counts.
  resetSlot(6);
  EXPECT_EQ(chart.defeats[4][6], 0);
  EXPECT_EQ(chart.defeats[6][4], 0);
  EXPECT_EQ(chart.defeats[6][6], 0);
  EXPECT_EQ(chart.defeats[1][2], 5);
  EXPECT_TRUE(isComputerName("cOmPuTeR"));
  EXPECT_FALSE(isComputerName("computers"));
}

}  // namespace
