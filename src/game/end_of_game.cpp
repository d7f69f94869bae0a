#include "game/end_of_game.h"

#include <cstring>

#include "base/records.h"
#include "base/timer_count.h"
#include "chart/chart.h"
#include "game/game_loop.h"
#include "game/playfield.h"
#include "gfx/effects.h"
#include "gfx/graphlib.h"
#include "gfx/svga.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/music.h"
#include "sound/speech.h"

namespace stackle {

namespace {

// A character a recording's file name may hold: printable, and no path
// separator (the game directory refuses ':' as DOS did). Bytes above 127 are
// code page 437 letters, which no file name of the host spells the same
// way, so the directory's name matching could never find them.
bool fileNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F && c != '/' && c != '\\' && c != ':';
}

void coverWell(pc::Machine& pc, std::int16_t side) {
  const std::uint8_t* mask = fillMasks[2 + (pc.rand() & 7)];
  auto colour = static_cast<std::int16_t>(pc.rand() % 6 + 1);
  const PixelRect well = wellInterior(side);
  if (graphicsLevel == 0) {
    // The 256-colour mode has no fill masks: a solid cover in a colour of
    // its own.
    auto solid = static_cast<std::uint8_t>(pc.rand() % 6 + 1);
    svgaFillRect(pc, well.x1, well.y1, well.x2, well.y2, solid);
    return;
  }
  setFillMask(pc, mask);
  setDrawColour(pc, colour);
  drawRectangle(pc, kFillInterior, well.x1, well.y1, well.x2, well.y2);
}

void recordResult() {
  if (settings.playMode != kHeadToHead) return;
  for (int side = 0; side < kSides; ++side) {
    int loser = sidePlayer(side), winner = sidePlayer(1 - side);
    if (sideState.lost[side] && loser >= 0 && winner >= 0) recordDefeat(loser, winner);
  }
}

void announceWinner(pc::Machine& pc, std::int16_t loser) {
  if (musicOn()) stopMusic(pc);
  char file[13];
  if (!winnerRecording(sidePlayerName(1 - loser).c_str(), file) || playSpeech(pc, file) != 0)
    playSpeech(pc, "congrats.wav");
}

}  // namespace

bool winnerRecording(const char* name, char* file) {
  std::size_t n = 0;
  while (n < 8 && name[n] != '\0') {
    if (!fileNameCharacter(name[n])) return false;
    file[n] = name[n];
    ++n;
  }
  file[n] = '\0';
  // A leading dot hides the file (or leads out of the directory); a dot at
  // the end would meet the one of ".wav".
  if (n == 0 || file[0] == '.' || file[n - 1] == '.' || std::strstr(file, "..")) return false;
  std::strcpy(file + n, ".wav");
  return true;
}

void topOut(pc::Machine& pc, std::int16_t side) {
  sideState.lost[side] = 1;
  sideState.surfaceSum[side] = 0;
  coverWell(pc, side);
  if (settings.speechLevel != 0 && settings.playMode == kHeadToHead) announceWinner(pc, side);
}

void endOfGame(pc::Machine& pc, std::uint8_t key) {
  restoreStandardTimerRate(pc);
  if (musicOn()) {
    stopMusic(pc);
    loadMusic(pc, "gameover.qmd");
    startMusic(pc);
  }
  try {
    if (key != kEsc && key != kEnter) {
      for (;;) {
        std::uint8_t k = pc.readKey();
        // An extended key is one key: its scan code is not a second one.
        if (k == 0) {
          pc.readKey();
          continue;
        }
        if (k == kEnter || k == kEsc) break;
      }
    }
    if (musicOn()) stopMusic(pc);
    if (graphicsLevel == 0 || graphicsLevel == 1)
      fadeToBlack(pc);
    else if (graphicsLevel == 2)
      closeStretch(pc);
  } catch (const pc::HostQuit&) {
    // The window closed (or the process was told to end) on the game-over
    // screen: the game is decided, and counts as Enter would have counted it.
    recordResult();
    throw;
  }
  recordResult();
}

}  // namespace stackle
