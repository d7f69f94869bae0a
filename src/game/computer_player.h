// The computer player: once per piece, a rotation and a column chosen from
// the surface of the well, taken in one step, then a fast fall.
#pragma once
#include <cstdint>

#include "game/playfield.h"

namespace stackle {

// Per type and rotation: for the columns the piece covers, from its leftmost
// one, how many rows higher that column's lowest block sits than the
// piece's lowest block (-1 beyond the piece's width); then the pivot's
// column counted from the leftmost one.
extern const std::int16_t landingProfiles[kPieceTypes][kRotations][5];

void computerMove(std::int16_t side);

}  // namespace stackle
