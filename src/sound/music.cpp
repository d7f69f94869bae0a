#include "sound/music.h"

#include "pc/machine.h"

namespace stackle {

std::int16_t midiProgram = 0;
std::int16_t firstMusicLoad = 1;

std::int16_t loadMusic(pc::Machine&, const char*) { return -1; }
void startMusic(pc::Machine&) {}
void stopMusic(pc::Machine&) {}
void sendMidiPrograms(pc::Machine&) {}
void resetMidiInterface(pc::Machine&) {}

}  // namespace stackle
