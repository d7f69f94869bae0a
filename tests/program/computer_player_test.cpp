// The computer player's choice of rotation and column.
#include "program/game_fixture.h"

namespace {

using namespace game_testing;

class ComputerPlayer : public GameTest {};

TEST(LandingProfiles, FollowFromTheShapes) {
  for (int type = 0; type < kPieceTypes; ++type) {
    for (int rotation = 0; rotation < kRotations; ++rotation) {
      const Offset* shape = shapeTable[type][rotation];
      const Offset cells[4] = {{0, 0}, shape[0], shape[1], shape[2]};
      int left = 0, right = 0, lowest = -9;
      for (const Offset& o : cells) {
        left = std::min<int>(left, o.dx);
        right = std::max<int>(right, o.dx);
        lowest = std::max<int>(lowest, o.dy);
      }
      std::int16_t expected[5] = {-1, -1, -1, -1, static_cast<std::int16_t>(-left)};
      for (int x = left; x <= right; ++x) {
        int columnLowest = -9;
        for (const Offset& o : cells)
          if (o.dx == x) columnLowest = std::max<int>(columnLowest, o.dy);
        expected[x - left] = static_cast<std::int16_t>(lowest - columnLowest);
      }
      for (int k = 0; k < 5; ++k)
        EXPECT_EQ(landingProfiles[type][rotation][k], expected[k]) << "type " << type << " rotation " << rotation << " value " << k;
    }
  }
}

struct ChoiceCase {
  const char* what;
  std::vector<int> surface;
  int type, rotation, column, row;  // the piece before the move
  int expectedRotation, expectedColumn;
};

TEST_F(ComputerPlayer, ChoosesAPlacementAndDrops) {
  const std::vector<int> empty(10, 20);
  const ChoiceCase cases[] = {
      {"bar on an empty well goes upright to column 9", empty, 1, 1, 4, 0, 0, 9},
      {"square on an empty well goes to columns 8 and 9", empty, 0, 2, 5, 0, 0, 8},
      {"a fuller right half is scanned from the left", {20, 20, 20, 20, 20, 18, 18, 18, 18, 18}, 0, 0, 4, 0, 0, 0},
      // Only the tower top gives no hole, but it stands far above the
      // average; the first one-hole place met from the right is taken.
      {"the top of a tower is rejected", {2, 2, 19, 20, 19, 20, 19, 20, 19, 20}, 0, 0, 4, 0, 0, 8},
      // At the bound: a rest at avg - 2 is taken, one at avg - 3 is not.
      {"a rest at the average less two is taken", {16, 16, 19, 20, 19, 20, 19, 20, 19, 20}, 0, 0, 4, 0, 0, 0},
      {"a rest at the average less three is not", {15, 15, 19, 20, 19, 20, 19, 20, 19, 20}, 0, 0, 4, 0, 0, 8},
      // Every square placement over alternating columns is rejected: the
      // fall-back is rotation 0 with the leftmost column at 0.
      {"jagged surface falls back to column 0", {20, 6, 20, 6, 20, 6, 20, 6, 20, 6}, 0, 0, 4, 0, 0, 0},
      {"jagged fall-back turns a T to rotation 0", {20, 6, 20, 6, 20, 6, 20, 6, 20, 6}, 6, 2, 4, 0, 0, 0},
      // The target overlaps the stack at the piece's current row: the
      // piece stays and still drops.
      {"target blocked at the current row", {5, 5, 5, 5, 20, 19, 5, 5, 5, 5}, 0, 0, 4, 5, 0, 4},
      {"the same well from the top row", {5, 5, 5, 5, 20, 19, 5, 5, 5, 5}, 0, 0, 4, 0, 0, 0},
      // Every placement leaves one column with a gap; the one over columns
      // 3 and 4 rests lowest, its gap two cells deep counting as one hole.
      {"holes are counted per column", {16, 17, 14, 18, 20, 14, 16, 17, 14, 15}, 0, 0, 4, 0, 0, 3},
  };
  for (const ChoiceCase& c : cases) {
    clearPlayfield();
    setSurface(0, c.surface);
    setPiece(0, c.type, c.rotation, c.column, c.row);
    sideState.dropping[0] = 0;
    ASSERT_EQ(collides(0, sideState.column[0], sideState.row[0]), 0) << c.what;
    computerMove(0);
    EXPECT_EQ(sideState.rotation[0], c.expectedRotation) << c.what;
    EXPECT_EQ(sideState.column[0], c.expectedColumn) << c.what;
    EXPECT_EQ(sideState.dropping[0], 1) << c.what;
    EXPECT_EQ(sideState.row[0], c.row) << c.what;
  }
}

}  // namespace
