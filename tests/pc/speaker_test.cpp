#include <gtest/gtest.h>

#include "pc/sound_sources.h"
#include "pc/timer.h"
#include "sound_test_support.h"

namespace {

using namespace sound_test;

// The music's note: channel 2 in square-wave mode with count 2712.
void playNote(pc::Machine& m, std::uint16_t count, std::uint8_t port61) {
  m.outPort(0x43, 0xB6);
  m.outPort(0x42, count & 0xFF);
  m.outPort(0x42, count >> 8);
  m.outPort(0x61, port61);
}

TEST(Speaker, SquareWaveCount2712SoundsA440) {
  pc::Machine m(quietConfig(), nullptr);
  playNote(m, 2712, 0x03);
  m.delay(pc::kTimerHz);  // one second
  m.outPort(0x61, 0x00);
  auto out = renderLeft(m.mixer(), frameAtMs(1200));
  EXPECT_NEAR(frequencyHz(out, frameAtMs(100), frameAtMs(900)), 1193182.0 / 2712, 0.2);
  EXPECT_GT(rms(out, frameAtMs(100), frameAtMs(900)), 3000);
  // Loud but never clipped.
  EXPECT_LT(peak(out, 0, out.size()), 32000);
  // Off at one second: after the cone's thump, silent.
  EXPECT_LT(peak(out, frameAtMs(1080), frameAtMs(1200)), 100);
}

TEST(Speaker, SilentUnlessBothGateAndDataEnableAreSet) {
  struct Case {
    std::uint8_t port61;
    bool sounds;
  };
  for (Case c : {Case{0x00, false}, Case{0x01, false}, Case{0x02, false}, Case{0x03, true}}) {
    SCOPED_TRACE(c.port61);
    pc::Machine m(quietConfig(), nullptr);
    playNote(m, 2712, c.port61);
    m.delay(pc::msToClocks(300));
    auto out = renderLeft(m.mixer(), frameAtMs(300));
    if (c.sounds)
      EXPECT_GT(rms(out, frameAtMs(100), frameAtMs(300)), 3000);
    else
      EXPECT_LT(peak(out, frameAtMs(100), frameAtMs(300)), 200);
  }
}

// The speech path: control word 90h (mode 0, low byte) and a count, two
// pulses per sample. Each load drives OUT2 low for `count` clocks.
TEST(Speaker, ModeZeroPulsesKeepTheConeInForTheirCount) {
  constexpr pc::Clocks kSpacing = 64;  // clocks between loads
  constexpr int kPulses = 200;
  struct Case {
    std::uint8_t count;
    double lowShare;
  };
  // A count of 0 is 65,536 on the chip: the cone stays in until the next load.
  for (Case c : {Case{1, 1.0 / 64}, Case{10, 10.0 / 64}, Case{32, 0.5}, Case{63, 63.0 / 64}, Case{0, 1.0}}) {
    SCOPED_TRACE(int(c.count));
    pc::Timer timer;
    pc::SpeakerSource cone;
    std::uint32_t loads = 0;
    timer.observeSpeaker([&](pc::Clocks t, const pc::Timer::SpeakerState& s) {
      cone.apply(pc::unitsOfClocks(t), {s, s.loads != loads});
      loads = s.loads;
    });
    timer.out(0x61, 0x03, 0);
    pc::Units high = 0;
    for (int k = 0; k < kPulses; ++k) {
      pc::Clocks t = 100 + k * kSpacing;
      timer.out(0x43, 0x90, t);
      timer.out(0x42, c.count, t);
      high += cone.highTime(pc::unitsOfClocks(t), pc::unitsOfClocks(t + kSpacing));
    }
    double share = 1.0 - double(high) / double(pc::unitsOfClocks(kPulses * kSpacing));
    EXPECT_DOUBLE_EQ(share, c.lowShare);
  }
}

TEST(Speaker, PulseWidthSpeechIsAudibleAndFollowsTheSamples) {
  // A 500 Hz "recording" played as the program plays speech: two pulses per
  // sample, 60 clocks apart, counts between 8 and 56.
  pc::Machine m(quietConfig(), nullptr);
  m.outPort(0x61, 0x03);
  for (int i = 0; i < 4000; ++i) {
    int count = (i / 10) % 2 ? 56 : 8;  // 20 samples per period at ~9.9 kHz
    for (int pulse = 0; pulse < 2; ++pulse) {
      m.outPort(0x43, 0x90);
      m.outPort(0x42, static_cast<std::uint8_t>(count));
      m.delay(60);
    }
  }
  m.outPort(0x61, 0x00);
  auto out = renderLeft(m.mixer(), frameAtMs(400));
  EXPECT_NEAR(frequencyHz(out, frameAtMs(50), frameAtMs(350)), 1193182.0 / (20 * 120), 2.0);
  EXPECT_GT(rms(out, frameAtMs(50), frameAtMs(350)), 2000);
}

}  // namespace
