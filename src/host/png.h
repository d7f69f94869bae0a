// Pictures of the screen as PNG files.
#pragma once
#include <string>

#include "pc/frame.h"

namespace host {

// Writes the frame as 8-bit RGB. A picture whose pixels are not square on
// the display (640x350 on a 4:3 tube, say) carries their shape in pHYs.
// Returns false when the file cannot be written.
bool writePng(const pc::Frame& frame, const std::string& path);

}  // namespace host
