// Helpers for the sound tests: rendering a machine's mixer and measuring the
// result.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/sound_sources.h"

namespace sound_test {

inline pc::Machine::Config quietConfig() {
  pc::Machine::Config c;
  c.gameDir = "/nonexistent";
  return c;
}

// The next `frames` frames of the mix, left channel (every source is
// centred, so right is the same).
inline std::vector<int> renderLeft(pc::Mixer& mixer, std::size_t frames) {
  std::vector<std::int16_t> stereo(2 * frames);
  mixer.render(stereo.data(), frames);
  std::vector<int> left(frames);
  for (std::size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i];
  return left;
}

inline std::size_t frameAtMs(double ms) { return static_cast<std::size_t>(ms * pc::kMixerRate / 1000); }

inline double rms(const std::vector<int>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(to - from));
}

inline int peak(const std::vector<int>& x, std::size_t from, std::size_t to) {
  int p = 0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(x[i]));
  return p;
}

// Frequency from the rising zero crossings in [from, to), interpolated
// between samples.
inline double frequencyHz(const std::vector<int>& x, std::size_t from, std::size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * double(pc::kMixerRate) / (last - first);
}

}  // namespace sound_test
