// Locking a piece that can fall no further: rows completed and removed, the
// score, the spoken cue, garbage rows for the opponent, and the pan target.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

void lockPiece(pc::Machine& pc, std::int16_t side);

// Pan targets stay between these bounds around the resting value.
constexpr std::uint16_t kPanRest = 640, kPanLow = 544, kPanHigh = 737;
constexpr std::uint16_t kPanRestSvga = 1024, kPanLowSvga = 868, kPanHighSvga = 1181;

}  // namespace stackle
