#include "pc/output_stage.h"

#include <algorithm>
#include <cmath>

#include "pc/round_to_int.h"

namespace pc {

namespace {

// Above the knee the mix bends smoothly towards full scale.
constexpr float kKnee = 0.8f;
float limit(float x) {
  float a = std::fabs(x);
  if (a <= kKnee) return x;
  float bent = kKnee + (1.0f - kKnee) * std::tanh((a - kKnee) / (1.0f - kKnee));
  return std::copysign(bent, x);
}

}  // namespace

void OutputStage::write(const float* mono, std::int16_t* stereo, std::size_t frames) {
  // Silence into a settled stage is silence out, and leaves it settled.
  if (coupling_.x1 == 0 && coupling_.y1 == 0 && std::all_of(mono, mono + frames, [](float v) { return v == 0; })) {
    std::fill(stereo, stereo + 2 * frames, std::int16_t{0});
    coupling_.x1 = coupling_.y1 = 0;
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    auto sample = static_cast<std::int16_t>(roundToInt(limit(coupling_(mono[i])) * 32767.0f));
    *stereo++ = sample;
    *stereo++ = sample;
  }
}

void OutputStage::pass(const float* mono, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) coupling_(mono[i]);
}

}  // namespace pc
