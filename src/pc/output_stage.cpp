#include "pc/output_stage.h"

#include <cmath>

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
  for (std::size_t i = 0; i < frames; ++i) {
    auto sample = static_cast<std::int16_t>(std::lrint(limit(coupling_(mono[i])) * 32767.0f));
    *stereo++ = sample;
    *stereo++ = sample;
  }
}

void OutputStage::pass(const float* mono, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) coupling_(mono[i]);
}

}  // namespace pc
