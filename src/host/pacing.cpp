/*
 * Gives the sleep before work due `due` after a movable origin; lateness beyond bound_ moves the
 * origin, adding up in moved_.
 */
#include "host/pacing.h"

namespace host {

Pacer::Duration Pacer::waitBefore(Duration due, Clock::time_point now) {
  Duration late = now - (origin() + due);
  if (late > bound_) {
    Duration shift = late - bound_;
    origin_.store(origin_.load(std::memory_order_relaxed) + shift.count(), std::memory_order_relaxed);
    moved_ += shift;
    late = bound_;
  }
  Duration wait = -late - lead_;
  return wait > Duration::zero() ? wait : Duration::zero();
}

}  // namespace host
