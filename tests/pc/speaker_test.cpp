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
  EXPECT_GT(rms(out, frameAtMs(100), frameAtMs(900)), 500);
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
      EXPECT_GT(rms(out, frameAtMs(100), frameAtMs(300)), 500);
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

// The level of the component at `hz` in [from, to): a Hann-windowed single
// frequency transform, as a sine's peak.
double toneLevel(const std::vector<int>& x, std::size_t from, std::size_t to, double hz) {
  double re = 0, im = 0, n = double(to - from);
  for (std::size_t i = from; i < to; ++i) {
    double k = double(i - from), w = 0.5 - 0.5 * std::cos(2 * M_PI * k / (n - 1));
    re += w * x[i] * std::cos(2 * M_PI * hz * k / pc::kMixerRate);
    im += w * x[i] * std::sin(2 * M_PI * hz * k / pc::kMixerRate);
  }
  return 2 * std::hypot(re, im) / (0.5 * n);
}

double db(double ratio) { return 20 * std::log10(ratio); }

// Speech as the program plays it on the speaker: the gate on, two pulses a
// sample of its top six bits' length, 66 clocks apart (about 9,040 samples a
// second), the gate off.
pc::Clocks speakPhrase(pc::Machine& m, const std::vector<std::uint8_t>& samples) {
  m.outPort(0x61, 0x03);
  for (std::uint8_t s : samples)
    for (int pulse = 0; pulse < 2; ++pulse) {
      m.outPort(0x43, 0x90);
      m.outPort(0x42, static_cast<std::uint8_t>(s >> 2));
      m.delay(66);
    }
  m.outPort(0x61, 0x00);
  return m.now();
}

std::vector<std::uint8_t> sineSamples(double hz, double amplitude, double seconds) {
  const double rate = 1193182.0 / 132;
  std::vector<std::uint8_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(std::lrint(128 + amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
  return s;
}

TEST(Speaker, TheConeDoesNotReproduceThePulseCarrier) {
  // The carrier of a steady mid-level recording, against the loudest tone
  // the speaker's speech can make; and no carrier harmonics folded back
  // into the band (36 and 54 kHz would land near 11.8 and 6.2 kHz).
  const double carrierHz = 1193182.0 / 66;
  pc::Machine quiet(quietConfig(), nullptr);
  speakPhrase(quiet, std::vector<std::uint8_t>(9040, 0x80));
  auto steady = renderLeft(quiet.mixer(), frameAtMs(1000));
  pc::Machine loud(quietConfig(), nullptr);
  speakPhrase(loud, sineSamples(400, 127, 1.0));
  auto tone = renderLeft(loud.mixer(), frameAtMs(1000));
  const std::size_t a = frameAtMs(100), b = frameAtMs(900);
  double speech = toneLevel(tone, a, b, 400);
  EXPECT_GT(speech, 3000);
  EXPECT_LT(db(toneLevel(steady, a, b, carrierHz) / speech), -40);
  for (double folded : {48000.0 - 2 * carrierHz, 3 * carrierHz - 48000.0})
    EXPECT_LT(db(toneLevel(steady, a, b, folded) / speech), -40) << folded << " Hz";
}

TEST(Speaker, SpeechStartsAndEndsWithoutAThump) {
  // Speech of a quiet recording, and of a steady one (nothing but the step
  // of the cone's mean position): neither edge is louder than the speech.
  for (double amplitude : {24.0, 0.0}) {
    SCOPED_TRACE(amplitude);
    pc::Machine m(quietConfig(), nullptr);
    m.delay(pc::msToClocks(100));
    pc::Clocks start = m.now();
    pc::Clocks end = speakPhrase(m, sineSamples(400, amplitude, 0.5));
    m.delay(pc::msToClocks(300));
    auto out = renderLeft(m.mixer(), frameAtMs(900));
    std::size_t on = pc::frameOfClocks(start), off = pc::frameOfClocks(end);
    int speech = peak(out, on + frameAtMs(100), off - frameAtMs(50));
    int edges = std::max(peak(out, on, on + frameAtMs(50)), peak(out, off, off + frameAtMs(200)));
    EXPECT_LE(edges, std::max(speech, 200)) << "speech peak " << speech;
    EXPECT_LT(peak(out, off + frameAtMs(200), out.size()), 20);
  }
}

}  // namespace
