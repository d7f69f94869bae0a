// The options menu: a text screen on which the eleven settings are changed
// in memory; they reach the settings file when the program is quit.
#pragma once
#include <cstdint>

#include "base/screen_line.h"
#include "settings/settings.h"

namespace pc {
class Machine;
}

namespace stackle {

constexpr int kOptionsFrameRows = 16;
constexpr std::int16_t kOptionsFrameRow = 5, kOptionsFrameColumn = 10;
constexpr std::int16_t kOptionValueRow = 8, kOptionValueColumn = 60;
constexpr std::int16_t kOptionsColour = 6, kOptionsSelectedColour = 14;
using OptionsFrameLine = Cp437Line<60>;

// Rows 5 to 20 at column 10.
extern const OptionsFrameLine optionsFrame[kOptionsFrameRows];
// The labels of each item's values 0 to 3 (null past its last value). The
// labels of one item are all of one width, so a new label covers the old.
// The speech speed has none: it is shown as its number.
extern const char* const optionLabels[optionCount][4];

// The selected item (0 to 10) and the last key read.
extern std::int16_t optionsSelectedItem;
extern std::uint8_t optionsKey;
void resetOptionsMenu();

void optionsMenu(pc::Machine& pc);
void drawOptionValues(pc::Machine& pc, std::int16_t selected);

// What the menu shows for item k holding value v: its label, or, for a
// value outside the item's range, "?" and the number, padded to the
// label's width. Out holds at least 16 characters.
void optionValueText(int k, std::int16_t v, char* out);
// One step of item k down (Left) or up (Right).
std::int16_t stepOption(int k, std::int16_t v, bool up);

}  // namespace stackle
