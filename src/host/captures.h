// What the hosts capture of the machine: pictures, text screens and the
// program's state.
#pragma once
#include <functional>
#include <string>

#include "host/options.h"
#include "pc/display.h"
#include "pc/frame.h"

namespace pc {
class Machine;
}

namespace host {

// The visible text page as 25 lines of 80 characters (UTF-8), a blank
// line, and 25 lines of the 80 attribute bytes in hex; "graphics\n" when a
// graphics mode is on the screen.
std::string textCapture(const pc::Display& display);

// The displayed picture as PNG; false when it cannot be written.
bool writeShot(const pc::Display& display, const std::string& path);

// The picture with square pixels, as the screen shows it: each line
// repeated so that the height is the width over the picture's aspect
// (640 x 350 becomes 640 x 480).
pc::Frame squarePixels(const pc::Frame& frame);

// The program's state report, with the machine's facts it carries (the
// timer's count, the virtual time).
std::string programState(pc::Machine& machine);

// The --shot and --text captures, taken at their virtual times whatever the
// host; `failed` is called for each file that cannot be written.
void scheduleScreenCaptures(pc::Machine& machine, const Options& options,
                            const std::function<void()>& failed);

}  // namespace host
