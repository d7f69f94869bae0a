// What the hosts capture of the machine: pictures and text screens.
#pragma once
#include <string>

#include "pc/display.h"

namespace host {

// The visible text page as 25 lines of 80 characters (UTF-8), a blank
// line, and 25 lines of the 80 attribute bytes in hex; "graphics\n" when a
// graphics mode is on the screen.
std::string textCapture(const pc::Display& display);

// The displayed picture as PNG; false when it cannot be written.
bool writeShot(const pc::Display& display, const std::string& path);

}  // namespace host
