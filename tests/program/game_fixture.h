// A machine in a temporary game directory and the game's records reset, for
// the tests of the game subsystem.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/records.h"
#include "chart/chart.h"
#include "game/computer_player.h"
#include "game/end_of_game.h"
#include "game/game.h"
#include "game/game_loop.h"
#include "game/locking.h"
#include "game/playfield.h"
#include "gfx/effects.h"
#include "gfx/video_modes.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "support/temp_dir.h"

namespace game_testing {

using namespace stackle;

// The display adapter of in-process games. The game runs on whatever the
// graphics subsystem makes of it; the tests look only at the game's records.
inline std::unique_ptr<pc::VideoAdapter> gameAdapter() { return std::make_unique<pc::Display>(pc::AdapterKind::Svga); }

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgram();
    settings.playMode = 1;
    settings.graphicsMode = 1;  // VGA: graphics level 1 unless a test asks for another
    std::strcpy(chart.playerNames[0], "Left");
    std::strcpy(chart.playerNames[1], "Right");
    leftPlayer = 0;
    rightPlayer = 1;
    clearPlayfield();
    machine_ = makeMachine();
  }

  std::unique_ptr<pc::Machine> makeMachine() const {
    pc::Machine::Config config;
    config.gameDir = dir.path();
    return std::make_unique<pc::Machine>(config, gameAdapter());
  }

  pc::Machine& pc() { return *machine_; }

  // Fills row r of a side with a colour, leaving the given columns empty.
  static void fillRow(int side, int r, std::initializer_list<int> holes = {}, std::uint8_t colour = 10) {
    for (int c = 0; c < kColumns; ++c)
      cell(side, c, r) = std::find(holes.begin(), holes.end(), c) == holes.end() ? colour : kEmpty;
  }

  // Column c of a side filled from row `top` to the bottom.
  static void fillColumn(int side, int c, int top, std::uint8_t colour = 10) {
    for (int r = top; r < kWellRows; ++r) cell(side, c, r) = colour;
  }

  // Sets columns to the given surface rows (20 = empty).
  static void setSurface(int side, const std::vector<int>& surface) {
    for (int c = 0; c < kColumns; ++c) fillColumn(side, c, surface[static_cast<std::size_t>(c)]);
  }

  static void setPiece(int side, int type, int rotation, int column, int row) {
    sideState.pieceType[side] = static_cast<std::int16_t>(type);
    sideState.rotation[side] = static_cast<std::int16_t>(rotation);
    sideState.column[side] = static_cast<std::int16_t>(column);
    sideState.row[side] = static_cast<std::int16_t>(row);
    sideState.awaitingPiece[side] = 0;
  }

  static std::vector<std::vector<int>> well(int side) {
    std::vector<std::vector<int>> rows(kRows, std::vector<int>(kColumns));
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = cell(side, c, r);
    return rows;
  }

  // Runs virtual time on to the next change of clockMs.
  void nextClock() {
    const std::uint32_t now = pc().clockMs();
    while (pc().clockMs() == now) pc().delay(1024);
  }

  // Runs clock changes by, with the fall steps of the living sides after
  // each, as the game loop does.
  void runTicks(int ticks) {
    for (int t = 0; t < ticks; ++t) {
      nextClock();
      for (std::int16_t side = 0; side < kSides; ++side)
        if (!sideState.lost[side]) fallStep(pc(), side);
    }
  }

  testing_support::TempDir dir;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace game_testing
