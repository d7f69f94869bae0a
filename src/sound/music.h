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

// Music counts as on when a device is chosen and the event buffer exists.
bool musicOn();

std::int16_t loadMusic(pc::Machine& pc, const char* name);
void startMusic(pc::Machine& pc);
void stopMusic(pc::Machine& pc);
void sendMidiPrograms(pc::Machine& pc);
void resetMidiInterface(pc::Machine& pc);

// ---- the loaded module and the player state ---------------------------------

constexpr int kTracks = 16;
constexpr int kMaxChannels = 9;
constexpr int kNotes = 62;  // notes 0-61 of the frequency tables

extern std::uint8_t trackInstrument[kTracks];
extern std::uint8_t trackQuantize[kTracks];
extern std::uint8_t trackChannels[kTracks];
extern std::uint8_t trackVolume[kTracks];
extern std::uint16_t eventCount;
extern std::uint16_t channelCount;
extern std::uint8_t channelNote[kMaxChannels];
extern std::uint8_t channelTrack[kMaxChannels];
extern std::uint32_t channelStart[kMaxChannels];
extern const std::uint16_t pcNoteFrequency[kNotes];
// Set while sendMidiPrograms sends, so that the tick holds its own bytes
// back until the next tick instead of splitting a program change.
extern bool midiProgramsSending;

// Event i of musicEventBuffer (0 when there is no buffer).
std::uint32_t musicEvent(pc::Machine& pc, std::uint32_t index);

// For the tick: turn the event at eventIndex into device bytes in
// outputQueue, and send the queue to the music device.
void interpretEvent(pc::Machine& pc);
void sendOutputQueue(pc::Machine& pc);

// One byte to the MPU-401 data port, dropped when the interface is not
// ready within 256 status reads.
void sendMidiByte(pc::Machine& pc, std::uint8_t value);

}  // namespace stackle
