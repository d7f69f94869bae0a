// The chart screen: the twenty players with their results against each
// other, two cursors choosing the pairing of the next game, new names and
// passwords, and the password check before a game.
#pragma once
#include <cstdint>

#include "base/screen_line.h"
#include "chart/chart.h"

namespace pc {
class Machine;
}

namespace stackle {

// The chart screen: 1 when the chosen pair is to play, 0 on Esc.
std::int16_t chartScreen(pc::Machine& pc);

// The chart screen's records.
struct ChartScreenState {
  // The last pairing whose passwords were accepted: the right player first,
  // the left player second. (0, 0) matches no pairing that can play.
  std::int16_t confirmedPair[2] = {0, 0};
  // The password just typed: up to 14 characters and the terminating zero.
  char typedPassword[kNameField] = {};
  // One flag per side (0 left, 1 right): the player was accepted.
  std::int16_t chartAccepted[2] = {0, 0};
  // The text page being shown (0 or 1).
  std::int16_t chartPage = 0;
  // The last key read while browsing.
  std::uint8_t chartKey = 0;
};
extern ChartScreenState chartScreenState;
void resetChartScreen();

// ---- layout -------------------------------------------------------------------

using ChartLine = Cp437Line<80>;
extern const ChartLine chartFrameTop;        // row 1
extern const ChartLine chartFrameHeader;     // row 2, also the input field
extern const ChartLine chartFrameSeparator;  // row 3
extern const ChartLine chartFrameRow;        // rows 4 to 23, one per player
extern const ChartLine chartFrameBottom;     // row 24
extern const Cp437Line<78> chartKeyLine;     // row 25
// Prompts at row 25, padded to 79 characters so that they cover the key line.
using ChartPrompt = Cp437Line<79>;
extern const ChartPrompt promptPassword;     // before a game, and before C
extern const ChartPrompt promptNewName;
extern const ChartPrompt promptNewPassword;  // of a slot that got a new name
extern const ChartPrompt promptOldPassword;  // P
extern const ChartPrompt promptChangedPassword;  // P, after the old one

constexpr std::int16_t kChartTextColour = 7;
constexpr std::int16_t kEvenColumnColour = 4;
constexpr std::int16_t kOddColumnColour = 6;
constexpr std::int16_t kPercentageColour = 11;
constexpr std::int16_t kLeftPlayerColour = 15;
constexpr std::int16_t kRightPlayerColour = 13;
constexpr std::int16_t kAskedNameColour = 15;
constexpr int kLongestPassword = 14;
constexpr int kLongestTypedName = 13;

// Full drawing of the chart on the active page.
void drawChart(pc::Machine& pc);
// The pairing's two cells and two names, highlighted (on) or plain.
void markPairing(pc::Machine& pc, bool on);
// Reads a password into typedPassword, showing only '*'.
void readPassword(pc::Machine& pc);
// Reads a name of at most 13 printable characters, echoed at row 2,
// column 2, into name (at least 14 bytes).
void readName(pc::Machine& pc, char* name);
// How a count is shown in its three columns: the number from 0 to 999,
// "1k+" from 1,000 on, "-" for a negative count (only a damaged file holds
// one). Out holds at least 4 bytes.
void chartCellText(std::int16_t count, char* out);

}  // namespace stackle
