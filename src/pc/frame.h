// One picture as a monitor shows it: the adapter's scan-out.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
  double displayAspect = 4.0 / 3.0;   // shape of the picture on the tube
};

}  // namespace pc
