#include "game/playfield.h"

#include <algorithm>
#include <iterator>

#include "game/end_of_game.h"
#include "gfx/blocks.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/speech.h"

namespace stackle {

std::uint8_t playfield[kSides * kColumns * kRows] = {};
SideState sideState = {};
std::uint8_t pieceSequence[kSequenceLength] = {};

void resetPlayfield() {
  std::fill(std::begin(playfield), std::end(playfield), std::uint8_t{0});
  sideState = SideState{};
  std::fill(std::begin(pieceSequence), std::end(pieceSequence), std::uint8_t{0});
}

const std::int16_t pieceColours[kPieceTypes] = {9, 12, 11, 10, 13, 14, 15};

// Square, bar, J, L, Z, S, T; rotation r + 1 is r turned a quarter turn
// clockwise.
const Offset shapeTable[kPieceTypes][kRotations][3] = {
    {{{1, 0}, {0, 1}, {1, 1}}, {{1, 0}, {0, 1}, {1, 1}}, {{1, 0}, {0, 1}, {1, 1}}, {{1, 0}, {0, 1}, {1, 1}}},
    {{{0, -1}, {0, 1}, {0, 2}}, {{-1, 0}, {1, 0}, {2, 0}}, {{0, -1}, {0, 1}, {0, 2}}, {{-1, 0}, {1, 0}, {2, 0}}},
    {{{0, -1}, {1, -1}, {0, 1}}, {{-1, 0}, {1, 0}, {1, 1}}, {{0, -1}, {0, 1}, {-1, 1}}, {{-1, -1}, {-1, 0}, {1, 0}}},
    {{{-1, -1}, {0, -1}, {0, 1}}, {{-1, 0}, {1, 0}, {1, -1}}, {{0, -1}, {0, 1}, {1, 1}}, {{-1, 1}, {-1, 0}, {1, 0}}},
    {{{1, -1}, {1, 0}, {0, 1}}, {{-1, 0}, {0, 1}, {1, 1}}, {{1, -1}, {1, 0}, {0, 1}}, {{-1, 0}, {0, 1}, {1, 1}}},
    {{{-1, -1}, {-1, 0}, {0, 1}}, {{-1, 1}, {0, 1}, {1, 0}}, {{-1, -1}, {-1, 0}, {0, 1}}, {{-1, 1}, {0, 1}, {1, 0}}},
    {{{0, -1}, {1, 0}, {0, 1}}, {{-1, 0}, {0, 1}, {1, 0}}, {{-1, 0}, {0, -1}, {0, 1}}, {{-1, 0}, {1, 0}, {0, -1}}},
};

void clearPlayfield() {
  for (int side = 0; side < kSides; ++side)
    for (int c = 0; c < kColumns; ++c) {
      for (int r = 0; r < kWellRows; ++r) cell(side, c, r) = kEmpty;
      cell(side, c, kWellRows) = kFloor;
    }
}

namespace {

// A cell of the piece against the well: columns are tested before any cell
// is read; cells above the top are free. A cell below the floor row (a bar
// turned upright while lying on the floor reaches row 21) counts as
// occupied, so nothing is ever read or stored outside the well.
bool cellBlocked(int side, int column, int row) {
  if (column < 0 || column >= kColumns) return true;
  if (row < 0) return false;
  if (row >= kRows) return true;
  return cell(side, column, row) != kEmpty;
}

std::int16_t designX(int side, int column) { return static_cast<std::int16_t>((12 * side + column + 5) * 20); }
std::int16_t designY(int row) { return static_cast<std::int16_t>((row + 2) * 20); }

}  // namespace

std::int16_t collides(std::int16_t side, std::int16_t column, std::int16_t row) {
  const Offset* shape = shapeTable[sideState.pieceType[side]][sideState.rotation[side]];
  if (cellBlocked(side, column, row)) return 1;
  for (int k = 0; k < 3; ++k)
    if (cellBlocked(side, column + shape[k].dx, row + shape[k].dy)) return 1;
  return 0;
}

void drawPiece(pc::Machine& pc, std::int16_t side, std::int16_t visible) {
  const std::int16_t type = sideState.pieceType[side];
  const std::int16_t colour = visible ? pieceColours[type] : 0;
  const Offset* shape = shapeTable[type][sideState.rotation[side]];
  const Offset cells[4] = {{0, 0}, shape[0], shape[1], shape[2]};
  for (const Offset& o : cells) {
    int r = sideState.row[side] + o.dy;
    if (r < 0) continue;
    drawBlock(pc, designX(side, sideState.column[side] + o.dx), designY(r), colour);
  }
}

void redrawCell(pc::Machine& pc, int side, int column, int row) {
  drawBlock(pc, designX(side, column), designY(row), cell(side, column, row));
}

void spawnPiece(pc::Machine& pc, std::int16_t side) {
  SideState& s = sideState;
  s.column[side] = static_cast<std::int16_t>(4 + pc.rand() % 2);
  s.row[side] = 0;
  s.pieceType[side] = static_cast<std::int16_t>(pc.rand() % 7);
  if (settings.samePieces == 1) {
    // The draw above is made all the same, so both settings use the
    // generator alike.
    int index = ((s.sequenceIndex[side] % kSequenceLength) + kSequenceLength) % kSequenceLength;
    s.pieceType[side] = static_cast<std::int16_t>(pieceSequence[index] % kPieceTypes);
    s.sequenceIndex[side] = static_cast<std::int16_t>((index + 1) % kSequenceLength);
  }
  if (s.forceBar[side] == 1) {
    s.pieceType[side] = 1;
    s.forceBar[side] = 0;
  }
  s.rotation[side] = static_cast<std::int16_t>(pc.rand() % 4);
  drawPiece(pc, side, 1);
  if (collides(side, s.column[side], s.row[side]))
    topOut(pc, side);
  else if (s.pieceType[side] == 1 && settings.speechLevel == 2)
    playSpeech(pc, "bone.wav");
  s.lastFall[side] = pc.clockMs();
}

}  // namespace stackle
