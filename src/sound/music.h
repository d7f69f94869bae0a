// The music module player: loading, channel assignment, event
// interpretation and the PC speaker and MIDI output.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

constexpr int kTracks = 16;
constexpr int kMaxChannels = 9;
constexpr int kNotes = 62;  // notes 0-61 of the frequency tables

// The player's records: the device state and the loaded module.
struct MusicPlayer {
  std::int16_t midiProgram = 0;     // 0-29
  std::int16_t firstMusicLoad = 1;  // 1 until the device has been prepared
  std::uint8_t trackInstrument[kTracks] = {};
  std::uint8_t trackQuantize[kTracks] = {};
  std::uint8_t trackChannels[kTracks] = {};
  std::uint8_t trackVolume[kTracks] = {};
  std::uint16_t eventCount = 0;
  std::uint16_t channelCount = 0;
  std::uint8_t channelNote[kMaxChannels] = {};
  std::uint8_t channelTrack[kMaxChannels] = {};
  std::uint32_t channelStart[kMaxChannels] = {};
  // Set while sendMidiPrograms sends, so that the tick holds its own bytes
  // back until the next tick instead of splitting a program change.
  bool midiProgramsSending = false;
};
extern MusicPlayer musicPlayer;
void resetMusicPlayer();

// Music counts as on when a device is chosen and the event buffer exists.
bool musicOn();

std::int16_t loadMusic(pc::Machine& pc, const char* name);
void startMusic(pc::Machine& pc);
void stopMusic(pc::Machine& pc);
void sendMidiPrograms(pc::Machine& pc);
void resetMidiInterface(pc::Machine& pc);

// ---- the loaded module and the player state ---------------------------------

extern const std::uint16_t pcNoteFrequency[kNotes];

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
