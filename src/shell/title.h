#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// The title screen: returns when play is to begin; quits the program from
// Esc or Q after saving both files.
void titleScreen(pc::Machine& pc);
// Stops the music, puts back the video mode of program start, saves the
// settings and the chart, reports what failed, resets the MIDI interface
// when it plays the music, and ends the program.
[[noreturn]] void quitProgram(pc::Machine& pc);
// The same close-down when the host ends the program (window closed, or a
// signal) at one of the program's waits: music stopped, both files saved,
// failures reported. Returns the exit status.
int closeDownFromHost(pc::Machine& pc);
// Saves the settings and the chart as quitting does, and goes on: for a
// host that must keep them before it may be closed without warning (a
// browser tab being hidden). Safe at any wait; never moves time.
int saveFilesFromHost(pc::Machine& pc);

// The title screen's records.
struct TitleState {
  // The page given to the next active-page change (0 or 1).
  std::int16_t pageToggle = 0;
  // 0 until the first frame of this stay (or of the stay after the options
  // menu) has been shown; the phrase and the music start with that frame.
  std::int16_t titleFirstFrameShown = 0;
  // The key last read; the screen ends when it is Enter.
  std::uint8_t titleKey = 0;
  // Frames shown and times the music was started since the screen was
  // entered.
  std::uint32_t titleFrames = 0;
  std::uint32_t titleMusicStarts = 0;
};
extern TitleState titleState;
void resetTitle();

// The two lines of text above and below the logo.
struct TitleText {
  std::int16_t row, colour;
  const char* text;
};
extern const TitleText titleTexts[2];

}  // namespace stackle
