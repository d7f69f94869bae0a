#include "settings/options_menu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/records.h"
#include "gfx/blocks.h"
#include "gfx/graphlib.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/music.h"

namespace stackle {

const OptionsFrameLine optionsFrame[kOptionsFrameRows] = {
    cp437<60>("┌──────────────────────────────────────────────────────────┐"),
    cp437<60>("│                     Stackle Options:                     │"),
    cp437<60>("├───────────────────────────────────────────────┬──────────┤"),
    cp437<60>("│ 1.  Same pieces to both sides (yes/no)        │          │"),
    cp437<60>("│ 2.  Penalize other players (yes/no)           │          │"),
    cp437<60>("│ 3.  Speech speed (0-9999)                     │          │"),
    cp437<60>("│ 4.  Speech (none/some/all)                    │          │"),
    cp437<60>("│ 5.  Mode of play (head-head/practice)         │          │"),
    cp437<60>("│ 6.  Speech source (PC/Covox VMK2/SndBlst/PAS) │          │"),
    cp437<60>("│ 7.  Computer controlled sides (L/R/Both/None) │          │"),
    cp437<60>("│ 8.  Panning (off/mid/side)                    │          │"),
    cp437<60>("│ 9.  When to pan (dropping piece/getting row)  │          │"),
    cp437<60>("│ 10. Music (off/PC/MPU401 MIDI/Adlib)          │          │"),
    cp437<60>("│ 11. Graphics (SVGA-Tseng ET4000/VGA/EGA/CGA)  │          │"),
    cp437<60>("└───────────────────────────────────────────────┴──────────┘"),
    cp437<60>("   Up/Down - select, Left/Right - change, Enter/Esc - exit  "),
};

const char* const optionLabels[optionCount][4] = {
    {"NO      ", "YES     ", nullptr, nullptr},
    {"NO      ", "YES     ", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {"NONE     ", "SOME     ", "ALL      ", nullptr},
    {"HEAD-HEAD", "PRACTICE ", nullptr, nullptr},
    {"PC       ", "COVOX VMK", "SNDBLAST ", "PROAUDIO "},
    {"NONE     ", "RIGHT    ", "LEFT     ", "BOTH     "},
    {"OFF      ", "MID      ", "SIDE     ", nullptr},
    {"DROPPING ", "GET ROW  ", nullptr, nullptr},
    {"OFF      ", "PC       ", "MIDI     ", "ADLIB    "},
    {"SuperVGA ", "VGA      ", "EGA      ", "CGA      "},
};

std::int16_t optionsSelectedItem = 0;
std::uint8_t optionsKey = 0;

void resetOptionsMenu() {
  optionsSelectedItem = 0;
  optionsKey = 0;
}

namespace {

constexpr int kSpeechSpeedItem = 2;
constexpr int kSpeechLevelItem = 3;
constexpr int kGraphicsModeItem = 10;
constexpr std::int16_t kLargestSpeechSpeed = 9999;
constexpr int kSpeechSpeedPlace = 9;  // blanks that clear the number's place

// The values 0 .. valueCount - 1 of an item: a toggle steps to 1 - v either
// way, a cycle steps by one with wrap-around, the speech speed by one within
// 0 to 9999.
enum class Stepping { Toggle, Cycle, Speed };
struct OptionRule {
  Stepping stepping;
  std::int16_t valueCount;
};
constexpr OptionRule kOptionRules[optionCount] = {
    {Stepping::Toggle, 2}, {Stepping::Toggle, 2}, {Stepping::Speed, 10000}, {Stepping::Cycle, 3},
    {Stepping::Toggle, 2}, {Stepping::Cycle, 4},  {Stepping::Cycle, 4},     {Stepping::Cycle, 3},
    {Stepping::Toggle, 2}, {Stepping::Cycle, 4},  {Stepping::Cycle, 4},
};

bool inRange(int k, std::int16_t v) { return v >= 0 && v < kOptionRules[k].valueCount; }

enum Key : std::uint8_t { kEnter = 13, kEsc = 27, kUp = 72, kLeft = 75, kRight = 77, kDown = 80 };

void changeSelected(pc::Machine& pc, bool up) {
  const int k = optionsSelectedItem;
  std::int16_t& v = option(settings, k);
  // Without the speech buffer no speech can be had: the level only comes
  // down to 0 and stays there.
  const bool noSpeech = k == kSpeechLevelItem && !(memoryFeatures & kSpeechSampleBufferBit) && v == 0;
  if (!noSpeech) v = stepOption(k, v, up);
  // Block images drawn for one graphics mode are no good for another.
  if (k == kGraphicsModeItem) std::memset(blockImageStale, 255, sizeof blockImageStale);
  drawOptionValues(pc, optionsSelectedItem);
}

}  // namespace

// Out-of-range values (only a damaged settings file holds them) come back
// into range at the first step: for a toggle or a cycle Right gives the
// first value and Left the last; the speech speed goes to the nearer end of
// 0 to 9999 with either key. Stepped by the in-range formulas a toggle
// would stay out of range for ever (1 - v), and a negative cycle with it.
std::int16_t stepOption(int k, std::int16_t v, bool up) {
  const OptionRule& rule = kOptionRules[k];
  const std::int16_t n = rule.valueCount;
  if (rule.stepping == Stepping::Speed) {
    if (v < 0) return 0;
    if (v > kLargestSpeechSpeed) return kLargestSpeechSpeed;
    if (up) return v < kLargestSpeechSpeed ? static_cast<std::int16_t>(v + 1) : v;
    return v > 0 ? static_cast<std::int16_t>(v - 1) : v;
  }
  if (!inRange(k, v)) return up ? 0 : static_cast<std::int16_t>(n - 1);
  if (rule.stepping == Stepping::Toggle) return static_cast<std::int16_t>(1 - v);
  return static_cast<std::int16_t>(up ? (v + 1) % n : (v + n - 1) % n);
}

void optionValueText(int k, std::int16_t v, char* out) {
  if (k == kSpeechSpeedItem) {
    std::snprintf(out, 16, inRange(k, v) ? "%d" : "?%d", v);
    return;
  }
  if (inRange(k, v)) {
    std::snprintf(out, 16, "%s", optionLabels[k][v]);
    return;
  }
  const int width = static_cast<int>(std::strlen(optionLabels[k][0]));
  std::snprintf(out, 16, "?%-*d", width - 1, v);
}

void drawOptionValues(pc::Machine& pc, std::int16_t selected) {
  for (int k = 0; k < optionCount; ++k) {
    const auto row = static_cast<std::int16_t>(kOptionValueRow + k);
    setTextPosition(pc, row, kOptionValueColumn);
    setTextColour(pc, k == selected ? kOptionsSelectedColour : kOptionsColour);
    char text[16];
    optionValueText(k, option(settings, k), text);
    if (k == kSpeechSpeedItem) {
      outputText(pc, std::string(kSpeechSpeedPlace, ' ').c_str());
      setTextPosition(pc, row, kOptionValueColumn);
    }
    outputText(pc, text);
  }
}

void optionsMenu(pc::Machine& pc) {
  currentScreen = "options";
  // The next loadMusic prepares the device afresh, whatever is chosen here.
  musicPlayer.firstMusicLoad = 1;
  setVideoMode(pc, 3);
  showCursor(pc, 0);
  setTextColour(pc, kOptionsColour);
  for (int r = 0; r < kOptionsFrameRows; ++r) {
    setTextPosition(pc, static_cast<std::int16_t>(kOptionsFrameRow + r), kOptionsFrameColumn);
    outputText(pc, optionsFrame[r].c_str());
  }
  optionsSelectedItem = 0;
  drawOptionValues(pc, optionsSelectedItem);

  for (;;) {
    optionsKey = pc.readKey();
    if (optionsKey >= '0' && optionsKey <= '9' && optionsSelectedItem == kSpeechSpeedItem) {
      // The digits shift in from the right; the value keeps four digits. A
      // negative value (a damaged file) starts afresh.
      std::int16_t& speed = settings.speechSpeed;
      const int kept = speed < 0 ? 0 : speed % 1000;
      speed = static_cast<std::int16_t>(kept * 10 + (optionsKey - '0'));
      drawOptionValues(pc, optionsSelectedItem);
    } else if (optionsKey == 0) {
      const std::uint8_t scan = pc.readKey();
      if (scan == kUp) {
        optionsSelectedItem = static_cast<std::int16_t>((optionsSelectedItem + optionCount - 1) % optionCount);
        drawOptionValues(pc, optionsSelectedItem);
      } else if (scan == kDown) {
        optionsSelectedItem = static_cast<std::int16_t>((optionsSelectedItem + optionCount + 1) % optionCount);
        drawOptionValues(pc, optionsSelectedItem);
      } else if (scan == kLeft || scan == kRight) {
        changeSelected(pc, scan == kRight);
      }
    } else if (optionsKey == kEnter || optionsKey == kEsc) {
      return;
    }
  }
}

}  // namespace stackle
