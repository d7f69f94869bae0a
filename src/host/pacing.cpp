#include "host/pacing.h"

#include <algorithm>

namespace host {

Pacer::Duration Pacer::waitBefore(Duration due, Clock::time_point now, Duration lead) {
  Duration late = now - (origin() + due);
  if (late > bound_) {
    Duration shift = late - bound_;
    origin_.store(origin_.load(std::memory_order_relaxed) + shift.count(), std::memory_order_relaxed);
    moved_ += shift;
    late = bound_;
  }
  if (-late <= lead) return Duration::zero();
  return std::max(-late - lead_, Duration::zero());
}

}  // namespace host
