/*
 * Holds the program-wide records with their start values, which resetSharedRecords puts back, and
 * the single way out, which frees the optional buffers first.
 */
#include "base/records.h"

#include "pc/machine.h"

namespace stackle {

char baseName[81] = "";
std::uint16_t timerDivisor = 65535;
std::uint16_t memoryFeatures = 0;
const char* currentScreen = "start";
std::uint32_t blockImageBuffer = 0;
std::uint32_t speechSampleBuffer = 0;
std::uint32_t musicEventBuffer = 0;

void resetSharedRecords() {
  baseName[0] = '\0';
  timerDivisor = 65535;
  memoryFeatures = 0;
  currentScreen = "start";
  blockImageBuffer = speechSampleBuffer = musicEventBuffer = 0;
}

void shutdown(pc::Machine& pc, int status) {
  // A buffer address of 0 means it was never obtained, so only obtained buffers are freed.
  if (blockImageBuffer) pc.freeMemory(blockImageBuffer);
  if (musicEventBuffer) pc.freeMemory(musicEventBuffer);
  if (speechSampleBuffer) pc.freeMemory(speechSampleBuffer);
  blockImageBuffer = musicEventBuffer = speechSampleBuffer = 0;
  pc.exit(status);
}

}  // namespace stackle
