/*
 * Chooses, for the side's current piece, one rotation and column from the depth of each column of
 * its well. It then jumps the piece there if that spot is free and turns on the fast fall.
 * fallStep calls it only while the side is computer driven and not dropping, so setting dropping
 * makes it run once per piece until lockPiece clears the flag.
 */
#include "game/computer_player.h"

namespace stackle {

const std::int16_t landingProfiles[kPieceTypes][kRotations][5] = {
    {{0, 0, -1, -1, 0}, {0, 0, -1, -1, 0}, {0, 0, -1, -1, 0}, {0, 0, -1, -1, 0}},
    {{0, -1, -1, -1, 0}, {0, 0, 0, 0, 1}, {0, -1, -1, -1, 0}, {0, 0, 0, 0, 1}},
    {{0, 2, -1, -1, 0}, {1, 1, 0, -1, 1}, {0, 0, -1, -1, 1}, {0, 0, 0, -1, 1}},
    {{2, 0, -1, -1, 1}, {0, 0, 0, -1, 1}, {0, 0, -1, -1, 0}, {0, 1, 1, -1, 1}},
    {{0, 1, -1, -1, 0}, {1, 0, 0, -1, 1}, {0, 1, -1, -1, 0}, {1, 0, 0, -1, 1}},
    {{1, 0, -1, -1, 1}, {0, 0, 1, -1, 1}, {1, 0, -1, -1, 1}, {0, 0, 1, -1, 1}},
    {{0, 1, -1, -1, 0}, {1, 0, 1, -1, 1}, {1, 0, -1, -1, 1}, {0, 0, 0, -1, 1}},
};

void computerMove(std::int16_t side) {
  SideState& s = sideState;
  const std::int16_t type = s.pieceType[side];

  int surface[kColumns];
  int sum = 0, leftHalf = 0, rightHalf = 0;
  // surface[c] becomes the row of the column's top block, or kRows - 1 for an empty column; a
  // smaller value means a higher stack.
  for (int c = 0; c < kColumns; ++c) {
    int r = 0;
    while (r < kRows - 1 && cell(side, c, r) == kEmpty) ++r;
    surface[c] = r;
    sum += r;
    (c < kColumns / 2 ? leftHalf : rightHalf) += r;
  }
  const int average = sum / kColumns;
  // Fill the fuller half first: a smaller surface value is a higher stack.
  const bool leftToRight = rightHalf < leftHalf;

  int bestHoles = 20, bestLow = 0, bestRotation = 0, bestLeft = 0;
  for (int rotation = 0; rotation < kRotations; ++rotation) {
    const std::int16_t* profile = landingProfiles[type][rotation];
    int width = 1;
    for (int k = 1; k < 4; ++k)
      if (profile[k] != -1) ++width;
    for (int step = 0; step <= kColumns - width; ++step) {
      const int left = leftToRight ? step : kColumns - width - step;
      // low is where the piece lands: the smallest sum of a column's profile offset and its
      // surface. holes counts covered columns whose sum exceeds it. Example: the first type covers
      // two columns with offsets 0 and 0; over surfaces 18 and 19 that gives low 18 and one hole.
      int low = 20;
      for (int k = 0; k < width; ++k)
        if (profile[k] + surface[left + k] < low) low = profile[k] + surface[left + k];
      int holes = 0;
      for (int k = 0; k < width; ++k)
        if (profile[k] + surface[left + k] > low) ++holes;
      if (low < average - 2) continue;  // on top of a tower
      // Fewest holes win, then the deepest landing; the strict tests keep the first of equal
      // places in scan order, which is why the scan direction matters.
      if (holes < bestHoles || (holes == bestHoles && low > bestLow)) {
        bestHoles = holes;
        bestLow = low;
        bestRotation = rotation;
        bestLeft = left;
      }
    }
  }

  const auto targetRotation = static_cast<std::int16_t>(bestRotation);
  const auto targetColumn = static_cast<std::int16_t>(bestLeft + landingProfiles[type][bestRotation][4]);
  // If the chosen place is blocked, rotation and column both go back, and the piece simply falls
  // fast from where it was.
  if (targetRotation != s.rotation[side] || targetColumn != s.column[side]) {
    const std::int16_t oldRotation = s.rotation[side], oldColumn = s.column[side];
    s.rotation[side] = targetRotation;
    s.column[side] = targetColumn;
    // The path between is not tested; only the place itself.
    if (collides(side, targetColumn, s.row[side])) {
      s.rotation[side] = oldRotation;
      s.column[side] = oldColumn;
    }
  }
  s.dropping[side] = 1;
}

}  // namespace stackle
