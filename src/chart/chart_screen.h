#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// The chart screen: 1 when the chosen pair is to play, 0 on Esc.
std::int16_t chartScreen(pc::Machine& pc);

}  // namespace stackle
