// The AdLib FM back-end of the music player: the instrument bank, register
// writes with the chip's delays, melodic and rhythm mode, and the register
// pairs that notes and drums produce.
#pragma once
#include <array>
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

constexpr int kInstruments = 256;
constexpr int kInstrumentNameBytes = 20;
constexpr int kInstrumentDataBytes = 11;  // d0-d10

// Per instrument: 20 name bytes, a terminating zero, then d0-d10.
extern std::uint8_t instrumentBank[kInstruments][32];
// Per note 0-61: block x 1024 + F-number (key-on bit clear); 0 for note 0.
extern const std::array<std::uint16_t, 62> adlibNoteFrequency;
extern std::uint8_t rhythmShadow;  // the last value written to register BDh
void resetAdlib();

void adlibWrite(pc::Machine& pc, std::uint8_t reg, std::uint8_t value);
void setAdlibInstrument(pc::Machine& pc, int channel, const std::uint8_t d[kInstrumentDataBytes]);

// Reads "insts.dat" and resets the chip's test, timer and CSM registers;
// -1 (bank untouched) when the file cannot be opened or is incomplete.
std::int16_t readInstrumentBank(pc::Machine& pc);
// Melodic mode, or rhythm mode with its drum instruments, by trackChannels[11].
void setAdlibMode(pc::Machine& pc);
// Programs a melodic channel with its track's instrument and volume.
void instrumentAdlibChannel(pc::Machine& pc, int channel);

// Register and value pairs appended to outputQueue.
void queueAdlibNoteOff(int channel, int note);
void queueAdlibNoteOn(int channel, int note);
void queueAdlibDrum(int track, int note);
void sendAdlibQueue(pc::Machine& pc);
void silenceAdlib(pc::Machine& pc);

}  // namespace stackle
