// The program-wide records every subsystem shares, and the one way out.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

extern char baseName[81];          // at most 8 characters after the cuts
extern std::uint16_t timerDivisor; // the count last written to timer channel 0
extern std::uint16_t memoryFeatures;
extern const char* currentScreen;  // for state reports: "title", "chart", ...

// The optional buffers, as linear addresses in conventional memory; 0 when
// the buffer could not be had.
constexpr std::uint16_t kBlockImageBufferBit = 1;
constexpr std::uint16_t kSpeechSampleBufferBit = 2;
constexpr std::uint16_t kMusicEventBufferBit = 4;
constexpr std::size_t kBlockImageBufferSize = 7168;
constexpr std::size_t kSpeechSampleBufferSize = 64000;
constexpr std::size_t kMusicEvents = 8192;
extern std::uint32_t blockImageBuffer;
extern std::uint32_t speechSampleBuffer;
extern std::uint32_t musicEventBuffer;

// The records above as the program starts.
void resetSharedRecords();

// Frees the buffers and ends the program. A run that ends because it could
// not load or save its files or set a graphics mode ends with status 1.
[[noreturn]] void shutdown(pc::Machine& pc, int status = 0);

}  // namespace stackle
