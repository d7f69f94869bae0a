// Digitized speech: one recorded phrase through the chosen speech device.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// -1 when the file cannot be opened (nothing is played), else 0.
std::int16_t playSpeech(pc::Machine& pc, const char* name);

// Sound Blaster settings, from the BLASTER variable (read once per run).
extern std::uint16_t blasterPort;
extern std::uint16_t blasterDma;  // 8-bit DMA channel 0-3
extern std::int16_t blasterParsed;
void resetSpeech();
extern const std::uint16_t dmaPageRegister[8];

// 0 when the card answers AAh after its reset, else -1.
std::int16_t resetBlasterDsp(pc::Machine& pc);
// Reads BLASTER into blasterPort and blasterDma the first time it is called.
void readBlasterEnvironment(pc::Machine& pc);

// The linear address of the half of the speech buffer (at `buffer`) that a
// DMA transfer of one phrase can use without crossing a 64 KB page.
std::uint32_t speechHalf(std::uint32_t buffer);

// Machine clocks one sample takes on the PC speaker and the Covox at the
// given speechSpeed.
std::uint32_t speechSampleClocks(std::int16_t speechSpeed);

}  // namespace stackle
