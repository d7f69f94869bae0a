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

TEST(AudioRateControl, PlaysAnOffsetBackInPlaceWithinHalfAPercentWithoutGaps) {
  // The stream starts off where it should be by a little (inside the nudge's
  // reach) or by a jump (a stall); the device keeps time.
  for (double offset : {-1e6, -3000.0, 3000.0, 1e6}) {
    SCOPED_TRACE(offset);
    Stream s;
    double should = -offset;
    for (int b = 0; b < 2000; ++b) {
      double before = s.control.position();
      s.fill(512, before - should);
      should += 512;
      double step = (s.control.position() - before) / 512;
      EXPECT_LE(std::fabs(step - 1.0), AudioRateControl::kMaxNudge + 1e-9);
      // Ahead plays slower, behind faster.
      if (b >= 20 && b < 100) {
        EXPECT_EQ(step < 1.0, offset > 0);
      }
    }
    // The small offsets are played away.
    if (std::fabs(offset) < 1e5) {
      EXPECT_LT(std::fabs(s.control.position() - should), AudioRateControl::kDeadZone);
    }
    // A continuous signal: no frame of silence, no jump larger than the
    // tone's own steps.
    for (std::size_t n = 1; n < s.out.size() / 2; ++n) {
      ASSERT_NE(s.out[2 * n], 0);
      ASSERT_LE(std::abs(s.out[2 * n] - s.out[2 * n - 2]), 62) << n;
    }
  }
}

// A device whose clock runs `drift` fast or slow against the wall clock: the
// distance between where the stream is and where it should be stays within
// bounds, and settles.
double farthestWithDeviceOff(double drift, Stream& s, int buffers) {
  double worst = 0;
  for (int b = 0; b < buffers; ++b) {
    // Where the stream should be after b buffers of wall time.
    double should = b * 512.0 * (1.0 + drift);
    double ahead = s.control.position() - should;
    if (b > buffers / 2) worst = std::max(worst, std::fabs(ahead));
    s.fill(512, ahead);
  }
  return worst;
}

TEST(AudioRateControl, FollowsADeviceClockThatIsOff) {
  for (double drift : {-0.03, -0.001, 0.0002, 0.004, 0.03}) {
    SCOPED_TRACE(drift);
    Stream s;
    // Two minutes of 512-frame buffers; the second half within 50 ms.
    EXPECT_LT(farthestWithDeviceOff(drift, s, 11250), 2400);
    EXPECT_NEAR(s.control.drift(), drift, 0.0002);
  }
}

TEST(AudioRateControl, AHiccupOfTheDeviceDoesNotCountAsDrift) {
  // A device that keeps time, but every half minute asks for a buffer 40 to
  // 90 ms late (a sound server short of time): each time the stream is
  // played back into place, and the measured rate stays that of the clock.
  for (double late : {1920.0, 4320.0}) {
    SCOPED_TRACE(late);
    Stream s;
    double should = 0;
    for (int b = 0; b < 12000; ++b, should += 512) {
      if (b % 3000 == 700) should += late;
      s.fill(512, s.control.position() - should);
    }
    EXPECT_NEAR(s.control.drift(), 0.0, 0.0002);
    EXPECT_LT(std::fabs(s.control.position() - should), AudioRateControl::kDeadZone + 512);
  }
}

TEST(AudioRateControl, ReturnsToPassingFramesThroughOnceBackInPlace) {
  // 60 ms behind with a device that keeps time: played back into place,
  // then whole source frames again.
  Stream s;
  double should = 2880;
  for (int b = 0; b < 100; ++b, should += 512) s.fill(512, s.control.position() - should);
  EXPECT_GT(s.control.ratio(), 1.0);
  for (int b = 0; b < 3000; ++b, should += 512) s.fill(512, s.control.position() - should);
  EXPECT_EQ(s.control.ratio(), 1.0);
  double p = s.control.position();
  EXPECT_EQ(p, std::floor(p));
  std::size_t at = s.out.size() / 2;
  s.fill(512, p - should);
  for (std::size_t n = 0; n < 512; ++n) ASSERT_EQ(s.out[2 * (at + n)], tone(static_cast<std::uint64_t>(p) + n));
}

TEST(AudioRateControl, AStartFarBehindLeavesOutWhatIsAlreadyOver) {
  // The device asks for its first frames late: beyond a tenth of a second
  // the stream starts where it should be, with the frames before skipped
  // and from there on passed through unchanged; a smaller lag is played
  // back into place as any other.
  struct Case {
    double ahead;
    std::uint64_t skipped;
  };
  for (Case c : {Case{-56000.4, 56000}, Case{-4801, 4801}, Case{-3000, 0}, Case{2000, 0}}) {
    SCOPED_TRACE(c.ahead);
    Stream s;
    double should = -c.ahead;  // where the stream should be, from frame 0
    std::uint64_t skipped = 0;
    s.control.start(c.ahead, [&](std::size_t n) {
      skipped += n;
      s.rendered += n;
    });
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(s.control.position(), static_cast<double>(c.skipped));
    if (c.skipped == 0) continue;
    for (int b = 0; b < 100; ++b, should += 512) s.fill(512, s.control.position() - should);
    for (std::size_t n = 0; n < s.out.size() / 2; ++n) ASSERT_EQ(s.out[2 * n], tone(c.skipped + n)) << n;
  }
  // Only before the first frame.
  Stream s;
  s.fill(512, 0);
  s.control.start(-1e6, [](std::size_t) { FAIL(); });
  EXPECT_EQ(s.control.position(), 512.0);
}

}  // namespace
}  // namespace host
