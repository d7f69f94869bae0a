// The end of a side (topOut) and of a game (endOfGame).
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

// Marks the side as lost, covers its well and, in head-to-head play,
// announces the winner.
void topOut(pc::Machine& pc, std::int16_t side);
// After the game loop, with the last key the loop read.
void endOfGame(pc::Machine& pc, std::uint8_t key);

// The recording that greets a winner: the chart name cut to 8 characters,
// followed by ".wav", written into `file` (at least 13 bytes). False when
// the cut name would be unsafe as a file name: empty, a path separator or
// ':', a control character or a byte above 127, a leading dot, or two dots
// together (also with the one of ".wav"). So a name never becomes a path.
bool winnerRecording(const char* name, char* file);

}  // namespace stackle
