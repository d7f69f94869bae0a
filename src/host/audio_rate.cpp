#include "host/audio_rate.h"

#include <algorithm>
#include <cmath>

#include "pc/round_to_int.h"

namespace host {

namespace {

// Per buffer: the measured distance jitters with the moment the callback
// runs, so it is smoothed before it steers.
constexpr double kSmoothing = 0.05;
// Further off than this (0.1 s) is a jump (the origin of virtual time moved
// after a stall, the device stopped for a while), not drift.
constexpr double kJump = 4800;
// A buffer asked for this much later or sooner than its own length (25 ms,
// or two buffers where they are longer) is a hiccup of the device or of the
// thread that fills it: it is played back into place like a jump and is
// kept out of the device's measured rate, which it would throw off by far
// more than any real device's clock is off.
constexpr double kHiccup = 1200;
// The device's rate is measured over windows of this many of its frames:
// a short first one, then longer ones that average out the jitter.
constexpr double kFirstWindow = 2 * 48000, kWindow = 10 * 48000;
// Drift this small is left to the nudge alone, inside the dead zone.
constexpr double kNegligibleDrift = 0.0005;
constexpr std::size_t kChunk = 256;  // source frames rendered at a time

}  // namespace

void AudioRateControl::need(const Source& source) {
  std::size_t frames = buffer_.size() / 2;
  if (used_ + 1 < frames) return;
  std::size_t drop = std::min(used_, frames);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
  frames -= drop;
  used_ -= drop;
  std::size_t add = std::max(kChunk, used_ + 2 - frames);
  buffer_.resize(2 * (frames + add));
  source(buffer_.data() + 2 * frames, add);
}

void AudioRateControl::start(double ahead, const Skip& skip) {
  if (played_ != 0 || !buffer_.empty() || !(ahead < -kLateStart)) return;
  auto late = static_cast<std::uint64_t>(std::min(-ahead, 1e12));
  skip(static_cast<std::size_t>(late));
  played_ = late;
}

void AudioRateControl::fill(std::int16_t* stereo, std::size_t frames, double ahead, const Source& source) {
  // The device's rate against the wall clock: how far where the stream
  // should be moved, per device frame played, over a window with no jump.
  double should = position() - ahead;
  double moved = should - lastShould_;
  lastShould_ = should;
  const double hiccup = std::max(kHiccup, 2.0 * static_cast<double>(frames));
  if (measuring_ && std::fabs(moved - static_cast<double>(frames)) < hiccup) {
    windowShould_ += moved;
    windowFrames_ += static_cast<double>(frames);
    if (windowFrames_ >= (measured_ ? kWindow : kFirstWindow)) {
      double drift = std::clamp(windowShould_ / windowFrames_ - 1.0, -kMaxDrift, kMaxDrift);
      drift_ = measured_ ? (drift_ + drift) / 2 : drift;
      measured_ = true;
      windowShould_ = windowFrames_ = 0;
    }
  } else {
    windowShould_ = windowFrames_ = 0;
  }
  measuring_ = true;
  // A jump is played back into place by the nudge alone, and a single late
  // callback must not swing the ratio.
  smoothed_ += kSmoothing * (std::clamp(ahead, -kJump, kJump) - smoothed_);
  double nudge = std::clamp(smoothed_ / kSpan, -1.0, 1.0);
  bool steer = std::fabs(smoothed_) > kDeadZone || std::fabs(drift_) > kNegligibleDrift;
  if (steer) ratio_ = 1.0 + drift_ - kMaxNudge * nudge;
  std::size_t i = 0;
  // On a whole frame at the ratio of one, the frames pass through as they
  // are: copied a buffer at a time.
  while (i < frames && ratio_ == 1.0 && phase_ == 0) {
    need(source);
    std::size_t n = std::min(frames - i, buffer_.size() / 2 - used_ - 1);
    std::copy_n(&buffer_[2 * used_], 2 * n, stereo + 2 * i);
    used_ += n;
    played_ += n;
    i += n;
  }
  for (; i < frames; ++i) {
    need(source);
    const std::int16_t* a = &buffer_[2 * used_];
    if (phase_ == 0) {
      stereo[2 * i] = a[0];
      stereo[2 * i + 1] = a[1];
    } else {
      // Between two equal frames (silence, a held level) the frame itself.
      for (int c = 0; c < 2; ++c)
        stereo[2 * i + c] =
            a[c] == a[c + 2] ? a[c] : static_cast<std::int16_t>(pc::roundToInt(a[c] + (a[c + 2] - a[c]) * phase_));
    }
    phase_ += ratio_;
    double whole = std::floor(phase_);
    phase_ -= whole;
    // Back inside the dead zone: the nudge ends where the position meets a
    // whole frame again (within one step of the nudge), so the frames pass
    // through unchanged from there on.
    if (!steer && ratio_ != 1.0) {
      double step = std::fabs(ratio_ - 1.0);
      if (phase_ < step) {
        phase_ = 0;
        ratio_ = 1.0;
      } else if (phase_ > 1.0 - step) {
        phase_ = 0;
        whole += 1;
        ratio_ = 1.0;
      }
    }
    auto advance = static_cast<std::size_t>(whole);
    used_ += advance;
    played_ += advance;
  }
}

}  // namespace host
