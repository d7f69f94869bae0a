// The realtime sound stream's rate control: frames pass through unchanged
// while the stream is where it should be; otherwise the ratio moves by at
// most half a percent, and nothing is ever skipped or filled with silence.
#include "host/audio_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace host {
namespace {

// A slow sine that is never zero twice in a row, frame n at source frame n.
std::int16_t tone(std::uint64_t n) { return static_cast<std::int16_t>(8000 + 6000 * std::sin(n * 0.01)); }

struct Stream {
  AudioRateControl control;
  std::uint64_t rendered = 0;
  AudioRateControl::Source source = [this](std::int16_t* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = tone(rendered++);
  };
  std::vector<std::int16_t> out;

  void fill(std::size_t frames, double ahead) {
    std::size_t at = out.size();
    out.resize(at + 2 * frames);
    control.fill(out.data() + at, frames, ahead, source);
  }
};

TEST(AudioRateControl, PassesFramesThroughUnchangedWhenInPlace) {
  Stream s;
  for (int b = 0; b < 100; ++b) s.fill(512, (b % 3 - 1) * 400.0);  // jitter inside the dead zone
  for (std::size_t n = 0; n < s.out.size() / 2; ++n) {
    ASSERT_EQ(s.out[2 * n], tone(n)) << n;
    ASSERT_EQ(s.out[2 * n + 1], tone(n)) << n;
  }
  EXPECT_DOUBLE_EQ(s.control.position(), 100 * 512.0);
}

TEST(AudioRateControl, NudgesTheRatioWithinHalfAPercentWithoutGaps) {
  for (double ahead : {-1e6, -6000.0, 6000.0, 1e6}) {
    SCOPED_TRACE(ahead);
    Stream s;
    for (int b = 0; b < 200; ++b) {
      double before = s.control.position();
      s.fill(512, ahead);
      double step = (s.control.position() - before) / 512;
      EXPECT_LE(std::fabs(step - 1.0), AudioRateControl::kMaxNudge + 1e-9);
      // Ahead plays slower, behind faster.
      if (b > 100) {
        EXPECT_EQ(step < 1.0, ahead > 0);
      }
    }
    // A continuous signal: no frame of silence, no jump larger than the
    // tone's own steps.
    for (std::size_t n = 1; n < s.out.size() / 2; ++n) {
      ASSERT_NE(s.out[2 * n], 0);
      ASSERT_LE(std::abs(s.out[2 * n] - s.out[2 * n - 2]), 62) << n;
    }
  }
}

TEST(AudioRateControl, ReturnsToPassingFramesThroughOnceBackInPlace) {
  Stream s;
  for (int b = 0; b < 50; ++b) s.fill(512, -3000);
  EXPECT_GT(s.control.ratio(), 1.0);
  for (int b = 0; b < 200; ++b) s.fill(512, 0);
  EXPECT_EQ(s.control.ratio(), 1.0);
  // From here on, whole source frames again.
  double p = s.control.position();
  EXPECT_EQ(p, std::floor(p));
  std::size_t at = s.out.size() / 2;
  s.fill(512, 0);
  for (std::size_t n = 0; n < 512; ++n) ASSERT_EQ(s.out[2 * (at + n)], tone(static_cast<std::uint64_t>(p) + n));
}

}  // namespace
}  // namespace host
