/*
 * Starts the game and then runs its main loop. It resets every subsystem and takes the base file
 * name from the first non-empty argument. It seeds the random generator, then loads the settings
 * and chart files, falling back to the default name. Once memory buffers are requested, it moves
 * between the title, chart and game screens according to settings.playMode. baseName, settings and
 * memoryFeatures are shared with the other subsystems; the steps up to requestBuffers must run in
 * the order shown.
 */
#include "shell/entry.h"

#include <algorithm>
#include <cstring>

#include "base/records.h"
#include "base/timer_count.h"
#include "chart/chart.h"
#include "chart/chart_screen.h"
#include "game/game.h"
#include "game/game_loop.h"
#include "game/playfield.h"
#include "gfx/blocks.h"
#include "gfx/effects.h"
#include "gfx/graphlib.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"
#include "settings/options_menu.h"
#include "settings/settings.h"
#include "shell/help.h"
#include "shell/logo.h"
#include "shell/title.h"
#include "sound/adlib.h"
#include "sound/music.h"
#include "sound/sound_clock.h"
#include "sound/speech.h"

namespace stackle {

namespace {

void printUsage(pc::Machine& pc) {
  pc.writeStdout(
      "Stackle 4.3: a falling-block game for two players, side by side.\n"
      "Usage: STACKLE [filename]\n"
      "  filename  base name of the settings (.set) and chart (.dat) files; default STACKLE\n");
}

// True for "?" and for "/?" or "-?", since both the first and the second character are checked.
bool asksForUsage(const std::string& arg) { return (arg.size() > 0 && arg[0] == '?') || (arg.size() > 1 && arg[1] == '?'); }

// Any argument that asks for usage ends the program, even when it comes after the file name.
void chooseBaseName(pc::Machine& pc, const std::vector<std::string>& args) {
  baseName[0] = '\0';
  for (const std::string& arg : args) {
    if (asksForUsage(arg)) {
      printUsage(pc);
      shutdown(pc);
    }
    // Only the first non-empty argument is kept; an empty one leaves baseName empty, so the next
    // argument is tried.
    if (baseName[0] == '\0') {
      std::strncpy(baseName, arg.c_str(), sizeof baseName - 1);
      baseName[sizeof baseName - 1] = '\0';
    }
  }
  // Cuts the name to eight characters before the extension is removed: "tournament.set" becomes
  // "tourname", while "game.set" becomes "game".
  baseName[8] = '\0';
  if (char* dot = std::strchr(baseName, '.')) *dot = '\0';
  if (baseName[0] == '\0') std::strcpy(baseName, "stackle");
}

void loadFiles(pc::Machine& pc) {
  // When the settings fail, the chart is not tried under the given name.
  if (loadSettings(pc) == 0 && loadChart(pc) == 0) return;
  // The default pair, silently.
  std::strcpy(baseName, "stackle");
  // The default pair is loaded whole, even when only the chart failed, so settings and chart
  // always come from one base name.
  if (loadSettings(pc) != 0) {
    pc.writeStdout("Cannot load .SET file.\n");
    if (loadChart(pc) != 0) pc.writeStdout("Cannot load .DAT file.\n");
    shutdown(pc, 1);
  }
  if (loadChart(pc) != 0) {
    pc.writeStdout("Cannot load .DAT file.\n");
    shutdown(pc, 1);
  }
}

void requestBuffers(pc::Machine& pc) {
  // Starts with 7 and clears one bit for each buffer that cannot be allocated.
  memoryFeatures = 7;
  blockImageBuffer = pc.allocate(kBlockImageBufferSize, "blocks");
  if (!blockImageBuffer) memoryFeatures &= ~kBlockImageBufferBit;
  musicEventBuffer = pc.allocate(kMusicEvents * 4, "music");
  if (!musicEventBuffer) {
    settings.musicDevice = kMusicOff;
    memoryFeatures &= ~kMusicEventBufferBit;
  }
  speechSampleBuffer = pc.allocate(kSpeechSampleBufferSize, "speech");
  if (!speechSampleBuffer) {
    settings.speechLevel = 0;
    memoryFeatures &= ~kSpeechSampleBufferBit;
  }
}

}  // namespace

void resetProgram() {
  resetSharedRecords();
  resetSettings();
  resetChart();
  resetChartScreen();
  resetOptionsMenu();
  resetTitle();
  resetLogo();
  resetHelp();
  resetGameLoop();
  resetPlayfield();
  resetGraphicsLibrary();
  resetVideoModes();
  resetBlocks();
  resetEffects();
  resetMusicPlayer();
  resetSoundClock();
  resetAdlib();
  resetSpeech();
}

bool asksForUsage(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return asksForUsage(a); });
}

void stackleMain(pc::Machine& pc, const std::vector<std::string>& args) {
  resetProgram();
  chooseBaseName(pc, args);
  // Seeds with the low 16 bits of the calendar time.
  pc.srand(pc.calendarTime() & 0xFFFF);
  loadFiles(pc);
  restoreStandardTimerRate(pc);
  // Runs after loadFiles so a missing buffer turns off music or speech that the loaded settings
  // had switched on.
  requestBuffers(pc);

  titleScreen(pc);
  for (;;) {
    if (settings.playMode == kHeadToHead) {
      // After each game the loop returns here, so the chart comes back before the next game;
      // declining it returns to the title screen.
      if (chartScreen(pc))
        playGame(pc);
      else
        titleScreen(pc);
    } else if (settings.playMode == kPractice) {
      playGame(pc);
      titleScreen(pc);
    } else {
      // A mode of play no menu offers (a damaged settings file): back to the
      // title screen, where the options menu can set one.
      titleScreen(pc);
    }
  }
}

}  // namespace stackle
