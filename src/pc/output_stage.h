// The mix's way out of the machine, as on the PC's output jack: a coupling
// capacitor (a first-order high-pass at 5 Hz) takes out any steady offset
// the sources leave, then the mix bends smoothly towards full scale instead
// of clipping, for the rare moment when every source peaks together, and
// becomes 16-bit stereo.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/sound_sources.h"

namespace pc {

class OutputStage {
 public:
  static constexpr double kCouplingHz = 5;

  // Passes `frames` mono values to the output (left, right interleaved).
  void write(const float* mono, std::int16_t* stereo, std::size_t frames);
  // Passes them through and throws them away, keeping the stage's state.
  void pass(const float* mono, std::size_t frames);

 private:
  DcBlocker coupling_{kCouplingHz};
};

}  // namespace pc
