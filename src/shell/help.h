// The three help pages shown from the title screen with F1: the controls,
// how to read the competition chart, and a notice.
#pragma once
#include <cstdint>

#include "base/screen_line.h"

namespace pc {
class Machine;
}

namespace stackle {

constexpr int kHelpPages = 3;
constexpr int kHelpRows = 24;
using HelpLine = Cp437Line<80>;

// Each page fills rows 1 to 24 of the text screen, one string a row.
extern const HelpLine helpPages[kHelpPages][kHelpRows];

// Page 2's sample chart is recoloured to show the chart screen's highlights:
// each string repeats what the page already shows at its place.
struct HelpOverlay {
  std::int16_t colour, row, column;
  const char* text;
};
constexpr int kHelpOverlays = 8;
extern const HelpOverlay helpOverlay[kHelpOverlays];

// The page being shown (1 to 3), 0 outside the help screen.
extern std::int16_t helpPageShown;
void resetHelp();

void helpScreen(pc::Machine& pc);

}  // namespace stackle
