// The game loop: keys, the fall step and its timing, who steers a side, and
// whole games played in-process.
#include "program/game_fixture.h"

namespace {

using namespace game_testing;
using pc::Key;

// Adds to the shared fixture a one-shot key press, a decoder for the counts written to port 40h,
// keys scheduled in virtual time and a way to run a whole game. The tests steer the game only
// through the shared records such as sideState and settings, and through the machine's keyboard
// and clock.
class GameLoop : public GameTest {
 protected:
  // A press followed at once by its release leaves one key in the keyboard buffer, so each call
  // gives the game exactly one key to read.
  void press(const Key& key) {
    pc().press(key);
    pc().release(key);
  }
  // Port 40h writes as 16-bit counts, low byte first.
  void watchTimerCounts() {
    counts_.clear();
    // The writes are paired as they come: the first byte is held in lowByte_ and the second
    // completes the count. For example, 0xF3 then 0xFF gives 0xFFF3 = 65523. A lone byte would be
    // paired with the next write to the port, whatever it is.
    pc().bus().observeWrites([this](pc::Clocks, std::uint16_t port, std::uint8_t value) {
      if (port != 0x40) return;
      // A lowByte_ of -1 means no low byte is waiting; after a pair it is reset to -1, so the next
      // write starts a new count.
      if (lowByte_ < 0) {
        lowByte_ = value;
      } else {
        counts_.push_back(lowByte_ | (value << 8));
        lowByte_ = -1;
      }
    });
  }
  // The time is cut to whole milliseconds before it is turned into clocks, so a fraction of a
  // millisecond is dropped.
  void scheduleKey(double ms, const Key& key) {
    pc().schedule(pc::msToClocks(static_cast<std::uint64_t>(ms)), [this, key] { press(key); }, true);
  }
  // Plays a game; a game whose end waits for a key that never comes ends
  // the program there.
  bool playUntilExit() {
    // Returns true only when the game ends the program by throwing ProgramExit. A game that
    // returns normally gives false, and so does a game that ends with Esc or with a key scheduled
    // in time.
    try {
      playGame(pc());
    } catch (const pc::ProgramExit&) {
      return true;
    }
    return false;
  }
  std::vector<int> counts_;
  int lowByte_ = -1;
};

TEST_F(GameLoop, KeysAreTranslatedAndUpperCased) {
  pc().poke(0x40, 0x17, 0x20);  // Num Lock on: the keypad gives digits
  const std::pair<Key, int> cases[] = {
      {Key::named(Key::Left), 'J'},  {Key::named(Key::Right), 'L'}, {Key::named(Key::Up), 'I'},
      {Key::named(Key::Down), 'K'},  {Key::named(Key::F1), 0},      {Key::extended(0x27), 0},
      {Key::character('a'), 'A'},   {Key::character('z'), 'Z'},    {Key::character(';'), ';'},
      {Key::named(Key::KP4), '4'},   {Key::named(Key::KPPlus), '+'}, {Key::named(Key::Esc), 27},
      {Key::code(0xE1), 0xE1},       {Key::code('{'), '{'},         {Key::named(Key::Enter), 13},
  };
  // Each case presses one key and reads exactly one game key. The check that no key is waiting
  // afterwards shows that the two bytes of an extended key are taken in a single read.
  for (const auto& [key, expected] : cases) {
    press(key);
    EXPECT_EQ(readGameKey(pc()), expected) << "key value " << int(key.value);
    EXPECT_FALSE(pc().keyWaiting()) << "an extended key is read whole";
  }
}

TEST_F(GameLoop, MovementKeysActOnTheirOwnSide) {
  struct Case {
    std::uint8_t key;
    int side, column, rotation;
  };
  // Both sides start each case from a T (type 6) at column 4, rotation 0. J/A and L/D move side 0
  // one column, and 4 and 6 do the same for side 1. I/W and 8 turn the piece to rotation 1, while
  // K/S and 5 turn it to 3, one step back from 0.
  const Case cases[] = {
      {'J', 0, 3, 0}, {'A', 0, 3, 0}, {'L', 0, 5, 0}, {'D', 0, 5, 0}, {'K', 0, 4, 3}, {'S', 0, 4, 3},
      {'I', 0, 4, 1}, {'W', 0, 4, 1}, {'4', 1, 3, 0}, {'6', 1, 5, 0}, {'5', 1, 4, 3}, {'8', 1, 4, 1},
  };
  for (const Case& c : cases) {
    // Both sides are reset in every case, so the untouched side still standing at column 4 and
    // rotation 0 shows that no key acts on the other side.
    for (int side = 0; side < kSides; ++side) setPiece(side, 6, 0, 4, 5);
    sideState.dropping[c.side] = 1;
    handleKey(pc(), c.key);
    EXPECT_EQ(sideState.column[c.side], c.column) << c.key;
    EXPECT_EQ(sideState.rotation[c.side], c.rotation) << c.key;
    EXPECT_EQ(sideState.dropping[c.side], 0) << c.key << ": a move cancels the fast fall";
    EXPECT_EQ(sideState.column[1 - c.side], 4) << c.key;
    EXPECT_EQ(sideState.rotation[1 - c.side], 0) << c.key;
  }
  // No adjustment away from the walls, nothing for a side between pieces or
  // out of the game.
  setPiece(0, 1, 1, 1, 5);
  // An upright bar at column 1 that cannot move left stays at column 1. It is not shifted to some
  // other column.
  handleKey(pc(), 'J');
  EXPECT_EQ(sideState.column[0], 1);
  setPiece(0, 1, 0, 0, 5);
  // A flat bar at column 0 that cannot turn keeps rotation 0. It is not pushed away from the wall
  // to make room.
  handleKey(pc(), 'I');
  EXPECT_EQ(sideState.rotation[0], 0);
  setPiece(1, 0, 0, 4, 5);
  // A side waiting for its next piece ignores its movement keys.
  sideState.awaitingPiece[1] = 1;
  handleKey(pc(), '4');
  EXPECT_EQ(sideState.column[1], 4);
  sideState.awaitingPiece[1] = 0;
  // A side out of the game ignores its movement keys as well.
  sideState.lost[1] = 1;
  handleKey(pc(), '4');
  EXPECT_EQ(sideState.column[1], 4);
}

TEST_F(GameLoop, DropAndForceBarKeysToggleAndSetWhateverTheSide) {
  setPiece(0, 0, 0, 4, 5);
  setPiece(1, 0, 0, 4, 5);
  sideState.lost[1] = 1;
  struct Step {
    std::uint8_t key;
    int dropping0, dropping1, forceBar0, forceBar1;
  };
  // The steps go as follows. Space toggles the fast fall of side 0, and J clears it. The key 0
  // toggles side 1's fast fall even though side 1 has lost. The keys ; and + set the force-bar
  // flag of side 0 and side 1, and a second press leaves it at 1. Enter changes none of these.
  const Step steps[] = {
      {' ', 1, 0, 0, 0}, {' ', 0, 0, 0, 0}, {' ', 1, 0, 0, 0}, {'J', 0, 0, 0, 0},
      {'0', 0, 1, 0, 0}, {'0', 0, 0, 0, 0}, {';', 0, 0, 1, 0}, {'+', 0, 0, 1, 1},
      {13, 0, 0, 1, 1},  {'0', 0, 1, 1, 1},
  };
  for (const Step& s : steps) {
    handleKey(pc(), s.key);
    EXPECT_EQ(sideState.dropping[0], s.dropping0) << s.key;
    EXPECT_EQ(sideState.dropping[1], s.dropping1) << s.key;
    EXPECT_EQ(sideState.forceBar[0], s.forceBar0) << s.key;
    EXPECT_EQ(sideState.forceBar[1], s.forceBar1) << s.key;
  }
}

// Every byte is sent both as a plain key and as an extended key, and all waiting keys are handled
// before the checks. The pieces must never overlap the stack, lockMoves must stay at 8 or below,
// and row 19, which is full except for column 3, must stay as it was.
TEST_F(GameLoop, EveryKeyByteIsHarmless) {
  spawnPiece(pc(), 0);
  spawnPiece(pc(), 1);
  fillRow(0, 19, {3});
  for (int v = 0; v < 256; ++v) {
    press(Key::code(static_cast<std::uint8_t>(v)));
    press(Key::extended(static_cast<std::uint8_t>(v)));
    while (pc().keyWaiting()) handleKey(pc(), readGameKey(pc()));
    for (int side = 0; side < kSides; ++side) {
      ASSERT_EQ(collides(static_cast<std::int16_t>(side), sideState.column[side], sideState.row[side]), 0) << v;
      ASSERT_LE(sideState.lockMoves[side], 8);
    }
  }
  for (int c = 0; c < kColumns; ++c) EXPECT_EQ(cell(0, c, 19), c == 3 ? 0 : 10) << "locked cells stay";
}

// The square is placed at row 18, so its two rows fill rows 18 and 19 of the well. It is already
// resting on the floor, and only the key presses keep it from locking.
TEST_F(GameLoop, ARestingPieceLocksAfterEightMovesAndOneInterval) {
  setPiece(0, 0, 0, 4, 18);  // a square on the floor
  sideState.lost[1] = 1;
  sideState.lastFall[0] = pc().clockMs();
  std::uint32_t eighth = 0;
  int presses = 0;
  for (int tick = 0; tick < 200 && !sideState.awaitingPiece[0]; ++tick) {
    // Presses come on ticks 5, 11, 17 and so on, up to the ninth press on tick 53.
    if (tick % 6 == 5 && presses < 9) {
      std::uint32_t before = sideState.lastFall[0];
      handleKey(pc(), presses % 2 ? 'L' : 'J');
      ++presses;
      EXPECT_EQ(sideState.lockMoves[0], std::min(presses, 8));
      // The first eight presses restart the fall timer at the current clock. The ninth still
      // counts as a move but leaves lastFall as it was, with lockMoves held at 8.
      const std::uint32_t restarted = presses <= 8 ? pc().clockMs() : before;
      EXPECT_EQ(sideState.lastFall[0], restarted) << "key " << presses << ": only eight restart the timer";
      if (presses == 8) eighth = pc().clockMs();
    }
    runTicks(1);
  }
  ASSERT_EQ(presses, 9);
  EXPECT_EQ(sideState.awaitingPiece[0], 1);
  // The lock comes more than 500 ms after the eighth press. The upper bound of 560 ms leaves room
  // for the clock's steps.
  EXPECT_GT(pc().clockMs() - eighth, 500u);
  EXPECT_LE(pc().clockMs() - eighth, 560u);
  EXPECT_EQ(sideState.lockMoves[0], 0);
}

TEST_F(GameLoop, ADueStepFallsLocksOrBringsTheNextPieceAndSpeedsUp) {
  watchTimerCounts();
  sideState.lost[1] = 1;
  setPiece(0, 0, 0, 4, 17);
  sideState.lastFall[0] = pc().clockMs();
  // Not due before 500 ms have passed.
  while (pc().clockMs() - sideState.lastFall[0] <= 500) {
    fallStep(pc(), 0);
    ASSERT_EQ(sideState.row[0], 17);
    nextClock();
  }
  fallStep(pc(), 0);
  EXPECT_EQ(sideState.row[0], 18);
  EXPECT_EQ(sideState.lastFall[0], pc().clockMs());
  // The first due step lowers the count from 65535 by 12, to 65523.
  EXPECT_EQ(counts_, (std::vector<int>{65523}));
  // Fast fall: due at the next clock change; resting, so it locks without
  // touching the fall timer. The lock ends the fast fall, so the next piece
  // comes with the first pass 500 ms after the last fall.
  sideState.dropping[0] = 1;
  nextClock();
  fallStep(pc(), 0);
  EXPECT_EQ(sideState.awaitingPiece[0], 1);
  EXPECT_EQ(cell(0, 4, 18), pieceColours[0]);
  const std::uint32_t lastFall = sideState.lastFall[0];
  while (pc().clockMs() - lastFall <= 500) {
    fallStep(pc(), 0);
    ASSERT_EQ(sideState.awaitingPiece[0], 1);
    nextClock();
  }
  fallStep(pc(), 0);
  EXPECT_EQ(sideState.awaitingPiece[0], 0);
  EXPECT_EQ(sideState.row[0], 0);
  // The lock and the arrival of the next piece are each a due step, and each lowers the count by a
  // further 12: 65511, then 65499.
  EXPECT_EQ(counts_, (std::vector<int>{65523, 65511, 65499}));
}

TEST_F(GameLoop, TheTimerCountStopsAtItsFloor) {
  watchTimerCounts();
  const std::pair<int, int> steps[] = {
      {65535, 65523}, {4200, 4188}, {4108, 4096}, {4107, 4096}, {4096, 4096}, {15, 4096}, {3, 4096},
  };
  // speedUp subtracts 12 but never goes below 4096. For example, 4107 becomes 4096, not 4095. A
  // count already below the floor, such as 15 or 3, is raised to 4096. Every call writes a count,
  // even one at the floor that does not change, which the size check below confirms.
  for (auto [from, to] : steps) {
    timerDivisor = static_cast<std::uint16_t>(from);
    speedUp(pc());
    EXPECT_EQ(timerDivisor, to) << from;
    EXPECT_EQ(pc().timer().channel0Period(), static_cast<std::uint32_t>(to)) << from;
  }
  EXPECT_EQ(counts_.size(), std::size(steps));
}

TEST_F(GameLoop, WhoIsComputerDriven) {
  struct Case {
    int playMode, computerSides;
    const char* left;
    const char* right;
    bool side0, side1;
  };
  // In mode 0 a side is computer-driven only when its player is named "computer" in any letter
  // case, and computerSides is ignored; "Computers" does not count. In mode 1 only the bits count:
  // bit 1 is the right side and bit 2 the left. Mode 2 has no computer side.
  const Case cases[] = {
      {0, 3, "Ann", "Bob", false, false},     {0, 0, "COMPUTER", "computer", true, true},
      {0, 0, "Computer", "Computers", true, false}, {1, 0, "computer", "computer", false, false},
      {1, 1, "Ann", "Bob", false, true},      {1, 2, "Ann", "Bob", true, false},
      {1, 3, "Ann", "Bob", true, true},       {2, 3, "computer", "computer", false, false},
  };
  for (const Case& c : cases) {
    settings.playMode = static_cast<std::int16_t>(c.playMode);
    settings.computerSides = static_cast<std::int16_t>(c.computerSides);
    std::strcpy(chart.playerNames[0], c.left);
    std::strcpy(chart.playerNames[1], c.right);
    EXPECT_EQ(isComputerDriven(0), c.side0) << c.playMode << " " << c.left;
    EXPECT_EQ(isComputerDriven(1), c.side1) << c.playMode << " " << c.right;
  }
  // A pairing that names no player has no name to be the computer's.
  settings.playMode = 0;
  // Player indexes outside the chart, 20 and -1 here, make neither side computer-driven.
  leftPlayer = 20;
  rightPlayer = -1;
  EXPECT_FALSE(isComputerDriven(0));
  EXPECT_FALSE(isComputerDriven(1));
}

TEST_F(GameLoop, AKeyOfAComputerSideMakesItDecideAgain) {
  settings.computerSides = 2;
  sideState.lost[1] = 1;
  // computerSides 2 makes the left side, side 0, the computer's. It decides on the first due step,
  // after the bar has fallen to row 1.
  setPiece(0, 1, 1, 4, 0);  // a bar, which the computer stands upright in column 9
  sideState.lastFall[0] = pc().clockMs();
  while (!sideState.dropping[0]) runTicks(1);
  EXPECT_EQ(sideState.column[0], 9);
  EXPECT_EQ(sideState.row[0], 1);
  // A key on the computer's side moves its piece and clears the fast fall. At the next step the
  // computer decides again and sends the bar back to column 9, one row lower at row 2.
  handleKey(pc(), 'J');
  EXPECT_EQ(sideState.column[0], 8);
  EXPECT_EQ(sideState.dropping[0], 0);
  while (!sideState.dropping[0]) runTicks(1);
  EXPECT_EQ(sideState.column[0], 9);
  EXPECT_EQ(sideState.row[0], 2);
}

TEST_F(GameLoop, APieceMovedByTheComputerOntoTheStackStaysOnIt) {
  settings.computerSides = 2;
  sideState.lost[1] = 1;
  setSurface(0, {12, 12, 12, 12, 20, 19, 12, 12, 12, 12});
  // The square stands in the pocket at columns 4 and 5. The chosen place is on the flat stack at
  // the left, whose top row is 12. Moving there at row 10 puts the square's rows 10 and 11
  // directly above that stack, where it rests at once.
  setPiece(0, 0, 0, 4, 10);  // a square down in the pocket
  sideState.lastFall[0] = pc().clockMs();
  while (!sideState.dropping[0]) runTicks(1);
  // Moved onto the flat stack at the left, where it rests at once.
  EXPECT_EQ(sideState.column[0], 0);
  EXPECT_EQ(sideState.row[0], 10);
  EXPECT_EQ(collides(0, 0, 10), 0);
}

// ---- whole games ------------------------------------------------------------

TEST_F(GameLoop, PracticeGoesOnUntilBothSidesHaveLost) {
  // In the fixture's practice mode (playMode 1), computerSides 3 lets the computer steer both
  // sides.
  settings.computerSides = 3;
  settings.penalizeOthers = 1;
  settings.panning = 1;
  watchTimerCounts();
  std::uint32_t firstLoss = 0;
  int firstLoser = -1;
  struct PanSample {
    std::uint32_t clock;
    int position, target;
  };
  std::vector<PanSample> pan;
  // Look in every 100 ms: which side lost first and when, and the pan.
  for (int s = 1; s < 36000; ++s)
    pc().schedule(pc::msToClocks(100ull * s), [&] {
      for (int side = 0; side < kSides; ++side)
        if (sideState.lost[side] && firstLoser < 0) {
          firstLoser = side;
          firstLoss = pc().clockMs();
        }
      if (currentScreen == std::string("game")) pan.push_back({pc().clockMs(), effects.panPosition, effects.panTarget});
    });
  // The end waits for Enter or Esc: it comes long after both have lost.
  scheduleKey(3600 * 1000.0, Key::named(Key::Enter));
  EXPECT_FALSE(playUntilExit());
  EXPECT_EQ(sideState.lost[0], 1);
  EXPECT_EQ(sideState.lost[1], 1);
  ASSERT_GE(firstLoser, 0);
  // The surviving side still had a fall step more than a second after the first loss, so practice
  // does not stop at the first loser.
  EXPECT_GT(sideState.lastFall[1 - firstLoser], firstLoss + 1000) << "the other side played on";
  // The count falls by 12 at every due step, from set-up to the end.
  ASSERT_GT(counts_.size(), 100u);
  // The set-up and the end each write a count of 0. In between, the k-th count is 65535 - 12k.
  EXPECT_EQ(counts_.front(), 0);
  EXPECT_EQ(counts_.back(), 0);
  for (std::size_t k = 1; k + 1 < counts_.size(); ++k) ASSERT_EQ(counts_[k], 65535 - 12 * static_cast<int>(k)) << k;
  EXPECT_EQ(timerDivisor, 65535);
  EXPECT_EQ(chart.defeats[0][1] + chart.defeats[1][0], 0) << "practice is not recorded";
  // The display moves toward its target, one pixel per clock change at most.
  int moves = 0;
  for (std::size_t k = 1; k < pan.size(); ++k) {
    const int step = std::abs(pan[k].position - pan[k - 1].position);
    // Each sampled move of the pan may be at most one pixel per 50 ms of clock, and the pan must
    // stay between kPanLow and kPanHigh.
    ASSERT_LE(step * 50u, pan[k].clock - pan[k - 1].clock) << k;
    ASSERT_GE(pan[k].position, kPanLow);
    ASSERT_LE(pan[k].position, kPanHigh);
    moves += step;
  }
  EXPECT_GT(moves, 0);
}

TEST_F(GameLoop, HeadToHeadEndsAfterTheFirstLossAndRecordsIt) {
  settings.playMode = 0;
  // The two spellings both match "computer", so both sides play by themselves in a head-to-head
  // game.
  std::strcpy(chart.playerNames[3], "computer");
  std::strcpy(chart.playerNames[7], "Computer");
  leftPlayer = 3;
  rightPlayer = 7;
  settings.penalizeOthers = 1;
  scheduleKey(3600 * 1000.0, Key::named(Key::Enter));
  EXPECT_FALSE(playUntilExit());
  const int lost0 = sideState.lost[0], lost1 = sideState.lost[1];
  EXPECT_GE(lost0 + lost1, 1);
  // Each side's loss is charged to its player against the other player: defeats[3][7] for the left
  // side's player and defeats[7][3] for the right's.
  EXPECT_EQ(chart.defeats[3][7], lost0);
  EXPECT_EQ(chart.defeats[7][3], lost1);
}

TEST_F(GameLoop, EscEndsTheGameEvenWhenKeysFollowIt) {
  settings.playMode = 0;
  sideState.surfaceSum[0] = 33;
  sideState.surfaceSum[1] = 150;
  // Esc and J arrive together: both are read in one pass.
  pc().schedule(pc::msToClocks(700), [this] {
    press(Key::named(Key::Esc));
    press(Key::character('j'));
  });
  EXPECT_FALSE(playUntilExit()) << "an Esc ending does not wait for a key";
  // gameKey ends as 27, which shows the game ended on Esc even though J was read in the same pass.
  EXPECT_EQ(gameKey, 27);
  EXPECT_EQ(sideState.lost[0] + sideState.lost[1], 0);
  for (int l = 0; l < kPlayers; ++l)
    for (int w = 0; w < kPlayers; ++w) ASSERT_EQ(chart.defeats[l][w], 0);
  // No piece locked: the surfaces of the game before are still there.
  EXPECT_EQ(sideState.surfaceSum[0], 33);
  EXPECT_EQ(sideState.surfaceSum[1], 150);
}

TEST_F(GameLoop, AnUnknownModeOfPlayEndsTheLoopAtOnce) {
  settings.playMode = 2;
  settings.computerSides = 3;
  watchTimerCounts();
  scheduleKey(1000, Key::named(Key::Enter));
  EXPECT_FALSE(playUntilExit());
  // Mode 2 writes only the set-up and end counts, and neither piece moves from row 0.
  EXPECT_EQ(counts_, (std::vector<int>{0, 0})) << "set-up and end only: no fall step";
  EXPECT_EQ(sideState.row[0], 0);
  EXPECT_EQ(sideState.row[1], 0);
}

TEST_F(GameLoop, SetUpStartsBothSidesAfresh) {
  settings.samePieces = 1;
  sideState.score[0] = 9;
  sideState.lost[1] = 1;
  sideState.sequenceIndex[0] = 77;
  cell(0, 3, 3) = 12;
  scheduleKey(100, Key::named(Key::Esc));
  EXPECT_FALSE(playUntilExit());
  // The sequence is filled anew, with every type.
  for (int t = 0; t < kPieceTypes; ++t)
    EXPECT_NE(std::find(std::begin(pieceSequence), std::end(pieceSequence), t), std::end(pieceSequence)) << t;
  // Every entry of the filled sequence is one of the seven types, 0 to 6.
  EXPECT_EQ(std::count_if(std::begin(pieceSequence), std::end(pieceSequence), [](int t) { return t >= 7; }), 0);
  EXPECT_EQ(sideState.pieceType[0], pieceSequence[0]);
  EXPECT_EQ(sideState.score[0], 0);
  EXPECT_EQ(sideState.lost[1], 0);
  EXPECT_EQ(sideState.sequenceIndex[0], 1);
  EXPECT_EQ(sideState.sequenceIndex[1], 1);
  // With samePieces set, both sides start from the same first entry, and each index has moved on
  // to 1.
  EXPECT_EQ(sideState.pieceType[0], sideState.pieceType[1]);
  EXPECT_EQ(cell(0, 3, 3), kEmpty);
  // Row 20 lies below the well's play rows and is set to kFloor when the game sets up the well.
  EXPECT_EQ(cell(0, 3, 20), kFloor);
  EXPECT_EQ(effects.panPosition, graphicsLevel == 0 ? 1024 : 640);
}

}  // namespace
