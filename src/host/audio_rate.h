// The realtime sound stream: the mixer's frames, played by a device whose
// clock never quite agrees with the wall clock that virtual time follows.
// Rather than re-synchronising (silence inserted, frames skipped), the
// stream is resampled at a ratio that follows the device's clock: its rate
// is measured against the wall clock over windows of some seconds (a
// fraction of a percent off for real devices, more for SDL's disk driver on
// a loaded machine), and a nudge of at most half a percent around it keeps
// the distance between where the stream is and where it should be within
// bounds, without an audible seam. While the device keeps time well enough and the stream is
// within a dead zone, the ratio is exactly one and the frames pass through
// unchanged, as the headless capture has them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace host {

class AudioRateControl {
 public:
  // Renders the next `frames` source frames (stereo, interleaved).
  using Source = std::function<void(std::int16_t* stereo, std::size_t frames)>;

  static constexpr double kMaxNudge = 0.005;  // the most the nudge moves the ratio
  static constexpr double kMaxDrift = 0.1;    // the most the measured rate may be off
  static constexpr double kSpan = 2400;       // frames off that give the full nudge
  static constexpr double kDeadZone = 960;    // frames off that need no nudge

  // Passes over `frames` source frames that are not played.
  using Skip = std::function<void(std::size_t frames)>;

  static constexpr double kLateStart = 4800;  // frames behind (0.1 s) that a start leaves out

  // Before the first fill: a stream that would start more than kLateStart
  // frames behind where it should be (a device, or a sound server setting
  // up its stream, that took long to ask for its first frames) starts where
  // it should be instead, and `skip` passes over the frames left out.
  // Played back into place by the nudge, such a lag would keep the sound
  // behind the game for minutes.
  void start(double ahead, const Skip& skip);

  // Fills `frames` device frames. `ahead`: how many source frames the
  // stream (position()) is ahead of where it should be now; negative when
  // behind.
  void fill(std::int16_t* stereo, std::size_t frames, double ahead, const Source& source);

  // Source frames played so far, with the fraction between two of them.
  double position() const { return static_cast<double>(played_) + phase_; }
  double ratio() const { return ratio_; }
  double drift() const { return drift_; }

 private:
  // Makes sure source frames used_ and used_ + 1 are buffered.
  void need(const Source& source);

  std::vector<std::int16_t> buffer_;  // source frames from used_ on
  std::size_t used_ = 0;
  std::uint64_t played_ = 0;  // source frame at used_
  double phase_ = 0;          // position between frame used_ and the next
  double ratio_ = 1;
  double smoothed_ = 0;  // `ahead`, smoothed over some tenths of a second
  // The device's measured rate: source frames due per device frame, less one.
  double drift_ = 0;
  bool measured_ = false, measuring_ = false;
  double lastShould_ = 0, windowShould_ = 0, windowFrames_ = 0;
};

}  // namespace host
