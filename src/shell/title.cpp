#include "shell/title.h"

#include <cstring>

#include "base/records.h"
#include "chart/chart.h"
#include "gfx/graphlib.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"
#include "settings/options_menu.h"
#include "settings/settings.h"
#include "shell/help.h"
#include "shell/logo.h"
#include "sound/music.h"
#include "sound/speech.h"

namespace stackle {

TitleState titleState;

void resetTitle() { titleState = TitleState{}; }

// The first and last text rows, where the turning logo hardly ever
// reaches. Colours 15 and 11 read well on the 16-colour title; the 2-colour
// one draws every non-zero colour as its foreground.
const TitleText titleTexts[2] = {
    {1, 15, "Stackle 4.3"},
    {25, 11, "Enter - play    Space - options    F1 - help    Esc - quit"},
};

namespace {

enum Key : std::uint8_t { kEnter = 13, kEsc = 27, kSpace = ' ', kF1 = 0x3B };

constexpr std::uint16_t kBiosDataSegment = 0x40, kKeyboardFlags = 0x17;
constexpr std::uint8_t kNumLock = 0x20;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kVerticalRetrace = 0x08;
// An adapter that never shows a retrace must not stop the title: each half
// of the wait gives up once the time of day has moved on by two ticks.
constexpr std::uint32_t kRetraceGiveUpMs = 100;

// The two files replace the old ones together: a name is never paired with
// another player's counts, whenever the process ends.
int saveBothFiles(pc::Machine& pc) {
  pc.files().holdSaves();
  const bool settingsSaved = saveSettings(pc) == 0;
  const bool chartSaved = saveChart(pc) == 0;
  const bool placed = pc.files().commitSaves();
  int status = 0;
  if (!settingsSaved || !placed) {
    pc.writeStdout("Cannot save .SET file.\n");
    status = 1;
  }
  if (!chartSaved || !placed) {
    pc.writeStdout("Cannot save .DAT file.\n");
    status = 1;
  }
  return status;
}

// Everything that quitting puts back, and the two files.
int closeDown(pc::Machine& pc) {
  if (musicOn()) stopMusic(pc);
  setVideoMode(pc, -1);
  const int status = saveBothFiles(pc);
  if (settings.musicDevice == kMusicMidi) resetMidiInterface(pc);
  return status;
}

void waitForRetrace(pc::Machine& pc) {
  std::uint32_t start = pc.clockMs();
  while ((pc.inPort(kInputStatus) & kVerticalRetrace) && pc.clockMs() - start < kRetraceGiveUpMs) {
  }
  start = pc.clockMs();
  while (!(pc.inPort(kInputStatus) & kVerticalRetrace) && pc.clockMs() - start < kRetraceGiveUpMs) {
  }
}

void drawTexts(pc::Machine& pc) {
  for (const TitleText& t : titleTexts) {
    const auto column = static_cast<std::int16_t>((80 - static_cast<int>(std::strlen(t.text))) / 2 + 1);
    setTextColour(pc, t.colour);
    setTextPosition(pc, t.row, column);
    outputText(pc, t.text);
  }
}

// The title mode again, drawing on page 1 while page 0 shows.
void enterTitlePages(pc::Machine& pc) {
  currentScreen = "title";
  enterTitleVideoMode(pc);
  setActivePage(pc, 1);
  setVisualPage(pc, 0);
  titleState.pageToggle = 0;
}

void drawFrame(pc::Machine& pc) {
  setDrawColour(pc, 0);
  drawRectangle(pc, kFillInterior, 0, 0, 639, 479);
  drawTexts(pc);
  drawLogo(pc);
  // The page just drawn is shown; the next frame goes to the other one.
  setActivePage(pc, titleState.pageToggle);
  titleState.pageToggle = static_cast<std::int16_t>(1 - titleState.pageToggle);
  setVisualPage(pc, titleState.pageToggle);
  waitForRetrace(pc);
  ++titleState.titleFrames;
}

void firstFrameShown(pc::Machine& pc) {
  // The phrase comes before the music: a speech device that plays while
  // the program waits keeps the first frame on the screen until it ends.
  if (settings.speechLevel != 0) playSpeech(pc, "stackle.wav");
  titleState.titleFirstFrameShown = 1;
  if (musicOn()) {
    startMusic(pc);
    ++titleState.titleMusicStarts;
  }
}

void openOptions(pc::Machine& pc) {
  if (musicOn()) stopMusic(pc);
  optionsMenu(pc);
  if (musicOn()) loadMusic(pc, "intro.qmd");  // judged again: the menu may have changed it
  enterTitlePages(pc);
  titleState.titleFirstFrameShown = 0;
}

void handleKey(pc::Machine& pc) {
  titleState.titleKey = pc.readKey();
  if (titleState.titleKey == kEsc || titleState.titleKey == 'q' || titleState.titleKey == 'Q') quitProgram(pc);
  if (titleState.titleKey == kSpace) {
    openOptions(pc);
  } else if (titleState.titleKey == 0) {
    // The music goes on through the help pages. The second byte stands as
    // the key: F2 and F4 are '<' and '>' for the music keys.
    titleState.titleKey = pc.readKey();
    if (titleState.titleKey == kF1) {
      helpScreen(pc);
      enterTitlePages(pc);
    }
  }
  if (settings.musicDevice >= kMusicMidi) {  // MIDI or AdLib
    if (titleState.titleKey == ',' || titleState.titleKey == '<') {
      musicPlayer.midiProgram = static_cast<std::int16_t>((musicPlayer.midiProgram + 29) % 30);
      sendMidiPrograms(pc);
    } else if (titleState.titleKey == '.' || titleState.titleKey == '>') {
      musicPlayer.midiProgram = static_cast<std::int16_t>((musicPlayer.midiProgram + 1) % 30);
      sendMidiPrograms(pc);
    }
  }
}

}  // namespace

void quitProgram(pc::Machine& pc) { shutdown(pc, closeDown(pc)); }

int closeDownFromHost(pc::Machine& pc) { return closeDown(pc); }

int saveFilesFromHost(pc::Machine& pc) { return saveBothFiles(pc); }

void titleScreen(pc::Machine& pc) {
  pc.poke(kBiosDataSegment, kKeyboardFlags,
          static_cast<std::uint8_t>(pc.peek(kBiosDataSegment, kKeyboardFlags) | kNumLock));
  titleState.titleFrames = 0;
  titleState.titleMusicStarts = 0;
  currentScreen = "title";
  enterTitleVideoMode(pc);
  loadLogo(pc);
  if (musicOn()) loadMusic(pc, "intro.qmd");
  setActivePage(pc, 1);
  setVisualPage(pc, 0);
  titleState.pageToggle = 0;
  titleState.titleFirstFrameShown = 0;
  titleState.titleKey = 0;

  while (titleState.titleKey != kEnter) {
    drawFrame(pc);
    if (!titleState.titleFirstFrameShown) firstFrameShown(pc);
    if (pc.keyWaiting()) handleKey(pc);
    advanceLogo();
  }
  if (musicOn()) stopMusic(pc);
  setVideoMode(pc, -1);
}

}  // namespace stackle
