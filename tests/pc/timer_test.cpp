#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"

namespace {

pc::Machine::Config quietConfig() {
  pc::Machine::Config c;
  c.gameDir = "/nonexistent";
  return c;
}

std::vector<pc::Clocks>* tickTimes = nullptr;
void recordTick(pc::Machine& m) { tickTimes->push_back(m.now()); }

// Keeps the machine waiting (a delay) until `until`, recording every user
// tick.
std::vector<pc::Clocks> ticksUntil(pc::Machine& m, pc::Clocks until) {
  std::vector<pc::Clocks> times;
  tickTimes = &times;
  m.setVector(0x1C, recordTick);
  m.delay(until - m.now());
  m.setVector(0x1C, nullptr);
  tickTimes = nullptr;
  return times;
}

TEST(Timer, TickPeriodFollowsChannelZeroCountFromTheNextTickOn) {
  pc::Machine m(quietConfig(), nullptr);
  // Power-on rate: a tick every 65,536 clocks.
  auto first = ticksUntil(m, 3 * 65536 + 10);
  ASSERT_EQ(first, (std::vector<pc::Clocks>{65536, 2 * 65536, 3 * 65536}));
  // The program writes a count without a control word: low byte, high byte.
  m.outPort(0x40, 0x00);
  m.outPort(0x40, 0x10);  // 4096
  auto next = ticksUntil(m, 4 * 65536 + 2 * 4096 + 1);
  // The tick already scheduled keeps its time; the new period starts after it.
  EXPECT_EQ(next, (std::vector<pc::Clocks>{4 * 65536, 4 * 65536 + 4096, 4 * 65536 + 2 * 4096}));
}

TEST(Timer, ControlWordSelectsLowByteOnlyAndZeroMeans65536) {
  pc::Machine m(quietConfig(), nullptr);
  m.outPort(0x43, 0x16);  // channel 0, low byte only, mode 3
  m.outPort(0x40, 0x80);
  ticksUntil(m, 65536 + 1);
  EXPECT_EQ(m.timer().channel0Period(), 0x80u);
  m.outPort(0x43, 0x36);
  m.outPort(0x40, 0);
  m.outPort(0x40, 0);
  EXPECT_EQ(m.timer().channel0Period(), 65536u);
}

TEST(Timer, ClockMsStepsBy50Or60MillisecondsPerTickWhateverTheRate) {
  pc::Machine m(quietConfig(), nullptr);
  m.outPort(0x40, 0x00);
  m.outPort(0x40, 0x08);  // a fast timer: 2048 clocks per tick
  std::uint32_t last = m.clockMs();
  std::uint64_t lastTicks = m.ticksSinceStart();
  int fifty = 0, sixty = 0;
  for (int i = 0; i < 400; ++i) {
    m.delay(2048);
    if (m.ticksSinceStart() == lastTicks) continue;
    ASSERT_EQ(m.ticksSinceStart(), lastTicks + 1);
    std::uint32_t step = m.clockMs() - last;
    ASSERT_TRUE(step == 50 || step == 60) << step;
    (step == 50 ? fifty : sixty)++;
    last = m.clockMs();
    lastTicks = m.ticksSinceStart();
  }
  // 54.9 ms a tick on average: about half of each.
  EXPECT_GT(fifty, 100);
  EXPECT_GT(sixty, 100);
  // Reading the time never moves it.
  pc::Clocks before = m.now();
  (void)m.clockMs();
  EXPECT_EQ(m.now(), before);
}

TEST(Timer, MaskedTimerKeepsOneRequestAndLosesTheRest) {
  pc::Machine m(quietConfig(), nullptr);
  std::vector<pc::Clocks> times;
  tickTimes = &times;
  m.setVector(0x1C, recordTick);
  m.outPort(0x21, 0x01);  // timer line masked
  m.delay(5 * 65536 + 100);
  EXPECT_TRUE(times.empty());
  EXPECT_EQ(m.ticksSinceStart(), 0u);  // the BIOS tick count stands still too
  m.outPort(0x21, 0x00);  // the one kept request arrives at once
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0], 5 * 65536 + 100);
  EXPECT_EQ(m.ticksSinceStart(), 1u);
  m.delay(65536);
  EXPECT_EQ(times.size(), 2u);
  m.setVector(0x1C, nullptr);
  tickTimes = nullptr;
}

TEST(Timer, SpeakerSeesChannelTwoAndThePort61Gate) {
  pc::Machine m(quietConfig(), nullptr);
  m.outPort(0x43, 0xB6);
  m.outPort(0x42, 2712 & 0xFF);
  m.outPort(0x42, 2712 >> 8);
  m.outPort(0x61, static_cast<std::uint8_t>(m.inPort(0x61) | 3));
  EXPECT_EQ(m.timer().speaker().count, 2712u);
  EXPECT_EQ(m.timer().speaker().mode, 3);
  EXPECT_TRUE(m.timer().speaker().gate && m.timer().speaker().enabled);
  m.outPort(0x43, 0x90);  // channel 2, low byte only, mode 0
  m.outPort(0x42, 40);
  EXPECT_EQ(m.timer().speaker().count, 40u);
  EXPECT_EQ(m.timer().speaker().mode, 0);
}

}  // namespace
