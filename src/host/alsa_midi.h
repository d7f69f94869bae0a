// A real MIDI port through the ALSA sequencer, for the MPU-401's output.
#pragma once
#include <memory>
#include <string>

#include "pc/midi_synth.h"

namespace host {

// Connects to the sequencer port `name` ("client:port", or a client's name).
// Returns nullptr, with the reason in `error`, when that cannot be done.
std::unique_ptr<pc::MidiPort> openAlsaMidiPort(const std::string& name, std::string& error);

}  // namespace host
