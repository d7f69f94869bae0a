#include "shell/state_report.h"
#include "sound/music.h"
#include "sound/sound_clock.h"

namespace stackle {

void reportSoundState(JsonWriter& j) {
  j.value("musicPlaying", musicPlaying);
  j.value("midiProgram", midiProgram);
}

}  // namespace stackle
