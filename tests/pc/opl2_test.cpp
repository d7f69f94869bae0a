#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <tuple>
#include <vector>

#include "pc/bus.h"
#include "pc/fm_chip.h"
#include "pc/opl2.h"
#include "support/case_name.h"

namespace pc {
namespace {

using Writer = std::function<void(std::uint8_t, std::uint8_t)>;

// Operator register offset of each channel's modulator; its carrier is +3.
constexpr std::uint8_t kModSlot[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

struct Envelope {
  std::uint8_t ar = 15, dr = 0, sl = 0, rr = 15;
  bool sustained = true, ksr = false;
  std::uint8_t level = 0;  // register 40h: key scale level and total level
  bool tremolo = false, vibrato = false;
};

// A bare sine on the carrier: the modulator never attacks, so it stays silent
// and leaves the carrier's phase alone.
void programSine(const Writer& w, int ch, std::uint8_t mult, const Envelope& e = {}) {
  std::uint8_t m = kModSlot[ch], c = static_cast<std::uint8_t>(m + 3);
  w(0x20 + m, 0x00);
  w(0x40 + m, 0x3F);
  w(0x60 + m, 0x00);
  w(0x80 + m, 0xFF);
  w(0x20 + c, static_cast<std::uint8_t>((e.tremolo ? 0x80 : 0) | (e.vibrato ? 0x40 : 0) | (e.sustained ? 0x20 : 0) |
                                         (e.ksr ? 0x10 : 0) | mult));
  w(0x40 + c, e.level);
  w(0x60 + c, static_cast<std::uint8_t>(e.ar << 4 | e.dr));
  w(0x80 + c, static_cast<std::uint8_t>(e.sl << 4 | e.rr));
  w(0xC0 + ch, 0x00);
}

void keyOn(const Writer& w, int ch, int fnum, int block, bool on = true) {
  w(0xA0 + ch, static_cast<std::uint8_t>(fnum & 0xFF));
  w(0xB0 + ch, static_cast<std::uint8_t>((on ? 0x20 : 0) | block << 2 | fnum >> 8));
}

Writer to(Opl2& chip) {
  return [&chip](std::uint8_t r, std::uint8_t v) { chip.write(r, v); };
}
Writer at(FmRenderer& r, Clocks time) {
  return [&r, time](std::uint8_t reg, std::uint8_t v) { r.queue(time, reg, v); };
}

std::vector<std::int16_t> run(Opl2& chip, std::size_t n) {
  std::vector<std::int16_t> out(n);
  chip.generate(out.data(), n);
  return out;
}
std::vector<float> run(FmRenderer& r, std::size_t n) {
  std::vector<float> out(n);
  r.render(out.data(), n);
  return out;
}

// Frequency from rising zero crossings, interpolated between frames.
double measureHz(const std::vector<float>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// --- Pitch -----------------------------------------------------------------

struct PitchCase {
  int fnum, block;
  std::uint8_t mult;
  double hz;  // fnum * 49716 / 2^(20 - block) * multiple
};

std::ostream& operator<<(std::ostream& os, const PitchCase& c) {
  return os << "fnum " << c.fnum << " block " << c.block << " mult " << int(c.mult);
}

class Pitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Pitch, RenderedSineHasTheChipsFrequency) {
  const PitchCase& p = GetParam();
  FmRenderer r;
  programSine(at(r, 0), 0, p.mult);
  keyOn(at(r, 0), 0, p.fnum, p.block);
  std::vector<float> out = run(r, kMixerRate);
  out.erase(out.begin(), out.begin() + 1000);
  EXPECT_NEAR(measureHz(out, kMixerRate), p.hz, 0.1);
  EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 0.25, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, Pitch,
    ::testing::Values(PitchCase{577, 4, 1, 437.71},   // note word 1241h, the usual table's A
                      PitchCase{580, 4, 1, 439.99},   // A4 at the chip's rate
                      PitchCase{580, 5, 1, 879.98},   // a block up doubles
                      PitchCase{580, 3, 1, 219.99},   // and down halves
                      PitchCase{580, 4, 0, 219.99},   // multiple 0 is one half
                      PitchCase{580, 2, 11, 1099.98},  // 11 acts as 10
                      PitchCase{580, 2, 13, 1319.97},  // 13 acts as 12
                      PitchCase{580, 1, 15, 824.98}),
                         testing_support::ReadableCaseName{});

// --- Envelope --------------------------------------------------------------

// fnum 512, block 7, multiple 4 puts the carrier exactly four samples per
// cycle at phases 0, 90, 180, 270 degrees, so every fourth sample shows the
// envelope's peak. Block 7 also sets the key scaling offset to 3 (KSR off)
// or 15 (KSR on). fnum 512 block 6 multiple 8 and fnum 256 block 7
// multiple 8 do the same at lower notes.
class EnvelopeProbe {
 public:
  explicit EnvelopeProbe(const Envelope& e, int fnum = 512, int block = 7, std::uint8_t mult = 4)
      : fnum_(fnum), block_(block) {
    programSine(to(chip_), 0, mult, e);
    keyOn(to(chip_), 0, fnum, block);
  }
  void setDepths(std::uint8_t bd) { chip_.write(0xBD, bd); }
  void release() { keyOn(to(chip_), 0, fnum_, block_, false); }
  // Attenuation of the next cycle, in dB.
  double nextDb() {
    std::int16_t s[4];
    chip_.generate(s, 4);
    int peak = 0;
    for (std::int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    ++cycles_;
    return peak == 0 ? 200.0 : 20.0 * std::log10(4095.0 / peak);
  }
  // Milliseconds until the attenuation satisfies `done`.
  double msUntil(const std::function<bool(double)>& done, double limitMs = 60000) {
    std::uint64_t start = cycles_;
    while (!done(nextDb())) {
      if ((cycles_ - start) * 4 / 49.716 > limitMs) return -1;
    }
    return (cycles_ - start) * 4 / 49.716;
  }

 private:
  Opl2 chip_;
  int fnum_, block_;
  std::uint64_t cycles_ = 0;
};

enum class Phase { Attack, Decay, Release };

struct EnvelopeCase {
  const char* name;
  Phase phase;
  std::uint8_t rate;
  bool ksr;
  double documentedMs;  // attack: 0 to 100 %; decay and release: 0 to 96 dB
};

std::ostream& operator<<(std::ostream& os, const EnvelopeCase& c) { return os << c.name; }

class EnvelopeTime : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTime, FollowsTheRateTable) {
  const EnvelopeCase& c = GetParam();
  Envelope e;
  e.ksr = c.ksr;
  double ms = 0, expected = c.documentedMs;
  switch (c.phase) {
    case Phase::Attack: {
      e.ar = c.rate;
      EnvelopeProbe probe(e);
      ms = probe.msUntil([](double db) { return db < 0.01; });
      break;
    }
    case Phase::Decay: {
      e.dr = c.rate;
      e.sl = 15;
      EnvelopeProbe probe(e);
      ms = probe.msUntil([](double db) { return db >= 48.0; });
      expected /= 2;
      break;
    }
    case Phase::Release: {
      e.rr = c.rate;
      EnvelopeProbe probe(e);
      ASSERT_LT(probe.nextDb(), 0.01);
      probe.release();
      ms = probe.msUntil([](double db) { return db >= 48.0; });
      expected /= 2;
      break;
    }
  }
  EXPECT_NEAR(ms, expected, expected * 0.03) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EnvelopeTime,
    ::testing::Values(EnvelopeCase{"attack 7 (+3)", Phase::Attack, 7, false, 25.23},
                      EnvelopeCase{"attack 5 (+3)", Phase::Attack, 5, false, 100.94},
                      EnvelopeCase{"attack 3 (+15)", Phase::Attack, 3, true, 50.47},
                      EnvelopeCase{"decay 8 (+3)", Phase::Decay, 8, false, 175.36},
                      EnvelopeCase{"decay 5 (+3)", Phase::Decay, 5, false, 1402.86},
                      EnvelopeCase{"decay 2 (+15)", Phase::Decay, 2, true, 1402.86},
                      EnvelopeCase{"release 9 (+3)", Phase::Release, 9, false, 87.68},
                      EnvelopeCase{"release 4 (+3)", Phase::Release, 4, false, 2805.71}),
                         testing_support::ReadableCaseName{});

TEST(EnvelopeShape, SustainedHoldsAtSustainLevelPercussiveFallsThrough) {
  Envelope e;
  e.dr = 12;
  e.sl = 4;  // 12 dB
  e.rr = 6;
  EnvelopeProbe held(e);
  for (int i = 0; i < 5000; ++i) held.nextDb();
  EXPECT_NEAR(held.nextDb(), 12.0, 0.2);

  e.sustained = false;
  EnvelopeProbe percussive(e);
  for (int i = 0; i < 5000; ++i) percussive.nextDb();
  EXPECT_GT(percussive.nextDb(), 20.0);
}

TEST(EnvelopeShape, AttackRateZeroNeverRises) {
  Envelope e;
  e.ar = 0;
  EnvelopeProbe probe(e);
  EXPECT_LT(probe.msUntil([](double db) { return db < 96.0; }, 200), 0);
}

struct LevelCase {
  std::uint8_t level;  // register 40h
  int fnum, block;
  std::uint8_t mult;
  double db;
};
std::ostream& operator<<(std::ostream& os, const LevelCase& c) {
  return os << "40h=" << int(c.level) << " fnum " << c.fnum << " block " << c.block;
}

class Level : public ::testing::TestWithParam<LevelCase> {};

// Total level in 0.75 dB steps; key scale level 3 dB per octave of the note
// (18 dB at fnum 512 of block 7), its register bits meaning 3, 1.5 and 6.
TEST_P(Level, TotalAndKeyScaleLevelAttenuate) {
  const LevelCase& c = GetParam();
  Envelope e;
  e.level = c.level;
  EnvelopeProbe probe(e, c.fnum, c.block, c.mult);
  EXPECT_NEAR(probe.nextDb(), c.db, 0.3);  // the output is whole numbers
}

INSTANTIATE_TEST_SUITE_P(Registers, Level,
                         ::testing::Values(LevelCase{0x20, 512, 7, 4, 24.0}, LevelCase{0x30, 512, 7, 4, 36.0},
                                           LevelCase{0x40, 512, 7, 4, 18.0}, LevelCase{0x80, 512, 7, 4, 9.0},
                                           LevelCase{0xC0, 512, 7, 4, 36.0}, LevelCase{0x40, 512, 6, 8, 15.0},
                                           LevelCase{0x40, 256, 7, 8, 15.0}, LevelCase{0x48, 512, 7, 4, 24.0}),
                         testing_support::ReadableCaseName{});

TEST(Tremolo, SwingsByTheSelectedDepthAtAbout3_7Hz) {
  for (bool deep : {false, true}) {
    Envelope e;
    e.tremolo = true;
    EnvelopeProbe probe(e);
    probe.setDepths(deep ? 0x80 : 0x00);
    double lo = 1e9, hi = -1e9;
    int risingThroughMiddle = 0;
    double middle = deep ? 2.4 : 0.5, last = 0;
    for (int i = 0; i < 49716 / 4; ++i) {  // one second
      double db = probe.nextDb();
      lo = std::min(lo, db);
      hi = std::max(hi, db);
      if (last < middle && db >= middle) ++risingThroughMiddle;
      last = db;
    }
    EXPECT_NEAR(lo, 0.0, 0.1);
    EXPECT_NEAR(hi, deep ? 4.8 : 1.0, 0.2);
    EXPECT_GE(risingThroughMiddle, 3);
    EXPECT_LE(risingThroughMiddle, 4);
  }
}

TEST(Vibrato, DeviatesByTheSelectedDepth) {
  for (bool deep : {false, true}) {
    FmRenderer r;
    Envelope e;
    e.vibrato = true;
    programSine(at(r, 0), 0, 1, e);
    at(r, 0)(0xBD, deep ? 0x40 : 0x00);
    keyOn(at(r, 0), 0, 580, 4);
    std::vector<float> x = run(r, kMixerRate);
    // Frequency of each cycle from consecutive rising zero crossings.
    double prev = -1, lo = 1e9, hi = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
      if (x[i - 1] < 0 && x[i] >= 0) {
        double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
        if (prev > 0) {
          double hz = kMixerRate / (t - prev);
          lo = std::min(lo, hz);
          hi = std::max(hi, hz);
        }
        prev = t;
      }
    }
    double cents = deep ? 14.0 : 7.0;
    EXPECT_NEAR(1200 * std::log2(hi / 439.99), cents, 1.0);
    EXPECT_NEAR(1200 * std::log2(439.99 / lo), cents, 1.0);
  }
}

TEST(Csm, TimerOneOverflowKeysTheChannels) {
  Opl2 chip;
  Writer w = to(chip);
  programSine(w, 0, 1);
  keyOn(w, 0, 580, 4, false);
  w(0x02, 0xF0);  // 16 counts of 4 samples
  w(0x08, 0x80);
  w(0x04, 0x01);
  std::vector<std::int16_t> before = run(chip, 63);
  EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](std::int16_t v) { return v == 0; }));
  std::vector<std::int16_t> after = run(chip, 200);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](std::int16_t v) { return v != 0; }));
}

// --- Silence ---------------------------------------------------------------

TEST(Silence, IdleChipRendersExactZeros) {
  FmRenderer r;
  at(r, 0)(0xBD, 0x20);  // rhythm mode, no drum keyed
  for (float v : run(r, 4800)) ASSERT_EQ(v, 0.0f);
}

TEST(Silence, ReleasedNotesEndInExactZeros) {
  FmRenderer r;
  for (int ch = 0; ch < 9; ++ch) {
    programSine(at(r, 0), ch, 1, Envelope{15, 0, 0, 12, true, false});
    keyOn(at(r, 0), ch, 400 + 50 * ch, 4);
    keyOn(at(r, msToClocks(100)), ch, 400 + 50 * ch, 4, false);
  }
  std::vector<float> playing = run(r, 4800);
  EXPECT_GT(*std::max_element(playing.begin(), playing.end()), 0.1f);
  run(r, 4800);  // release 12 takes about 10 ms
  for (float v : run(r, 4800)) ASSERT_EQ(v, 0.0f);
}

// --- Waveforms -------------------------------------------------------------

// Eight samples per cycle: phases 0, 45, ..., 315 degrees.
std::vector<double> oneCycle(Opl2& chip) {
  std::vector<double> v;
  for (std::int16_t s : run(chip, 8)) v.push_back(s / 4095.0);
  return v;
}

TEST(Waveform, SelectTakesEffectOnlyWhileEnabled) {
  const double h = std::sqrt(0.5);
  const std::vector<std::vector<double>> shapes = {
      {0, h, 1, h, 0, -h, -1, -h},  // sine
      {0, h, 1, h, 0, 0, 0, 0},     // half sine
      {0, h, 1, h, 0, h, 1, h},     // absolute sine
      {0, h, 0, 0, 0, h, 0, 0},     // rising quarters
  };
  for (int wave = 0; wave < 4; ++wave) {
    for (bool enabled : {false, true}) {
      Opl2 chip;
      Writer w = to(chip);
      w(0x01, enabled ? 0x20 : 0x00);
      programSine(w, 0, 2);
      w(0xE3, static_cast<std::uint8_t>(wave));
      keyOn(w, 0, 512, 7);
      std::vector<double> got = oneCycle(chip);
      const std::vector<double>& want = shapes[enabled ? wave : 0];
      for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(got[i], want[i], 0.01) << "wave " << wave << " enabled " << enabled << " at " << i;
    }
  }
}

TEST(Waveform, ClearingTheEnableBitRestoresTheSine) {
  Opl2 chip;
  Writer w = to(chip);
  w(0x01, 0x20);
  programSine(w, 0, 2);
  w(0xE3, 0x01);
  keyOn(w, 0, 512, 7);
  std::vector<double> half = oneCycle(chip);
  EXPECT_NEAR(half[6], 0.0, 0.01);
  w(0x01, 0x00);
  std::vector<double> sine = oneCycle(chip);
  EXPECT_NEAR(sine[6], -1.0, 0.01);
}

// --- The program's side: timers and status ----------------------------------

class FmPorts : public ::testing::Test {
 protected:
  void SetUp() override { chip.attach(bus); }
  void write(std::uint8_t reg, std::uint8_t value, Clocks now) {
    bus.out(0x388, reg, now);
    bus.out(0x389, value, now);
  }
  std::uint8_t status(Clocks now) { return bus.in(0x388, now) & 0xE0; }

  PortBus bus;
  FmChip chip;
};

struct TimerCase {
  std::uint8_t presetReg, preset, start;
  Clocks period;
  std::uint8_t flags;
};

std::ostream& operator<<(std::ostream& os, const TimerCase& c) {
  return os << "register " << int(c.presetReg) << " preset " << int(c.preset);
}

class FmTimer : public FmPorts, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(FmTimer, FlagsRiseAfterTheProgrammedTimeAndResetOnRequest) {
  const TimerCase& c = GetParam();
  const Clocks t0 = 100000;
  write(0x04, 0x60, t0);  // mask both, as a detection routine does
  write(0x04, 0x80, t0);
  write(c.presetReg, c.preset, t0);
  write(0x04, c.start, t0);
  EXPECT_EQ(status(t0 + c.period - 1), 0x00);
  EXPECT_EQ(status(t0 + c.period), c.flags);
  write(0x04, 0x80, t0 + c.period + 1);
  EXPECT_EQ(status(t0 + c.period + 1), 0x00);
  // The counter reloads from its preset and overflows again.
  EXPECT_EQ(status(t0 + 2 * c.period - 1), 0x00);
  EXPECT_EQ(status(t0 + 2 * c.period), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Presets, FmTimer,
                         ::testing::Values(TimerCase{0x02, 0xFF, 0x01, 96, 0xC0},          // 80 us
                                           TimerCase{0x02, 0x00, 0x01, 256 * 96, 0xC0},    // 20.6 ms
                                           TimerCase{0x03, 0xFF, 0x02, 384, 0xA0},         // 320 us
                                           TimerCase{0x03, 0x80, 0x02, 128 * 384, 0xA0}),
                         testing_support::ReadableCaseName{});

TEST_F(FmPorts, MaskedTimerRaisesNoFlagAndStoppedTimerNone) {
  write(0x02, 0xFF, 0);
  write(0x03, 0xFF, 0);
  write(0x04, 0x41, 0);  // timer 1 running but masked; timer 2 stopped
  EXPECT_EQ(status(10000), 0x00);
  write(0x04, 0x01, 10000);  // unmask: only overflows from now on count
  EXPECT_EQ(status(10000), 0x00);
  EXPECT_EQ(status(10000 + 96), 0xC0);
}

TEST_F(FmPorts, DataWritesReachTheSinkStampedAndIndexLatchHolds) {
  std::vector<std::tuple<Clocks, int, int>> seen;
  chip.setSink([&](Clocks t, std::uint8_t r, std::uint8_t v) { seen.emplace_back(t, r, v); });
  bus.out(0x388, 0xB3, 5);
  bus.out(0x389, 0x31, 7);
  bus.out(0x389, 0x11, 9);  // same index again
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_tuple(Clocks{7}, 0xB3, 0x31));
  EXPECT_EQ(seen[1], std::make_tuple(Clocks{9}, 0xB3, 0x11));
}

// --- The speaker's side: timing of writes ------------------------------------

int firstSound(const std::vector<float>& x) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != 0.0f) return int(i);
  return -1;
}

TEST(FmRendererTiming, WriteLandsAtTheFrameOfItsTime) {
  for (Clocks when : {msToClocks(0), msToClocks(30), msToClocks(71) + 5}) {
    FmRenderer r;
    programSine(at(r, 0), 0, 1);
    keyOn(at(r, when), 0, 580, 4);
    int frame = int(when * kMixerRate / kTimerHz);
    int first = firstSound(run(r, 4800));
    // The resampling filter looks 15 chip samples ahead of each frame.
    EXPECT_GE(first, std::max(0, frame - 16)) << when;
    EXPECT_LE(first, frame + 1) << when;
  }
}

TEST(FmRendererTiming, LateWriteAppliesAtOnce) {
  FmRenderer r;
  programSine(at(r, 0), 0, 1);
  run(r, 4800);
  keyOn(at(r, msToClocks(10)), 0, 580, 4);  // long past
  int first = firstSound(run(r, 480));
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 40);
}

// --- Rhythm mode -----------------------------------------------------------

// Largest normalized autocorrelation over lags up to `maxLag`.
double periodicity(const std::vector<float>& x, std::size_t maxLag) {
  double best = 0;
  std::size_t n = x.size() - maxLag;
  double e0 = 0;
  for (std::size_t i = 0; i < n; ++i) e0 += double(x[i]) * x[i];
  for (std::size_t lag = 4; lag <= maxLag; ++lag) {
    double c = 0, e1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      c += double(x[i]) * x[i + lag];
      e1 += double(x[i + lag]) * x[i + lag];
    }
    best = std::max(best, c / std::sqrt(e0 * e1));
  }
  return best;
}

double rms(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += double(v) * v;
  return std::sqrt(s / double(x.size()));
}

struct DrumCase {
  const char* name;
  std::uint8_t key;  // BDh bit
  int channel;
  bool carrier;  // the drum's operator within the channel
  bool periodic;
};

std::ostream& operator<<(std::ostream& os, const DrumCase& c) { return os << c.name; }

class Drum : public ::testing::TestWithParam<DrumCase> {};

TEST_P(Drum, KeyBitSoundsTheDrum) {
  const DrumCase& d = GetParam();
  FmRenderer r;
  Writer w = at(r, 0);
  for (int ch = 6; ch < 9; ++ch) {
    programSine(w, ch, 1);
    keyOn(w, ch, 580, 4, false);
  }
  // Drums on the modulator need that operator to sound on its own.
  std::uint8_t slot = static_cast<std::uint8_t>(kModSlot[d.channel] + (d.carrier ? 3 : 0));
  w(0x20 + slot, 0x21);
  w(0x40 + slot, 0x00);
  w(0x60 + slot, 0xF0);
  w(0x80 + slot, 0x0F);
  w(0xBD, 0x20);
  EXPECT_EQ(rms(run(r, 2400)), 0.0) << d.name << " sounds unkeyed";
  at(r, msToClocks(50))(0xBD, static_cast<std::uint8_t>(0x20 | d.key));
  run(r, 2400);
  std::vector<float> out = run(r, 9600);
  EXPECT_GT(rms(out), 0.05) << d.name;
  if (d.periodic) {
    EXPECT_GT(periodicity(out, 1000), 0.9) << d.name;
  } else {
    EXPECT_LT(periodicity(out, 1000), 0.5) << d.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Voices, Drum,
                         ::testing::Values(DrumCase{"bass drum", 0x10, 6, true, true},
                                           DrumCase{"snare", 0x08, 7, true, false},
                                           DrumCase{"tom-tom", 0x04, 8, false, true},
                                           DrumCase{"hi-hat", 0x01, 7, false, false}),
                         testing_support::ReadableCaseName{});

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// --- Exact output ----------------------------------------------------------
//
// The chip's output is pinned sample for sample: captures and replays of
// whole games compare their sound files byte for byte, so a faster way of
// making the same sound must make exactly the same numbers. A long run of
// changing registers (every voice, feedback, waveforms, additive pairs,
// every envelope stage, tremolo and vibrato, rhythm mode, CSM) feeds both
// the chip core and the resampled stream, and each is reduced to a hash.

std::uint64_t fnv1a(const void* data, std::size_t bytes, std::uint64_t h = 14695981039346656037ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Calls w(sample, reg, value) for a busy stream of writes over `samples`.
void busyProgram(std::size_t samples, const std::function<void(std::size_t, std::uint8_t, std::uint8_t)>& w) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  w(0, 0x01, 0x20);
  w(0, 0xBD, 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    std::uint8_t m = kModSlot[ch], c = static_cast<std::uint8_t>(m + 3);
    w(0, 0x20 + m, static_cast<std::uint8_t>(0xE0 | (ch % 4 + 1)));
    w(0, 0x20 + c, static_cast<std::uint8_t>(ch % 2 ? 0x41 : 0xA1));
    w(0, 0x40 + m, static_cast<std::uint8_t>(0x40 * (ch % 4) + 0x10 + ch));
    w(0, 0x40 + c, static_cast<std::uint8_t>(0x40 * (ch % 3)));
    w(0, 0x60 + m, static_cast<std::uint8_t>(0xF1 - ch));
    w(0, 0x60 + c, static_cast<std::uint8_t>(0xD2 + ch));
    w(0, 0x80 + m, static_cast<std::uint8_t>(0x24 + 0x10 * ch));
    w(0, 0x80 + c, static_cast<std::uint8_t>(0x35 + ch));
    w(0, 0xE0 + m, static_cast<std::uint8_t>(ch % 4));
    w(0, 0xE0 + c, static_cast<std::uint8_t>((ch + 1) % 4));
    w(0, 0xC0 + ch, static_cast<std::uint8_t>((ch % 8) << 1 | (ch % 3 == 0)));
    int fnum = 300 + 70 * ch;
    w(0, 0xA0 + ch, static_cast<std::uint8_t>(fnum & 0xFF));
    w(0, 0xB0 + ch, static_cast<std::uint8_t>(0x20 | (2 + ch % 5) << 2 | fnum >> 8));
  }
  for (std::size_t t = 97; t < samples; t += 97 + next() % 400) {
    std::uint8_t pick = next();
    if (t > samples / 3 && t < samples / 3 + 5000 && pick % 4 == 0) {
      w(t, 0xBD, static_cast<std::uint8_t>(0x20 | (next() & 0xDF)));  // rhythm, drums
    } else if (t > samples * 2 / 3 && t < samples * 2 / 3 + 3000 && pick % 8 == 0) {
      w(t, 0x02, 0xF8);  // CSM keying from timer 1
      w(t, 0x08, 0x80);
      w(t, 0x04, 0x01);
    } else if (pick % 3 == 0) {
      int ch = next() % 9;
      w(t, static_cast<std::uint8_t>(0xB0 + ch), next());  // key on/off, block, pitch
    } else {
      constexpr std::uint8_t kBanks[] = {0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0};
      std::uint8_t bank = kBanks[next() % 7];
      std::uint8_t reg = static_cast<std::uint8_t>(bank + (bank == 0xA0 || bank == 0xC0 ? next() % 9 : next() % 0x16));
      w(t, reg, next());
    }
    if (pick == 7) w(t, 0x01, next() & 0x20);
    if (pick == 11) w(t, 0xBD, next() & 0xC0);
    if (pick == 13) w(t, 0x08, 0x00);
  }
}

// The busy program through the chip, its samples asked for in pieces of at
// most `piece` and cut at every write.
std::vector<std::int16_t> chipRun(std::size_t samples, std::size_t piece) {
  Opl2 chip;
  std::vector<std::int16_t> out(samples);
  std::size_t made = 0;
  auto upTo = [&](std::size_t t) {
    for (; made < t; made += std::min(piece, t - made)) chip.generate(out.data() + made, std::min(piece, t - made));
  };
  busyProgram(samples, [&](std::size_t t, std::uint8_t reg, std::uint8_t value) {
    upTo(t);
    chip.write(reg, value);
  });
  upTo(samples);
  return out;
}

// The same program of `samples` chip samples (49,716 a second) through the
// renderer, its output frames asked for in pieces of `piece`.
std::vector<float> rendererRun(std::size_t samples, std::size_t piece) {
  FmRenderer r;
  busyProgram(samples, [&](std::size_t t, std::uint8_t reg, std::uint8_t value) {
    r.queue(static_cast<Clocks>(t) * kClocksPerFmSample, reg, value);
  });
  std::vector<float> out(samples * kMixerRate / 49716);
  for (std::size_t at = 0; at < out.size(); at += piece) r.render(out.data() + at, std::min(piece, out.size() - at));
  return out;
}

// The sound must not depend on how the samples are asked for (a sound
// device's buffer size, the headless host's steps): the busy program in
// pieces of one sample up to more than a tremolo step, cut again at every
// write, gives what the whole run in one piece gives.
TEST(ExactOutput, SamplesAreTheSameHoweverTheyAreAskedFor) {
  constexpr std::size_t kSamples = 49716 * 2;
  const std::vector<std::int16_t> chipWhole = chipRun(kSamples, kSamples);
  const std::vector<float> framesWhole = rendererRun(kSamples, kSamples);
  for (std::size_t piece : {1u, 7u, 63u, 256u, 480u, 1000u}) {
    SCOPED_TRACE(piece);
    std::vector<std::int16_t> chip = chipRun(kSamples, piece);
    EXPECT_EQ(std::mismatch(chip.begin(), chip.end(), chipWhole.begin()).first - chip.begin(),
              static_cast<std::ptrdiff_t>(kSamples));
    std::vector<float> frames = rendererRun(kSamples, piece);
    EXPECT_EQ(std::mismatch(frames.begin(), frames.end(), framesWhole.begin()).first - frames.begin(),
              static_cast<std::ptrdiff_t>(frames.size()));
  }
}

TEST(ExactOutput, ChipAndResamplerMakeTheRecordedNumbers) {
  constexpr std::size_t kSamples = 49716 * 4;
  const std::vector<std::int16_t> out = chipRun(kSamples, kSamples);
  std::size_t sounding = static_cast<std::size_t>(std::count_if(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }));
  EXPECT_GT(sounding, kSamples / 2);
  EXPECT_EQ(fnv1a(out.data(), out.size() * sizeof out[0]), 1542447823631627193u);

  const std::vector<float> frames = rendererRun(kSamples, 480);
  EXPECT_EQ(fnv1a(frames.data(), frames.size() * sizeof frames[0]), 7693290497359693207u);
}

}  // namespace
}  // namespace pc
