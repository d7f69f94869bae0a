/*
 * Writes the game's records into the state report as one "game" object. It holds the two wells
 * cell by cell and each SideState field as a two-number array. It also holds the piece sequence,
 * which sides the computer drives, and the timer, clock, pan and key values.
 */
#include "game/game_state_report.h"

#include "base/records.h"
#include "game/game_loop.h"
#include "game/playfield.h"
#include "gfx/effects.h"

namespace stackle {

namespace {

template <typename T>
void perSide(JsonWriter& j, const char* name, const T (&field)[kSides]) {
  j.beginArray(name);
  // Casting to long long lets one number call take every field type, signed or unsigned.
  for (int side = 0; side < kSides; ++side) j.number(static_cast<long long>(field[side]));
  j.endArray();
}

}  // namespace

void reportGameState(JsonWriter& j) {
  j.beginObject("game");

  // playfield[side][row][column], row 20 the floor.
  j.beginArray("playfield");
  for (int side = 0; side < kSides; ++side) {
    j.beginArray();
    for (int r = 0; r < kRows; ++r) {
      j.beginArray();
      for (int c = 0; c < kColumns; ++c) j.number(cell(side, c, r));
      j.endArray();
    }
    j.endArray();
  }
  j.endArray();

  const SideState& s = sideState;
  j.beginObject("SideState");
  perSide(j, "lost", s.lost);
  perSide(j, "pieceType", s.pieceType);
  perSide(j, "rotation", s.rotation);
  perSide(j, "column", s.column);
  perSide(j, "row", s.row);
  perSide(j, "dropping", s.dropping);
  perSide(j, "awaitingPiece", s.awaitingPiece);
  perSide(j, "lockMoves", s.lockMoves);
  perSide(j, "score", s.score);
  perSide(j, "rowsBefore", s.rowsBefore);
  perSide(j, "forceBar", s.forceBar);
  perSide(j, "sequenceIndex", s.sequenceIndex);
  perSide(j, "lastFall", s.lastFall);
  perSide(j, "surfaceSum", s.surfaceSum);
  j.endObject();

  j.beginArray("pieceSequence");
  for (std::uint8_t type : pieceSequence) j.number(type);
  j.endArray();

  j.beginArray("computerDriven");
  // Computed at report time from the mode, the option and the chart names, so it shows who would
  // steer each side now.
  for (int side = 0; side < kSides; ++side) j.number(isComputerDriven(side) ? 1 : 0);
  j.endArray();

  j.value("timerDivisor", timerDivisor);
  j.value("lastClock", lastClock);
  j.value("panPosition", effects.panPosition);
  j.value("panTarget", effects.panTarget);
  j.value("key", gameKey);
  j.endObject();
}

}  // namespace stackle
