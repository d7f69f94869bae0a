// Locking: rows removed, garbage rows for the opponent, the pan target.
#include <set>

#include "program/game_fixture.h"

namespace {

using namespace game_testing;

class Locking : public GameTest {};

using Well = std::vector<std::vector<int>>;

// Rows 0-19 with the full rows taken out and the rest settled at the bottom.
Well compacted(const Well& before) {
  Well kept;
  for (int r = 0; r < kWellRows; ++r) {
    const auto& row = before[static_cast<std::size_t>(r)];
    if (std::count(row.begin(), row.end(), 0) > 0) kept.push_back(row);
  }
  Well after(kWellRows - kept.size(), std::vector<int>(kColumns, 0));
  after.insert(after.end(), kept.begin(), kept.end());
  after.push_back(std::vector<int>(kColumns, kFloor));
  return after;
}

TEST_F(Locking, FullRowsAreRemovedWhereverTheyLie) {
  const std::vector<std::set<int>> cases = {{15, 17}, {15, 18}, {16, 19}, {15, 17, 18}, {12, 14, 16, 19}, {19}};
  for (const auto& fullRows : cases) {
    SetUp();
    // Rows 8-19 hold a pattern, each row with a hole of its own, except the
    // rows to be completed.
    for (int r = 8; r < kWellRows; ++r) {
      if (fullRows.count(r))
        fillRow(0, r, {}, 12);
      else
        fillRow(0, r, {r % 10}, static_cast<std::uint8_t>(9 + r % 7));
    }
    sideState.score[0] = 5;
    setPiece(0, 0, 0, 0, 6);
    Well expected = well(0);
    for (auto [c, r] : {std::pair{0, 6}, {1, 6}, {0, 7}, {1, 7}}) expected[r][c] = pieceColours[0];
    expected = compacted(expected);

    lockPiece(pc(), 0);
    EXPECT_EQ(well(0), expected) << "rows " << *fullRows.begin() << "...";
    EXPECT_EQ(sideState.score[0], 5 + static_cast<int>(fullRows.size()));
    EXPECT_EQ(sideState.rowsBefore[0], 5);
    EXPECT_EQ(sideState.awaitingPiece[0], 1);
  }
}

TEST_F(Locking, StoringClearsTheLockStateAndLosesBlocksAboveTheTop) {
  setPiece(0, 1, 0, 3, 0);  // upright bar, top cell in row -1
  sideState.lockMoves[0] = 8;
  sideState.dropping[0] = 1;
  lockPiece(pc(), 0);
  for (int r = 0; r <= 2; ++r) EXPECT_EQ(cell(0, 3, r), pieceColours[1]) << r;
  EXPECT_EQ(cell(0, 3, 3), kEmpty);
  EXPECT_EQ(sideState.lockMoves[0], 0);
  EXPECT_EQ(sideState.dropping[0], 0);
  EXPECT_EQ(sideState.surfaceSum[0], 9 * 20);
}

class Penalty : public GameTest {
 protected:
  // Side 0 completes n rows by locking a square in its top corner over n
  // full rows; side 1 holds a pattern in rows 10-19, each row with a hole.
  void prepare(int n) {
    for (int r = kWellRows - n; r < kWellRows; ++r) fillRow(0, r);
    setPiece(0, 0, 0, 0, 0);
    for (int r = 10; r < kWellRows; ++r) fillRow(1, r, {r % 10}, static_cast<std::uint8_t>(9 + r % 7));
    settings.penalizeOthers = 1;
  }

  // The garbage of the first penalty after srand(1993), worked out apart
  // from the program by the rule: for each row, ten colours of pieceColours
  // at random 7, then a punch at column random 10 while random 9 + 1
  // exceeds the punches so far. The rows from the top one down (one to five
  // holes), and the draws the first 0 to 4 rows use (ten colours, two
  // draws a punch, one stopping draw a row).
  static constexpr unsigned kSeed = 1993;
  inline static const Well kGarbage = {{12, 0, 13, 11, 12, 12, 11, 13, 9, 15},
                                       {15, 13, 11, 12, 11, 14, 10, 15, 15, 0},
                                       {13, 0, 11, 0, 0, 0, 12, 13, 12, 0},
                                       {15, 14, 0, 0, 11, 12, 10, 10, 15, 12}};
  static constexpr int kDrawsAfterRows[] = {0, 15, 28, 51, 66};
};

TEST_F(Penalty, TwoThreeOrFourRowsPushTheOpponentUpWithGarbage) {
  for (int n : {2, 3, 4}) {
    SetUp();
    prepare(n);
    setPiece(1, 0, 0, 4, 8);
    Well before = well(1);
    Well expected = before;
    for (int r = 0; r + n < kWellRows; ++r) expected[static_cast<std::size_t>(r)] = before[static_cast<std::size_t>(r + n)];
    for (int k = 0; k < n; ++k) expected[static_cast<std::size_t>(kWellRows - n + k)] = kGarbage[static_cast<std::size_t>(k)];

    pc().srand(kSeed);
    lockPiece(pc(), 0);
    EXPECT_EQ(well(1), expected) << n << " rows";
    // The falling piece keeps its place on the raised stack.
    EXPECT_EQ(sideState.row[1], 8 - n);
    EXPECT_EQ(sideState.lost[1], 0);
    auto twin = makeMachine();
    twin->srand(kSeed);
    for (int d = 0; d < kDrawsAfterRows[n]; ++d) twin->rand();
    EXPECT_EQ(pc().rand(), twin->rand()) << n << " rows: no draw beyond the garbage";
  }
}

TEST_F(Penalty, APieceNearTheTopStopsAtRowZeroAndCanBeBuried) {
  struct Case {
    int level, pieceRow, stackTop;
    int expectedRow, expectedLost;
  };
  const Case cases[] = {
      {1, 1, 10, 0, 0},  // raised above the top: held at row 0
      {3, 1, 10, 0, 0},
      {0, 2, 10, 0, 0},
      {1, 1, 4, 0, 1},  // the raised stack reaches the held piece
      {0, 3, 5, 0, 1},
      {2, 6, 8, 2, 0},  // lower down the piece rises with the stack
  };
  for (const Case& c : cases) {
    SetUp();
    graphicsLevel = static_cast<std::int16_t>(c.level);
    settings.penalizeOthers = 1;
    for (int r = kWellRows - 4; r < kWellRows; ++r) fillRow(0, r);
    setPiece(0, 0, 0, 0, 0);
    for (int r = c.stackTop; r < kWellRows; ++r) fillRow(1, r, {9});
    setPiece(1, 0, 0, 4, c.pieceRow);
    lockPiece(pc(), 0);
    EXPECT_EQ(sideState.row[1], c.expectedRow) << c.pieceRow << " over " << c.stackTop;
    EXPECT_EQ(sideState.lost[1], c.expectedLost) << c.pieceRow << " over " << c.stackTop;
  }
}

}  // namespace

namespace {

using namespace game_testing;

TEST_F(Penalty, OnlyTwoOrMoreRowsAgainstALivingOpponentArePassedOn) {
  struct Case {
    const char* what;
    int n, penalize, otherLost, otherAwaiting;
    bool pushed;
  };
  const Case cases[] = {
      {"two rows", 2, 1, 0, 0, true},
      {"one row", 1, 1, 0, 0, false},
      {"penalties off", 4, 0, 0, 0, false},
      {"opponent has lost", 4, 1, 1, 0, false},
      {"opponent between pieces", 3, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SetUp();
    prepare(c.n);
    settings.penalizeOthers = static_cast<std::int16_t>(c.penalize);
    setPiece(1, 0, 0, 4, 6);
    sideState.lost[1] = static_cast<std::int16_t>(c.otherLost);
    sideState.awaitingPiece[1] = static_cast<std::int16_t>(c.otherAwaiting);
    Well before = well(1);
    auto twin = makeMachine();
    lockPiece(pc(), 0);
    EXPECT_EQ(well(1) != before, c.pushed) << c.what;
    EXPECT_EQ(sideState.score[0], c.n) << c.what;
    // A piece between lock and spawn does not move; a lost side is left alone.
    EXPECT_EQ(sideState.row[1], c.pushed && !c.otherAwaiting ? 6 - c.n : 6) << c.what;
    EXPECT_EQ(sideState.lost[1], c.otherLost) << c.what;
    if (!c.pushed) {
      EXPECT_EQ(pc().rand(), twin->rand()) << c.what << ": no garbage drawn";
    }
  }
}

class Pan : public GameTest {};

TEST_F(Pan, TargetFollowsTheSurfacesWithinItsBounds) {
  struct Case {
    int level, panning, panWhen, rows, otherSurface, expected;
  };
  // The locking side ends with a surface of 196 (no row) or 198 (one row);
  // the target starts at 600 (1000 at level 0) to show when it is kept.
  const Case cases[] = {
      {1, 1, 0, 0, 200, 644}, {1, 1, 0, 0, 100, 544}, {1, 1, 0, 0, 99, 544},  {1, 1, 0, 0, 0, 544},
      {1, 2, 0, 0, 200, 636}, {1, 2, 0, 0, 99, 737},  {1, 2, 0, 0, 98, 737},  {1, 2, 0, 0, 0, 737},
      {2, 1, 0, 0, 200, 644}, {3, 2, 0, 0, 0, 737},   {1, 1, 1, 0, 0, 600},   {1, 1, 1, 1, 150, 592},
      {1, 2, 1, 1, 150, 688}, {1, 0, 0, 0, 0, 600},   {1, 0, 1, 1, 0, 600},   {0, 1, 0, 0, 200, 1028},
      {0, 1, 0, 0, 40, 868},  {0, 1, 0, 0, 39, 868},  {0, 2, 0, 0, 39, 1181}, {0, 2, 0, 0, 38, 1181},
      {0, 2, 0, 0, 0, 1181},  {0, 1, 1, 0, 0, 1000},  {0, 2, 1, 1, 150, 1072}, {0, 0, 0, 1, 0, 1000},
  };
  for (const Case& c : cases) {
    SetUp();
    graphicsLevel = static_cast<std::int16_t>(c.level);
    settings.panning = static_cast<std::int16_t>(c.panning);
    settings.panWhen = static_cast<std::int16_t>(c.panWhen);
    effects.panTarget = c.level == 0 ? 1000 : 600;
    sideState.surfaceSum[1] = static_cast<std::int16_t>(c.otherSurface);
    if (c.rows) fillRow(0, 19, {0, 1});
    setPiece(0, 0, 0, 0, 18);
    lockPiece(pc(), 0);
    EXPECT_EQ(sideState.surfaceSum[0], c.rows ? 198 : 196);
    EXPECT_EQ(effects.panTarget, c.expected) << "level " << c.level << " panning " << c.panning << " when " << c.panWhen
                                     << " rows " << c.rows << " other " << c.otherSurface;
  }
}

}  // namespace
