// Keeps virtual time in step with the wall clock for any host that shows the
// program live (the window, a network peer, a web page). Virtual time V is
// due at wall time origin + V. The program may run a little ahead (short
// machine delays are then not each a sleep) and may fall a little behind
// (it catches up by running its events without sleeping); when it falls
// further behind than the bound (a stall, a suspended machine, a stopped
// process, a frame that took too long), the origin moves forward so that it
// is exactly the bound behind. The game then runs a little slower for that
// moment, as on a slow PC, and never plays the missed time off in a burst.
//
// The wall clock is passed in, so the rule can be tested with a fake one.
#pragma once
#include <atomic>
#include <chrono>

namespace host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  static constexpr Duration kDefaultLead = std::chrono::milliseconds(3);
  static constexpr Duration kDefaultBound = std::chrono::milliseconds(100);

  explicit Pacer(Clock::time_point origin, Duration lead = kDefaultLead, Duration bound = kDefaultBound)
      : origin_(origin.time_since_epoch().count()), lead_(lead), bound_(bound) {}

  // How long to wait, at wall time `now`, before virtual time `due` (since
  // start) may be passed: zero when it may be passed at once. Moves the
  // origin forward when the program is further behind than the bound.
  Duration waitBefore(Duration due, Clock::time_point now);

  // Wall time at which virtual time 0 is due. Safe to read from another
  // thread (the sound's), which follows the same origin.
  Clock::time_point origin() const { return Clock::time_point(Duration(origin_.load(std::memory_order_relaxed))); }
  // Virtual time due at wall time `now`.
  Duration virtualAt(Clock::time_point now) const { return now - origin(); }
  // How far the origin has moved in all, for reports.
  Duration moved() const { return moved_; }

 private:
  std::atomic<Duration::rep> origin_;
  Duration lead_, bound_;
  Duration moved_{0};
};

}  // namespace host
