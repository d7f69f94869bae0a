// The realtime pacing rule, run against a fake wall clock: a program whose
// events are 1 ms of virtual time apart, each costing some work.
#include "host/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace host {
namespace {

using namespace std::chrono_literals;
using Duration = Pacer::Duration;

struct PacedRun {
  Pacer::Clock::time_point start{};  // the fake wall clock starts here
  Pacer::Clock::time_point now = start;
  Pacer pacer{start};
  Duration virtualTime{0};
  // The most the game gained on the wall clock over any stretch of the run:
  // virtual time passed less wall time passed.
  Duration largestGain{0};
  Duration lowest{Duration::max()};  // lowest (virtual - wall) so far

  // Runs events 1 ms apart until virtual time `until`; `work(v)` is the
  // wall time the program spends before the event at v.
  void play(Duration until, const std::function<Duration(Duration)>& work) {
    while (virtualTime < until) {
      now += work(virtualTime);
      Duration next = virtualTime + 1ms;
      now += pacer.waitBefore(next, now);
      virtualTime = next;
      // Never further behind than the bound once the event is passed.
      EXPECT_LE(now - pacer.origin() - virtualTime, Pacer::kDefaultBound);
      Duration ahead = virtualTime - (now - start);
      lowest = std::min(lowest, ahead);
      largestGain = std::max(largestGain, ahead - lowest);
    }
  }
};

Duration light(Duration) { return 100us; }

// From the bound behind to the lead ahead, plus one event.
constexpr Duration kMostGain = Pacer::kDefaultBound + Pacer::kDefaultLead + 1ms;

TEST(Pacer, KeepsVirtualTimeWithTheWallClockWithinTheLead) {
  PacedRun run;
  run.play(10s, light);
  Duration ahead = run.virtualTime - (run.now - run.start);
  EXPECT_GE(ahead, 0ms);
  EXPECT_LE(ahead, Pacer::kDefaultLead);
  EXPECT_EQ(run.pacer.moved(), 0ms);
}

TEST(Pacer, StallCostsThePlayersAtMostTheBound) {
  // A 20 s stop in mid-game (the process stopped, the laptop asleep).
  PacedRun run;
  run.play(30s, [](Duration v) { return v == 10s ? Duration(20s) : Duration(100us); });
  // The game did not play the 20 s off: over the whole run it gained at
  // most the bound (and the lead, and one event) on the wall clock.
  EXPECT_LE(run.largestGain, kMostGain);
  EXPECT_GE(run.pacer.moved(), 20s - kMostGain);
  // Wall time: 30 s of play plus the stall, less the bound (and the lead
  // it ran ahead by before the stop) at most.
  EXPECT_GE(run.now - run.start, 50s - kMostGain - Pacer::kDefaultLead);
}

TEST(Pacer, LoadedMachineNeverMakesTheGameGainMoreThanTheBound) {
  // Five seconds in which each millisecond of play costs 1.5 ms of work
  // (the title runs at two thirds of real time), then light work again,
  // then a load that comes and goes every few hundred milliseconds.
  PacedRun run;
  run.play(30s, [](Duration v) {
    if (v >= 5s && v < 10s) return Duration(1500us);
    if (v >= 20s && (v / 300ms) % 2 == 0) return Duration(1200us);
    return Duration(100us);
  });
  EXPECT_LE(run.largestGain, kMostGain);
  EXPECT_GT(run.pacer.moved(), 0ms);
}

TEST(Pacer, ShortLagIsCaughtUpWithoutMovingTheOrigin) {
  // A frame that took 60 ms: within the bound, so the game catches up and
  // stays in step with the wall clock.
  PacedRun run;
  run.play(2s, [](Duration v) { return v == 1s ? Duration(60ms) : Duration(100us); });
  EXPECT_EQ(run.pacer.moved(), 0ms);
  Duration ahead = run.virtualTime - (run.now - run.start);
  EXPECT_GE(ahead, 0ms);
  EXPECT_LE(ahead, Pacer::kDefaultLead);
}

}  // namespace
}  // namespace host
