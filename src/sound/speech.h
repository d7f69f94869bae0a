// Digitized speech: one recorded phrase through the chosen speech device.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// -1 when the file cannot be opened (nothing is played), else 0.
std::int16_t playSpeech(pc::Machine& pc, const char* name);

}  // namespace stackle
