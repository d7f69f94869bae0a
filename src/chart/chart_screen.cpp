#include "chart/chart_screen.h"

#include <cstdio>
#include <cstring>

#include "base/records.h"
#include "gfx/graphlib.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/music.h"
#include "sound/speech.h"

namespace stackle {

ChartScreenState chartScreenState;

void resetChartScreen() { chartScreenState = ChartScreenState{}; }


const ChartLine chartFrameTop =
    cp437<80>("┌──────────────┬──┬────────────────────────────────────────────────────────────┐");
const ChartLine chartFrameHeader =
    cp437<80>("│              │  │1  2  3  4  5  6  7  8  9  10 11 12 13 14 15 16 17 18 19 20 │");
const ChartLine chartFrameSeparator =
    cp437<80>("├──────────────┼──┼────────────────────────────────────────────────────────────┤");
const ChartLine chartFrameRow =
    cp437<80>("│              │  │                                                            │");
const ChartLine chartFrameBottom =
    cp437<80>("└──────────────┴──┴────────────────────────────────────────────────────────────┘");
const Cp437Line<78> chartKeyLine =
    cp437<78>("4 arrows - move, C - change player, P - change password, Enter - play Stackle!");

const ChartPrompt promptPassword = cp437Padded<79>("Please type in the password of the highlighted name.");
const ChartPrompt promptNewName = cp437Padded<79>("Please type in the new name to be set in this position.");
const ChartPrompt promptNewPassword =
    cp437Padded<79>("Please type in the new password to be set in this position.");
const ChartPrompt promptOldPassword = cp437Padded<79>("Please type in old password of the highlighted name.");
const ChartPrompt promptChangedPassword =
    cp437Padded<79>("Please type in new password of the highlighted name.");

namespace {

enum Key : std::uint8_t {
  kBackspace = 8,
  kEnter = 13,
  kEsc = 27,
  kUpArrow = 72,
  kLeftArrow = 75,
  kRightArrow = 77,
  kDownArrow = 80,
};

constexpr std::int16_t kInputRow = 2, kInputColumn = 2;
constexpr std::int16_t kFirstPlayerRow = 4;
constexpr std::int16_t kNameColumn = 2, kNumberColumn = 17, kFirstCellColumn = 20, kCellWidth = 3;
constexpr std::int16_t kLastPlayer = kPlayers - 1;
constexpr const char* kInputBlanks = "              ";  // the 14 places of the input field

std::int16_t playerRow(int p) { return static_cast<std::int16_t>(kFirstPlayerRow + p); }
std::int16_t cellColumn(int q) { return static_cast<std::int16_t>(kFirstCellColumn + kCellWidth * q); }
std::int16_t columnColour(int q) { return q % 2 == 0 ? kEvenColumnColour : kOddColumnColour; }

bool speechOn() { return settings.speechLevel > 0; }

void writeAt(pc::Machine& pc, std::int16_t row, std::int16_t column, const char* text) {
  setTextPosition(pc, row, column);
  outputText(pc, text);
}

void writeName(pc::Machine& pc, int p, std::int16_t colour) {
  // The field holds at most 14 characters; the copy ends it whatever the
  // record holds.
  char name[kNameField];
  std::memcpy(name, chart.playerNames[p], kNameField - 1);
  name[kNameField - 1] = '\0';
  setTextColour(pc, colour);
  writeAt(pc, playerRow(p), kNameColumn, name);
}

// The cell in the row of player p and the column of player q: how often p
// has beaten q.
void writeCell(pc::Machine& pc, int p, int q, std::int16_t colour) {
  char text[4];
  chartCellText(chart.defeats[q][p], text);
  setTextColour(pc, colour);
  writeAt(pc, playerRow(p), cellColumn(q), text);
}

void showPrompt(pc::Machine& pc, const ChartPrompt& prompt) {
  setTextColour(pc, kChartTextColour);
  writeAt(pc, 25, 1, prompt.c_str());
}

bool passwordMatches(int p) {
  return std::strncmp(chartScreenState.typedPassword, chart.playerPasswords[p], kNameField) == 0;
}

// Nothing of a password stays in memory longer than its check.
void forgetTypedPassword() { std::memset(chartScreenState.typedPassword, 0, sizeof chartScreenState.typedPassword); }

// A field gets the text and zeros after it: nothing of what it held before
// (an old password) is left behind the terminating zero, where the settings
// file would carry it.
void storeField(char* field, const char* text) {
  std::memset(field, 0, kNameField);
  std::memcpy(field, text, strnlen(text, kNameField - 1));
}

void redrawOnOtherPage(pc::Machine& pc) {
  chartScreenState.chartPage = static_cast<std::int16_t>(1 - chartScreenState.chartPage);
  setActivePage(pc, chartScreenState.chartPage);
  drawChart(pc);
  setVisualPage(pc, chartScreenState.chartPage);
}

// C: a new player in the slot of the left player. The new name, the reset
// of the slot's counts and the new password are kept aside until the
// password is complete and then made the slot's together, so a close-down
// in the middle saves the slot whole as it was.
void changePlayer(pc::Machine& pc) {
  const int s = leftPlayer;
  bool allowed = isComputerName(chart.playerNames[s]);
  if (!allowed) {
    writeName(pc, s, kAskedNameColour);
    showPrompt(pc, promptPassword);
    readPassword(pc);
    allowed = passwordMatches(s);
    pc.endSecretEntry(allowed);
    forgetTypedPassword();
    if (!allowed && speechOn()) playSpeech(pc, "wrong.wav");
  }
  if (allowed) {
    showPrompt(pc, promptNewName);
    setTextColour(pc, kChartTextColour);
    writeAt(pc, kInputRow, kInputColumn, kInputBlanks);
    setTextPosition(pc, kInputRow, kInputColumn);
    char newName[kNameField] = {};
    readName(pc, newName);
    if (isComputerName(newName)) {
      // A computer player keeps the old password.
      storeField(chart.playerNames[s], newName);
      resetSlot(s);
    } else {
      showPrompt(pc, promptNewPassword);
      readPassword(pc);
      pc.endSecretEntry(true);
      storeField(chart.playerNames[s], newName);
      resetSlot(s);
      storeField(chart.playerPasswords[s], chartScreenState.typedPassword);
      forgetTypedPassword();
    }
  }
  redrawOnOtherPage(pc);
}

// P: a new password for the left player's slot; a computer player has none
// to change.
void changePassword(pc::Machine& pc) {
  const int s = leftPlayer;
  if (isComputerName(chart.playerNames[s])) return;
  writeName(pc, s, kAskedNameColour);
  showPrompt(pc, promptOldPassword);
  readPassword(pc);
  const bool right = passwordMatches(s);
  pc.endSecretEntry(right);
  forgetTypedPassword();
  if (right) {
    showPrompt(pc, promptChangedPassword);
    readPassword(pc);
    pc.endSecretEntry(true);
    storeField(chart.playerPasswords[s], chartScreenState.typedPassword);
    forgetTypedPassword();
  } else if (speechOn()) {
    playSpeech(pc, "wrong.wav");
  }
  redrawOnOtherPage(pc);
}

bool acceptPlayer(pc::Machine& pc, int p) {
  if (isComputerName(chart.playerNames[p])) return true;
  writeName(pc, p, kAskedNameColour);
  readPassword(pc);
  writeName(pc, p, kChartTextColour);
  const bool accepted = passwordMatches(p);
  pc.endSecretEntry(accepted);
  forgetTypedPassword();
  return accepted;
}

// Enter on two different players: both passwords, the left player's first;
// a wrong one ends the attempt. The pair just accepted before the last game
// may play again at once.
void checkPasswords(pc::Machine& pc) {
  showPrompt(pc, promptPassword);
  if (chartScreenState.confirmedPair[0] == rightPlayer && chartScreenState.confirmedPair[1] == leftPlayer) {
    chartScreenState.chartAccepted[0] = chartScreenState.chartAccepted[1] = 1;
  } else {
    chartScreenState.chartAccepted[0] = acceptPlayer(pc, leftPlayer);
    chartScreenState.chartAccepted[1] = chartScreenState.chartAccepted[0] && acceptPlayer(pc, rightPlayer);
  }
  if (chartScreenState.chartAccepted[0] && chartScreenState.chartAccepted[1]) {
    chartScreenState.confirmedPair[0] = rightPlayer;
    chartScreenState.confirmedPair[1] = leftPlayer;
    return;
  }
  chartScreenState.chartAccepted[0] = chartScreenState.chartAccepted[1] = 0;
  if (speechOn()) playSpeech(pc, "wrong.wav");
  redrawOnOtherPage(pc);
}

void stepDown(std::int16_t& player) {
  if (player > 0) --player;
}

void stepUp(std::int16_t& player) {
  if (player < kLastPlayer) ++player;
}

void stepMidiProgram(pc::Machine& pc, int by) {
  musicPlayer.midiProgram = static_cast<std::int16_t>((musicPlayer.midiProgram + by) % 30);
  sendMidiPrograms(pc);
}

void handleKey(pc::Machine& pc) {
  chartScreenState.chartKey = pc.readKey();
  markPairing(pc, false);
  if (chartScreenState.chartKey != kEnter) chartScreenState.confirmedPair[0] = chartScreenState.confirmedPair[1] = 0;
  switch (chartScreenState.chartKey) {
    case 'j': case 'J': stepDown(leftPlayer); break;
    case 'l': case 'L': stepUp(leftPlayer); break;
    case '4': stepDown(rightPlayer); break;
    case '6': stepUp(rightPlayer); break;
    case 0:
      // The second code moves a cursor and is never taken for a letter.
      switch (pc.readKey()) {
        case kLeftArrow: stepDown(rightPlayer); break;
        case kRightArrow: stepUp(rightPlayer); break;
        case kUpArrow: stepDown(leftPlayer); break;
        case kDownArrow: stepUp(leftPlayer); break;
        default: break;
      }
      break;
    case 'C': case 'c': changePlayer(pc); break;
    case 'P': case 'p': changePassword(pc); break;
    case kEnter:
      if (leftPlayer != rightPlayer) checkPasswords(pc);
      break;
    default: break;
  }
  if (settings.musicDevice >= kMusicMidi) {  // MIDI or AdLib
    if (chartScreenState.chartKey == ',' || chartScreenState.chartKey == '<') stepMidiProgram(pc, 29);
    if (chartScreenState.chartKey == '.' || chartScreenState.chartKey == '>') stepMidiProgram(pc, 1);
  }
  markPairing(pc, true);
}

}  // namespace

void chartCellText(std::int16_t count, char* out) {
  if (count >= 1000)
    std::snprintf(out, 4, "1k+");
  else if (count < 0)
    std::snprintf(out, 4, "-");
  else
    std::snprintf(out, 4, "%d", count);
}

void drawChart(pc::Machine& pc) {
  clearScreen(pc, 0);
  setTextColour(pc, kChartTextColour);
  writeAt(pc, 1, 1, chartFrameTop.c_str());
  writeAt(pc, 2, 1, chartFrameHeader.c_str());
  writeAt(pc, 3, 1, chartFrameSeparator.c_str());
  writeAt(pc, 24, 1, chartFrameBottom.c_str());
  for (int p = 0; p < kPlayers; ++p) {
    setTextColour(pc, kChartTextColour);
    writeAt(pc, playerRow(p), 1, chartFrameRow.c_str());
    writeName(pc, p, kChartTextColour);
    char number[4];
    std::snprintf(number, sizeof number, "%d", p + 1);
    writeAt(pc, playerRow(p), kNumberColumn, number);
    for (int q = 0; q < kPlayers; ++q) {
      if (q != p) {
        writeCell(pc, p, q, columnColour(q));
      } else {
        char percent[4];
        chartCellText(winPercentage(p), percent);
        setTextColour(pc, kPercentageColour);
        writeAt(pc, playerRow(p), cellColumn(q), percent);
      }
    }
  }
  setTextColour(pc, kChartTextColour);
  writeAt(pc, 25, 1, chartKeyLine.c_str());
}

void markPairing(pc::Machine& pc, bool on) {
  if (leftPlayer != rightPlayer) {
    writeCell(pc, leftPlayer, rightPlayer, on ? kLeftPlayerColour : columnColour(rightPlayer));
    writeCell(pc, rightPlayer, leftPlayer, on ? kRightPlayerColour : columnColour(leftPlayer));
  }
  // The left player's name comes last: on one player both cursors show white.
  writeName(pc, rightPlayer, on ? kRightPlayerColour : kChartTextColour);
  writeName(pc, leftPlayer, on ? kLeftPlayerColour : kChartTextColour);
}

namespace {

// The input field's line editor: Backspace takes the last character back,
// Enter ends the line, an extended key is read whole and ignored, and no
// other key leaves it. `takes` says which codes are characters; `mask`, when
// set, is echoed in place of each one.
void editLine(pc::Machine& pc, char* text, int limit, bool (*takes)(std::uint8_t), char mask) {
  setTextColour(pc, kChartTextColour);
  int count = 0;
  for (;;) {
    const std::uint8_t key = pc.readKey();
    if (key == 0) {
      pc.readKey();
      continue;
    }
    if (key == kEnter) break;
    if (key == kBackspace) {
      if (count > 0) {
        --count;
        writeAt(pc, kInputRow, static_cast<std::int16_t>(kInputColumn + count), " ");
        setTextPosition(pc, kInputRow, static_cast<std::int16_t>(kInputColumn + count));
      }
      continue;
    }
    if (!takes(key) || count >= limit) continue;
    text[count] = static_cast<char>(key);
    const char echo[2] = {mask ? mask : static_cast<char>(key), '\0'};
    writeAt(pc, kInputRow, static_cast<std::int16_t>(kInputColumn + count), echo);
    ++count;
  }
  text[count] = '\0';
}

// Control codes are taken like letters in a password (the settings file
// stores every code below 128 as plain text); codes 128 to 255 are refused,
// since the file would store them as control codes that break its lines.
bool passwordCharacter(std::uint8_t key) { return key < 128; }

// A name takes printable characters only: line ends and the end-of-file
// byte would break the settings file.
bool nameCharacter(std::uint8_t key) { return key >= 32 && key <= 126; }

}  // namespace

// What is typed is a secret: the caller ends the secret entry, saying
// whether it was accepted.
void readPassword(pc::Machine& pc) {
  pc.beginSecretEntry();
  setTextColour(pc, kChartTextColour);
  writeAt(pc, kInputRow, kInputColumn, kInputBlanks);
  editLine(pc, chartScreenState.typedPassword, kLongestPassword, passwordCharacter, '*');
}

void readName(pc::Machine& pc, char* name) { editLine(pc, name, kLongestTypedName, nameCharacter, 0); }

std::int16_t chartScreen(pc::Machine& pc) {
  currentScreen = "chart";
  // The cursors are only ever moved within the chart; held to it all the same.
  if (leftPlayer < 0 || leftPlayer > kLastPlayer) leftPlayer = 0;
  if (rightPlayer < 0 || rightPlayer > kLastPlayer) rightPlayer = 0;
  setVideoMode(pc, 3);
  showCursor(pc, 0);
  chartScreenState.chartPage = 0;
  setVisualPage(pc, 0);
  setActivePage(pc, 0);
  drawChart(pc);
  markPairing(pc, true);
  chartScreenState.chartAccepted[0] = chartScreenState.chartAccepted[1] = 0;
  chartScreenState.chartKey = 0;
  if (musicOn()) {
    loadMusic(pc, "chart.qmd");
    startMusic(pc);
  }
  while (!(chartScreenState.chartAccepted[0] && chartScreenState.chartAccepted[1]) && chartScreenState.chartKey != kEsc)
    if (pc.keyWaiting()) handleKey(pc);
  if (musicOn()) stopMusic(pc);
  return chartScreenState.chartKey == kEsc ? 0 : 1;
}

}  // namespace stackle
