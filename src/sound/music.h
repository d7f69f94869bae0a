// The music module player: loading, channel assignment, event
// interpretation and the PC speaker and MIDI output.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

extern std::int16_t midiProgram;     // 0-29
extern std::int16_t firstMusicLoad;  // 1 until the device has been prepared

std::int16_t loadMusic(pc::Machine& pc, const char* name);
void startMusic(pc::Machine& pc);
void stopMusic(pc::Machine& pc);
void sendMidiPrograms(pc::Machine& pc);
void resetMidiInterface(pc::Machine& pc);

}  // namespace stackle
