/*
 * Locks a side's resting piece into its well and settles what follows. Full rows are counted into
 * the score and removed, and a clear of two or more rows raises the other well by as many garbage
 * rows. The score text and a spoken cue are updated, and the other side tops out if its piece now
 * overlaps blocks. The side's surface sum then aims the display pan.
 */
#include "game/locking.h"

#include <cstdio>

#include "game/end_of_game.h"
#include "game/playfield.h"
#include "gfx/effects.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/speech.h"

namespace stackle {

namespace {

void storePiece(std::int16_t side) {
  const SideState& s = sideState;
  const std::int16_t type = s.pieceType[side];
  const Offset* shape = shapeTable[type][s.rotation[side]];
  // The pivot block sits at the piece's own place; the shape table gives the other three as
  // offsets from it.
  const Offset cells[4] = {{0, 0}, shape[0], shape[1], shape[2]};
  for (const Offset& o : cells) {
    int c = s.column[side] + o.dx, r = s.row[side] + o.dy;
    // A block above the top is lost.
    if (r >= 0 && r < kWellRows && c >= 0 && c < kColumns)
      cell(side, c, r) = static_cast<std::uint8_t>(pieceColours[type]);
  }
}

bool rowFull(int side, int r) {
  for (int c = 0; c < kColumns; ++c)
    if (cell(side, c, r) == kEmpty) return false;
  return true;
}

void copyRow(int side, int from, int to) {
  for (int c = 0; c < kColumns; ++c) cell(side, c, to) = cell(side, c, from);
}

// Removes the full rows from the top down, so that the full rows below the
// one being removed keep their indices; then redraws only the cells whose
// picture changes.
void removeRows(pc::Machine& pc, int side, const bool (&full)[kWellRows]) {
  std::uint8_t shiftMap[kWellRows];
  for (int r = 0; r < kWellRows; ++r) shiftMap[r] = static_cast<std::uint8_t>(r);
  // Each removal moves every row above it down one and empties row 0. Example: with only row 19
  // full, old rows 0 to 18 end at rows 1 to 19, and a cell is redrawn only where its new value
  // differs from what stood there.
  for (int fullRow = 0; fullRow < kWellRows; ++fullRow) {
    if (!full[fullRow]) continue;
    for (int r = fullRow; r >= 1; --r) {
      ++shiftMap[r - 1];
      copyRow(side, r - 1, r);
    }
    for (int c = 0; c < kColumns; ++c) cell(side, c, 0) = kEmpty;
  }
  // What the screen shows at row r now lies at row shiftMap[r].
  for (int r = 0; r < kWellRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (full[r] || cell(side, c, r) != cell(side, c, shiftMap[r])) redrawCell(pc, side, c, r);
}

void fillGarbageRow(pc::Machine& pc, int side, int r) {
  for (int c = 0; c < kColumns; ++c) cell(side, c, r) = static_cast<std::uint8_t>(pieceColours[pc.rand() % 7]);
  // Each pass punches a random column from 0 to 9 and stops when a draw from 1 to 9 is at most the
  // count already punched. The first punch always happens, and a column hit twice leaves fewer
  // holes than punches.
  for (int punched = 0;; ++punched) {
    int k = pc.rand() % 9 + 1;
    if (k <= punched) break;
    cell(side, pc.rand() % 10, r) = kEmpty;
  }
}

void penalize(pc::Machine& pc, std::int16_t other, int n) {
  SideState& s = sideState;
  std::uint8_t before[kColumns][kWellRows];
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kWellRows; ++r) before[c][r] = cell(other, c, r);

  // Rows move up by n, the top n rows are dropped, and the bottom n take garbage. Example: n = 2
  // copies rows 2 onward to rows 0 onward.
  for (int r = 0; r <= kWellRows - 1 - n; ++r) copyRow(other, r + n, r);
  for (int r = kWellRows - n; r < kWellRows; ++r) fillGarbageRow(pc, other, r);

  // The before snapshot lets only changed cells be redrawn; a falling piece is erased first and
  // drawn again at its new row at the end.
  const bool falling = s.awaitingPiece[other] == 0;
  if (falling) drawPiece(pc, other, 0);
  for (int r = 0; r <= kWellRows - 1 - n; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (cell(other, c, r) != before[c][r]) redrawCell(pc, other, c, r);
  for (int r = kWellRows - n; r < kWellRows; ++r)
    for (int c = 0; c < kColumns; ++c) redrawCell(pc, other, c, r);

  if (!falling) return;
  // The falling piece keeps its place relative to the raised stack, but
  // never rises above the top row.
  s.row[other] = static_cast<std::int16_t>(s.row[other] - n);
  // Example: a piece at row 1 raised by 3 rows gives -2, which is set to 0.
  if (s.row[other] < 0) {
    if (graphicsLevel == 0 || graphicsLevel == 1) drawPiece(pc, other, 0);
    s.row[other] = 0;
  }
  drawPiece(pc, other, 1);
}

std::int16_t surfaceOf(int side) {
  int sum = 0;
  for (int c = 0; c < kColumns; ++c) {
    int r = 0;
    while (r < kWellRows && cell(side, c, r) == kEmpty) ++r;
    sum += r;
  }
  return static_cast<std::int16_t>(sum);
}

void aimPan(int n) {
  // Only panning modes 1 and 2 aim; with panWhen nonzero, a lock that clears nothing leaves the
  // target where it was.
  if (settings.panning != 1 && settings.panning != 2) return;
  if (settings.panWhen != 0 && n < 1) return;
  const bool svga = graphicsLevel == 0;
  const int rest = svga ? kPanRestSvga : kPanRest;
  const int low = svga ? kPanLowSvga : kPanLow;
  const int high = svga ? kPanHighSvga : kPanHigh;
  int difference = sideState.surfaceSum[1] - sideState.surfaceSum[0];
  if (settings.panning == 2) difference = -difference;
  // The target moves from the rest position by how much deeper the right well's surface is than
  // the left's, negated in mode 2. It is then clamped to the low and high limits.
  int target = difference + rest;
  if (target < low) target = low;
  if (target > high) target = high;
  effects.panTarget = static_cast<std::uint16_t>(target);
}

}  // namespace

void lockPiece(pc::Machine& pc, std::int16_t side) {
  SideState& s = sideState;
  const std::int16_t other = static_cast<std::int16_t>(1 - side);
  // Set first, so fallStep's next due pass brings the next piece instead of moving this one.
  s.awaitingPiece[side] = 1;
  storePiece(side);
  s.lockMoves[side] = 0;
  s.dropping[side] = 0;
  drawPiece(pc, side, 1);
  // rowsBefore keeps the score before this lock, so n below is the number of rows this lock
  // cleared.
  s.rowsBefore[side] = s.score[side];

  bool full[kWellRows];
  for (int r = 0; r < kWellRows; ++r) {
    full[r] = rowFull(side, r);
    if (full[r]) ++s.score[side];
  }
  const int n = s.score[side] - s.rowsBefore[side];

  if (n >= 1) {
    removeRows(pc, side, full);
    // The other side gets all n rows, and only while it still plays.
    if (n >= 2 && settings.penalizeOthers == 1 && !s.lost[other]) penalize(pc, other, n);
    char text[8];
    std::snprintf(text, sizeof text, "%d", s.score[side]);
    writeGameText(pc, side, TextAnchor::ScoreValue, text);
    if (settings.speechLevel == 2) {
      static const char* const cues[] = {"1row.wav", "2row.wav", "3row.wav", "4row.wav"};
      // Only counts from 1 to 4 have a cue.
      if (n <= 4) playSpeech(pc, cues[n - 1]);
    }
    // The other side's piece is tested in its place, since penalize may have pushed the stack into
    // it.
    if (!s.awaitingPiece[other] && !s.lost[other] && collides(other, s.column[other], s.row[other]))
      topOut(pc, other);
  }

  // Taken after the removal, so aimPan compares the wells as they now stand.
  s.surfaceSum[side] = surfaceOf(side);
  aimPan(n);
}

}  // namespace stackle
