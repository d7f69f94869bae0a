// A picture of the screen written for a person to look at, as a binary PPM
// file (any image viewer opens it) so that a test needs no image library.
#pragma once
#include <fstream>
#include <string>

#include "pc/frame.h"

namespace testing_support {

inline bool writePicture(const pc::Frame& frame, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
  for (std::uint32_t p : frame.pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

}  // namespace testing_support
