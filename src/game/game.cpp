/*
 * Runs one game: it sets up the screen and both sides, then loops until the mode's end test fails.
 * Each pass reads keys, pans the display, drifts the background colour and steps each side still
 * in play. The last key then goes to endOfGame. lastClock is written after panning and the colour
 * drift in each pass, so both compare the clock with the previous pass.
 */
#include "game/game.h"

#include <cstdio>
#include <cstring>

#include "base/records.h"
#include "base/timer_count.h"
#include "chart/chart.h"
#include "game/end_of_game.h"
#include "game/game_loop.h"
#include "game/locking.h"
#include "game/playfield.h"
#include "gfx/effects.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/music.h"
#include "sound/speech.h"

namespace stackle {

// ---- the game ---------------------------------------------------------------

namespace {

void setUpGame(pc::Machine& pc) {
  enterGameVideoMode(pc);
  clearPlayfield();
  effects.panPosition = effects.panTarget = graphicsLevel == 0 ? kPanRestSvga : kPanRest;
  const bool stretch = graphicsLevel >= 0 && graphicsLevel <= 2;
  if (stretch) beginStretch(pc);
  if (settings.panning != 0) setDisplayStart(pc);
  drawScreenBackground(pc);
  for (std::int16_t side = 0; side < kSides; ++side) {
    drawWell(pc, side);
    SideState& s = sideState;
    s.lost[side] = s.forceBar[side] = s.dropping[side] = s.score[side] = 0;
    s.rowsBefore[side] = s.sequenceIndex[side] = s.awaitingPiece[side] = s.lockMoves[side] = 0;
    // Starting each side's fall timer now makes its first step wait a full interval.
    s.lastFall[side] = pc.clockMs();
    writeGameText(pc, side, TextAnchor::ScoreLabel, "Score: 0");
    if (settings.playMode == kHeadToHead) {
      char text[kNameField + 1];
      std::snprintf(text, sizeof text, "%s", sidePlayerName(side).c_str());
      writeGameText(pc, side, TextAnchor::PlayerName, text);
    }
  }
  // With samePieces on, one random list of types from 0 to 6 is drawn for the game; both sides'
  // sequenceIndex was reset to 0 above.
  if (settings.samePieces == 1)
    for (std::uint8_t& type : pieceSequence) type = static_cast<std::uint8_t>(pc.rand() % 7);
  if (settings.speechLevel != 0) playSpeech(pc, "begin.wav");
  if (musicOn()) loadMusic(pc, "game.qmd");
  if (stretch) releaseStretch(pc);
  spawnPiece(pc, 0);
  spawnPiece(pc, 1);
  // Without clearing it, an Esc left from the previous game would end this one before its first
  // pass.
  gameKey = 0;
  if (musicOn()) startMusic(pc);
  restoreStandardTimerRate(pc);
}

bool gameGoesOn() {
  if (gameKey == kEsc) return false;
  const SideState& s = sideState;
  // Head to head ends as soon as either side loses; practice runs until both have lost; any other
  // mode ends at once.
  if (settings.playMode == kHeadToHead) return !s.lost[0] && !s.lost[1];
  if (settings.playMode == kPractice) return !s.lost[0] || !s.lost[1];
  return false;
}

void readKeys(pc::Machine& pc) {
  while (pc.keyWaiting()) {
    std::uint8_t key = readGameKey(pc);
    handleKey(pc, key);
    // An Esc stays the key of this pass even when more keys follow it in
    // the buffer, so the game ends at the next end test as Esc promises.
    if (gameKey != kEsc) gameKey = key;
  }
}

void panDisplay(pc::Machine& pc) {
  // The pan moves one step toward its target only on a pass where the clock has moved since the
  // last one, so its speed follows the clock rather than the loop.
  if (effects.panPosition == effects.panTarget || pc.clockMs() == lastClock || settings.panning == 0) return;
  std::uint16_t& position = effects.panPosition;
  position = static_cast<std::uint16_t>(position < effects.panTarget ? position + 1 : position - 1);
  setDisplayStart(pc);
}

}  // namespace

void playGame(pc::Machine& pc) {
  currentScreen = "game";
  setUpGame(pc);
  while (gameGoesOn()) {
    readKeys(pc);
    panDisplay(pc);
    if ((graphicsLevel == 0 || graphicsLevel == 1) && pc.clockMs() != lastClock) driftBackgroundColour(pc);
    lastClock = pc.clockMs();
    for (std::int16_t side = 0; side < kSides; ++side)
      if (!sideState.lost[side]) fallStep(pc, side);
  }
  endOfGame(pc, gameKey);
}

}  // namespace stackle
