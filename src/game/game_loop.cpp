/*
 * Holds what the game loop shares between passes and the steps it runs. These are reading keys and
 * mapping them to a side's moves, the timed fall, lock and spawn of each side's piece, the timer
 * speed-up, and who steers each side. lastClock and gameKey are set by the loop in game.cpp and
 * cleared by resetGameLoop.
 */
#include "game/game_loop.h"

#include <cstring>

#include "base/records.h"
#include "base/timer_count.h"
#include "chart/chart.h"
#include "game/computer_player.h"
#include "game/locking.h"
#include "game/playfield.h"
#include "gfx/effects.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/speech.h"

namespace stackle {

std::uint32_t lastClock = 0;
std::uint8_t gameKey = 0;

void resetGameLoop() {
  lastClock = 0;
  gameKey = 0;
}

// ---- who plays a side -------------------------------------------------------

int sidePlayer(int side) {
  int p = side == 0 ? leftPlayer : rightPlayer;
  return p >= 0 && p < kPlayers ? p : -1;
}

std::string sidePlayerName(int side) {
  int p = sidePlayer(side);
  if (p < 0) return {};
  const char* name = chart.playerNames[p];
  // strnlen stops at kNameField, so a name field without its terminating zero still gives a
  // bounded string.
  return std::string(name, strnlen(name, kNameField));
}

bool isComputerDriven(int side) {
  // Head to head: the chart names decide; practice: the option does. The
  // two are never mixed.
  if (settings.playMode == kHeadToHead) return isComputerName(sidePlayerName(side).c_str());
  if (settings.playMode == kPractice) {
    const std::int16_t cs = settings.computerSides;
    return cs == kComputerBoth || (cs == kComputerLeft && side == 0) || (cs == kComputerRight && side == 1);
  }
  return false;
}

// ---- keys -------------------------------------------------------------------

std::uint8_t readGameKey(pc::Machine& pc) {
  std::uint8_t key = pc.readKey();
  if (key == 0) {
    // An extended key arrives as 0 and then a scan code. The left, right, up and down arrows
    // (0x4B, 0x4D, 0x48, 0x50) become J, L, I, K: the left side's left, right, clockwise and
    // anticlockwise keys.
    switch (pc.readKey()) {
      case 0x4B: key = 'J'; break;
      case 0x4D: key = 'L'; break;
      case 0x48: key = 'I'; break;
      case 0x50: key = 'K'; break;
      default: key = 0; break;
    }
  }
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  return key;
}

namespace {

enum class Action { None, Left, Right, Anticlockwise, Clockwise, Drop, ForceBar };

struct KeyBinding {
  std::uint8_t key;
  std::int16_t side;
  Action action;
};

// Each key appears once, and handleKey acts on the first match only. The left side has both the I,
// J, K, L and the W, A, S, D groups; the right side has the digits.
constexpr KeyBinding keyBindings[] = {
    {'J', 0, Action::Left},          {'A', 0, Action::Left},      {'L', 0, Action::Right},
    {'D', 0, Action::Right},         {'K', 0, Action::Anticlockwise}, {'S', 0, Action::Anticlockwise},
    {'I', 0, Action::Clockwise},     {'W', 0, Action::Clockwise}, {'4', 1, Action::Left},
    {'6', 1, Action::Right},         {'5', 1, Action::Anticlockwise}, {'8', 1, Action::Clockwise},
    {' ', 0, Action::Drop},          {'0', 1, Action::Drop},      {';', 0, Action::ForceBar},
    {'+', 1, Action::ForceBar},
};

void movePiece(pc::Machine& pc, std::int16_t side, Action action) {
  SideState& s = sideState;
  if (s.lost[side] || s.awaitingPiece[side]) return;
  // Any move or turn cancels a fast fall.
  s.dropping[side] = 0;
  drawPiece(pc, side, 0);
  switch (action) {
    case Action::Left:
    case Action::Right: {
      auto to = static_cast<std::int16_t>(s.column[side] + (action == Action::Left ? -1 : 1));
      if (!collides(side, to, s.row[side])) s.column[side] = to;
      break;
    }
    default: {
      const std::int16_t old = s.rotation[side];
      // Adding 3 of the 4 rotations turns one step back; a turn into a blocked place is undone.
      s.rotation[side] = static_cast<std::int16_t>((old + (action == Action::Clockwise ? 1 : 3)) % kRotations);
      if (collides(side, s.column[side], s.row[side])) s.rotation[side] = old;
      break;
    }
  }
  drawPiece(pc, side, 1);
  // A resting piece's fall timer restarts at most eight times.
  if (collides(side, s.column[side], static_cast<std::int16_t>(s.row[side] + 1)) && s.lockMoves[side] < 8) {
    s.lastFall[side] = pc.clockMs();
    ++s.lockMoves[side];
  }
}

}  // namespace

// Drop toggles the fast fall, so a second press of the same key ends it.
void handleKey(pc::Machine& pc, std::uint8_t key) {
  for (const KeyBinding& b : keyBindings) {
    if (b.key != key) continue;
    if (b.action == Action::Drop)
      sideState.dropping[b.side] = sideState.dropping[b.side] ? 0 : 1;
    else if (b.action == Action::ForceBar)
      sideState.forceBar[b.side] = 1;
    else
      movePiece(pc, b.side, b.action);
    return;
  }
}

// ---- timing -----------------------------------------------------------------

void speedUp(pc::Machine& pc) {
  // Steps down by 12 only while that stays at or above the floor, otherwise the floor itself.
  // Example: 4,100 becomes 4,096, not 4,088.
  timerDivisor = timerDivisor >= timerDivisorFloor + timerSpeedUpStep
                     ? static_cast<std::uint16_t>(timerDivisor - timerSpeedUpStep)
                     : timerDivisorFloor;
  writeTimerCount(pc, timerDivisor);
}

void fallStep(pc::Machine& pc, std::int16_t side) {
  SideState& s = sideState;
  // 500 ms between rows, or 10 ms while dropping.
  const std::int32_t fallInterval = 500 - 490 * s.dropping[side];
  // The step is due only once more than the interval has passed since the side's last fall.
  if (static_cast<std::int32_t>(pc.clockMs() - s.lastFall[side]) <= fallInterval) return;
  // Every due step speeds the timer, including the steps that lock or bring in a piece.
  speedUp(pc);
  const bool resting = collides(side, s.column[side], static_cast<std::int16_t>(s.row[side] + 1));
  if (!resting && !s.awaitingPiece[side]) {
    s.lastFall[side] = pc.clockMs();
    drawPiece(pc, side, 0);
    if (isComputerDriven(side) && !s.dropping[side]) computerMove(side);
    // Tested again because computerMove may have changed the rotation and column, so the new place
    // may already rest.
    if (!collides(side, s.column[side], static_cast<std::int16_t>(s.row[side] + 1))) ++s.row[side];
    drawPiece(pc, side, 1);
  } else if (resting && !s.awaitingPiece[side]) {
    // lastFall stays, so the next pass brings the next piece.
    lockPiece(pc, side);
  } else if (s.awaitingPiece[side]) {
    // The waiting branch spawns whether or not the old place rests; clearing awaitingPiece
    // afterwards lets the next due step move the new piece.
    spawnPiece(pc, side);
    s.awaitingPiece[side] = 0;
  }
}

}  // namespace stackle
