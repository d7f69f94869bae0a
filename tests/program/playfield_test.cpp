// Pieces against the well: collision, a new piece, the shared sequence.
#include "program/game_fixture.h"

namespace {

using namespace game_testing;

class Playfield : public GameTest {};

struct CollisionCase {
  const char* what;
  int type, rotation, column, row;
  // Cells listed here are filled in side 0 with the value 12.
  std::vector<std::pair<int, int>> blocks;  // (column, row) of side 0
  int expected;
};

// Columns 0 to 9 and rows 0 to 19 are inside the well; rows above 0 are free, and row 20 counts as
// the floor. An upright bar spans row-1 to row+2, so at row 17 it covers rows 16 to 19 and fits,
// while at row 18 it reaches row 20 and collides.
TEST_F(Playfield, CollisionAtWallsFloorAndAboveTheTop) {
  const CollisionCase cases[] = {
      {"bar upright at row 0: its top cell above the well is free", 1, 0, 0, 0, {}, 0},
      {"bar lying with pivot in column 0 reaches column -1", 1, 1, 0, 5, {}, 1},
      {"bar lying with pivot in column 1 covers 0 to 3", 1, 1, 1, 5, {}, 0},
      {"bar lying with pivot in column 7 covers 6 to 9", 1, 1, 7, 5, {}, 0},
      {"bar lying with pivot in column 8 reaches column 10", 1, 1, 8, 5, {}, 1},
      {"pivot left of the well", 0, 0, -1, 5, {}, 1},
      {"square in column 8 covers 8 and 9", 0, 0, 8, 5, {}, 0},
      {"square in column 9 reaches column 10", 0, 0, 9, 5, {}, 1},
      {"square resting on the floor", 0, 0, 4, 18, {}, 0},
      {"square into the floor row", 0, 0, 4, 19, {}, 1},
      {"upright bar down to row 19", 1, 0, 4, 17, {}, 0},
      {"upright bar into the floor row", 1, 0, 4, 18, {}, 1},
      {"upright bar on the bottom row reaches the floor row and below", 1, 0, 9, 19, {}, 1},
      {"pivot on a block", 6, 0, 5, 10, {{5, 10}}, 1},
      {"offset cell on a block", 0, 0, 4, 9, {{5, 10}}, 1},
      {"block beside the piece", 0, 0, 4, 9, {{6, 10}}, 0},
      {"block below a cell above the top", 2, 0, 4, 0, {{5, 0}}, 0},
      {"J at row 0 with its upper cells above the top", 2, 0, 4, 0, {{4, 1}}, 1},
  };
  for (const CollisionCase& c : cases) {
    clearPlayfield();
    for (auto [col, row] : c.blocks) cell(0, col, row) = 12;
    // The other well holds blocks everywhere: sides never see each other.
    for (int r = 0; r < kWellRows; ++r) fillRow(1, r);
    // The piece's own column and row are unused here; collides takes them explicitly.
    setPiece(0, c.type, c.rotation, 0, 0);
    EXPECT_EQ(collides(0, static_cast<std::int16_t>(c.column), static_cast<std::int16_t>(c.row)), c.expected)
        << c.what;
  }
}

// Upright at row 19, the bar would cover rows 18 to 21, so neither 'I' nor 'K' changes its
// rotation.
TEST_F(Playfield, RotatingABarLyingOnTheFloorUprightIsRefused) {
  // Upright, its lowest cell would lie below the floor row.
  setPiece(0, 1, 1, 5, 19);
  handleKey(pc(), 'I');
  EXPECT_EQ(sideState.rotation[0], 1);
  handleKey(pc(), 'K');
  EXPECT_EQ(sideState.rotation[0], 1);
}

// The twin machine's rand draws mirror the spawn: column 4 + rand%2, then type rand%7, then
// rotation rand%4. Over 200 spawns, only columns 4 and 5 are used and every type appears at least
// once.
TEST_F(Playfield, NewPieceDrawsColumnTypeAndRotationInThatOrder) {
  auto twin = makeMachine();
  std::vector<int> columns, types;
  for (int k = 0; k < 200; ++k) {
    int column = 4 + twin->rand() % 2, type = twin->rand() % 7, rotation = twin->rand() % 4;
    spawnPiece(pc(), 0);
    ASSERT_EQ(sideState.column[0], column) << k;
    ASSERT_EQ(sideState.pieceType[0], type) << k;
    ASSERT_EQ(sideState.rotation[0], rotation) << k;
    ASSERT_EQ(sideState.row[0], 0);
    ASSERT_EQ(sideState.lost[0], 0);
    columns.push_back(column);
    types.push_back(type);
  }
  EXPECT_EQ(std::count(columns.begin(), columns.end(), 4) + std::count(columns.begin(), columns.end(), 5), 200);
  for (int t = 0; t < 7; ++t) EXPECT_GT(std::count(types.begin(), types.end(), t), 0) << t;
  EXPECT_EQ(sideState.lastFall[0], pc().clockMs());
}

TEST_F(Playfield, SamePiecesFollowTheSequenceEachSideAtItsOwnPace) {
  settings.samePieces = 1;
  // Sequence entries are (k*3+1) % 7, so consecutive entries differ.
  for (int k = 0; k < kSequenceLength; ++k) pieceSequence[k] = static_cast<std::uint8_t>((k * 3 + 1) % 7);
  auto twin = makeMachine();
  // The type is still drawn even when the sequence supplies the piece, so the column and rotation
  // draws stay in step with the twin.
  auto spawnAndCheck = [&](int side, int expectedType) {
    int column = 4 + twin->rand() % 2;
    twin->rand();  // the type draw is made all the same
    int rotation = twin->rand() % 4;
    spawnPiece(pc(), static_cast<std::int16_t>(side));
    EXPECT_EQ(sideState.pieceType[side], expectedType);
    EXPECT_EQ(sideState.column[side], column);
    EXPECT_EQ(sideState.rotation[side], rotation);
  };
  spawnAndCheck(0, pieceSequence[0]);
  spawnAndCheck(0, pieceSequence[1]);
  spawnAndCheck(1, pieceSequence[0]);
  spawnAndCheck(0, pieceSequence[2]);
  EXPECT_EQ(sideState.sequenceIndex[0], 3);
  EXPECT_EQ(sideState.sequenceIndex[1], 1);

  // The force-bar key skips the entry the bar replaces.
  handleKey(pc(), '+');
  EXPECT_EQ(sideState.forceBar[1], 1);
  spawnAndCheck(1, 1);
  EXPECT_EQ(sideState.forceBar[1], 0);
  EXPECT_EQ(sideState.sequenceIndex[1], 2);
  spawnAndCheck(1, pieceSequence[2]);

  // After the last entry a side starts again at the first.
  sideState.sequenceIndex[0] = kSequenceLength - 1;
  spawnAndCheck(0, pieceSequence[kSequenceLength - 1]);
  EXPECT_EQ(sideState.sequenceIndex[0], 0);
  spawnAndCheck(0, pieceSequence[0]);
}

TEST_F(Playfield, ANewPieceThatDoesNotFitTopsTheSideOut) {
  dir.write("bone.wav", std::string(64, '\x80'));
  settings.speechLevel = 2;
  // Rows 0 and 1 full but for column 0: nothing fits at the spawn columns.
  fillRow(0, 0, {0});
  fillRow(0, 1, {0});
  sideState.surfaceSum[0] = 77;
  spawnPiece(pc(), 0);
  EXPECT_EQ(sideState.lost[0], 1);
  EXPECT_EQ(sideState.surfaceSum[0], 0);
  // A bar that tops the side out is not announced.
  sideState = SideState{};
  sideState.forceBar[0] = 1;
  spawnPiece(pc(), 0);
  EXPECT_EQ(sideState.lost[0], 1);
  // No file opened means bone.wav was not read for the bar.
  EXPECT_TRUE(pc().files().filesOpened().empty());
}

// bone.wav is opened for a forced bar at speech level 2 only; level 1 opens nothing.
TEST_F(Playfield, ABarThatFitsIsAnnouncedAtFullSpeechOnly) {
  dir.write("bone.wav", std::string(64, '\x80'));
  for (int level : {1, 2}) {
    settings.speechLevel = static_cast<std::int16_t>(level);
    sideState.forceBar[0] = 1;
    spawnPiece(pc(), 0);
    EXPECT_EQ(sideState.pieceType[0], 1);
    EXPECT_EQ(pc().files().filesOpened().size(), level == 2 ? 1u : 0u) << "speech level " << level;
  }
}

}  // namespace
