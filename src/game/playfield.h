// The two playfields, the state of each side, and everything about a single
// piece: shapes, colours, the shared piece sequence, the collision test, the
// start of a new piece and its drawing.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

constexpr int kSides = 2;
constexpr int kColumns = 10;
constexpr int kRows = 21;       // rows 0-19 are the well, row 20 the floor
constexpr int kWellRows = 20;
constexpr int kPieceTypes = 7;
constexpr int kRotations = 4;
constexpr int kSequenceLength = 512;

constexpr std::uint8_t kEmpty = 0;
constexpr std::uint8_t kFloor = 1;

// Both wells in one array: the two sides of a cell are adjacent, the rows of
// a column follow each other, then the columns.
extern std::uint8_t playfield[kSides * kColumns * kRows];

inline std::uint8_t& cell(int side, int column, int row) {
  return playfield[side + 2 * (kRows * column + row)];
}

// Each per-side value is a two-element array indexed by side (0 left, 1 right).
struct SideState {
  std::int16_t lost[kSides];
  std::int16_t pieceType[kSides];
  std::int16_t rotation[kSides];
  std::int16_t column[kSides];
  std::int16_t row[kSides];
  std::int16_t dropping[kSides];
  std::int16_t awaitingPiece[kSides];
  std::int16_t lockMoves[kSides];
  std::int16_t score[kSides];
  std::int16_t rowsBefore[kSides];
  std::int16_t forceBar[kSides];
  std::int16_t sequenceIndex[kSides];
  std::uint32_t lastFall[kSides];
  std::int16_t surfaceSum[kSides];
};
extern SideState sideState;

struct Offset {
  std::int16_t dx, dy;
};
// Three cells around the pivot for every type and rotation; dy grows downward.
extern const Offset shapeTable[kPieceTypes][kRotations][3];
extern const std::int16_t pieceColours[kPieceTypes];
extern std::uint8_t pieceSequence[kSequenceLength];
// The playfield, both sides and the piece sequence as the program starts.
void resetPlayfield();

// 1 when the side's current piece placed with its pivot at (column, row)
// overlaps a block or the floor, or leaves the well; else 0.
std::int16_t collides(std::int16_t side, std::int16_t column, std::int16_t row);
void spawnPiece(pc::Machine& pc, std::int16_t side);
// visible 1 draws the current piece in its colour, 0 erases it.
void drawPiece(pc::Machine& pc, std::int16_t side, std::int16_t visible);
// Draws one cell of a well with the value it holds now.
void redrawCell(pc::Machine& pc, int side, int column, int row);

// Clears rows 0-19 of both wells and lays the floor row.
void clearPlayfield();

}  // namespace stackle
