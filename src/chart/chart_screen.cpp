#include "chart/chart_screen.h"

#include "pc/machine.h"
#include "shell/entry.h"

namespace stackle {

std::int16_t chartScreen(pc::Machine& pc) {
  currentScreen = "chart";
  for (;;) {
    std::uint8_t key = pc.readKey();
    if (key == 27) return 0;
  }
}

}  // namespace stackle
