#include "pc/fm_chip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pc {

// --- The program's side: ports, timers, status --------------------------------

void FmChip::attach(PortBus& bus) { bus.claim(kIndexPort, kDataPort, this); }

void FmChip::Timer::advance(Clocks now) {
  if (!running || now < nextOverflow) return;
  if (!masked) flag = true;
  Clocks p = period();
  nextOverflow += ((now - nextOverflow) / p + 1) * p;
}

std::uint8_t FmChip::in(std::uint16_t port, Clocks now) {
  if (port != kIndexPort) return 0xFF;  // the data port is write-only
  timer1_.advance(now);
  timer2_.advance(now);
  std::uint8_t status = 0x06;  // the chip drives bits 1 and 2 high
  if (timer1_.flag) status |= 0x40;
  if (timer2_.flag) status |= 0x20;
  if (timer1_.flag || timer2_.flag) status |= 0x80;
  return status;
}

void FmChip::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  if (port == kIndexPort) {
    index_ = value;
    return;
  }
  switch (index_) {
    case 0x02:
      timer1_.advance(now);
      timer1_.preset = value;  // counted from at the next load
      break;
    case 0x03:
      timer2_.advance(now);
      timer2_.preset = value;
      break;
    case 0x04: writeTimerControl(value, now); break;
    default: break;
  }
  if (sink_) sink_(now, index_, value);
}

// Register 04h: bit 7 clears both flags and ignores the rest; otherwise bits
// 6 and 5 mask timers 1 and 2, bits 0 and 1 run them.
void FmChip::writeTimerControl(std::uint8_t value, Clocks now) {
  timer1_.advance(now);
  timer2_.advance(now);
  if (value & 0x80) {
    timer1_.flag = timer2_.flag = false;
    return;
  }
  timer1_.masked = value & 0x40;
  timer2_.masked = value & 0x20;
  auto run = [now](Timer& t, bool on) {
    if (on && !t.running) t.nextOverflow = now + t.period();
    t.running = on;
  };
  run(timer1_, value & 0x01);
  run(timer2_, value & 0x02);
}

// --- The speaker's side: chip core and resampler ------------------------------

namespace {

constexpr std::int64_t kTaps = 32;     // filter length in chip samples
constexpr std::int64_t kBefore = 15;   // taps before the output instant
constexpr int kPhases = 64;            // filter tables per chip sample
// Output frame F sits at chip sample F * kTimerHz / kFrameDenominator.
constexpr std::uint64_t kFrameDenominator = std::uint64_t{kMixerRate} * kClocksPerFmSample;

// Windowed-sinc low-pass at 20 kHz (the mixer's band), tabulated at kPhases
// fractional positions; between two positions the taps are interpolated.
struct ResamplingFilter {
  std::array<std::array<float, kTaps>, kPhases + 1> taps{};
  std::array<std::array<float, kTaps>, kPhases> slope{};

  ResamplingFilter() {
    constexpr double kCutoff = 20000.0 / Opl2::kSampleRate;  // cycles per chip sample
    constexpr double kBeta = 6.0;                            // Kaiser window
    constexpr double kHalf = kTaps / 2.0;
    constexpr double kOutputScale = 1.0 / 16384.0;  // 4095 -> 0.25
    auto bessel0 = [](double x) {
      double sum = 1.0, term = 1.0;
      for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    for (int p = 0; p <= kPhases; ++p) {
      std::array<double, kTaps> h{};
      double sum = 0.0;
      for (int k = 0; k < kTaps; ++k) {
        double d = (k - kBefore) - double(p) / kPhases;
        double x = 2.0 * kCutoff * d;
        double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        double r = d / kHalf;
        double window = r * r < 1.0 ? bessel0(kBeta * std::sqrt(1.0 - r * r)) / bessel0(kBeta) : 0.0;
        h[k] = sinc * window;
        sum += h[k];
      }
      for (int k = 0; k < kTaps; ++k) taps[p][k] = static_cast<float>(h[k] / sum * kOutputScale);
    }
    for (int p = 0; p < kPhases; ++p)
      for (int k = 0; k < kTaps; ++k) slope[p][k] = taps[p + 1][k] - taps[p][k];
  }
};

// Four floats that the compiler keeps in one vector register where the
// processor has them, and does lane by lane where it has not.
typedef float Lanes __attribute__((vector_size(16)));

Lanes loadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One output frame's running sums: lanes 0-3 and 4-7 of the filter's
// taps, and of its slope.
struct Sums {
  Lanes a0, a1, b0, b1;  // left as they are until written: no clearing per group
};

// For four frames side by side: lane g is start + lane 0 + lane 1 + lane 2
// + lane 3 of frame g's `part`, added in that order as a single frame's
// would be; a 4 x 4 transpose turns the lanes into columns.
[[gnu::always_inline]] inline Lanes sumColumns(const Sums (&group)[4], Lanes Sums::*part, Lanes start) {
  Lanes r0 = group[0].*part, r1 = group[1].*part, r2 = group[2].*part, r3 = group[3].*part;
  Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  Lanes t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  Lanes c0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5), c1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  Lanes c2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5), c3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
  return (((start + c0) + c1) + c2) + c3;
}

const ResamplingFilter& filter() {
  static const ResamplingFilter f;
  return f;
}

// Where one output frame's filter reads: its window of chip samples, the
// table of taps for its position and that table's slope to the next.
struct Window {
  const float *x, *h, *dh;
};

// Up to four frames, finished side by side: each one's eight running sums
// are added up lane by lane in the same order as one frame alone would, but
// for four frames at once; its value is sum(taps) + t * sum(slope).
struct FrameGroup {
  Window windows[4];
  float t[4];
  float* where[4];
};

[[gnu::always_inline]] inline void finishGroup(Sums (&group)[4], const FrameGroup& frames, int n) {
  for (int g = n; g < 4; ++g) group[g] = Sums{};
  Lanes sa = sumColumns(group, &Sums::a1, sumColumns(group, &Sums::a0, Lanes{}));
  Lanes sb = sumColumns(group, &Sums::b1, sumColumns(group, &Sums::b0, Lanes{}));
  Lanes t = {frames.t[0], frames.t[1], frames.t[2], frames.t[3]};
  Lanes value = sa + t * sb;
  for (int g = 0; g < n; ++g) *frames.where[g] = value[g];
}

// Eight running sums side by side, as two vectors of four lanes held in
// registers; lane l sums taps l, l + 8, l + 16, l + 24.
void resampleGroup(const FrameGroup& frames, int n) {
  Sums group[4];
  for (int g = 0; g < n; ++g) {
    const float *x = frames.windows[g].x, *h = frames.windows[g].h, *dh = frames.windows[g].dh;
    Lanes a0{}, a1{}, b0{}, b1{};
    auto taps8 = [&](int k) {
      Lanes x0 = loadLanes(x + k), x1 = loadLanes(x + k + 4);
      a0 += x0 * loadLanes(h + k);
      a1 += x1 * loadLanes(h + k + 4);
      b0 += x0 * loadLanes(dh + k);
      b1 += x1 * loadLanes(dh + k + 4);
    };
    static_assert(kTaps == 32);
    taps8(0);
    taps8(8);
    taps8(16);
    taps8(24);
    group[g].a0 = a0;
    group[g].a1 = a1;
    group[g].b0 = b0;
    group[g].b1 = b1;
  }
  finishGroup(group, frames, n);
}

}  // namespace

FmRenderer::FmRenderer() : history_(kBefore + 1, 0.0f), historyStart_(-(kBefore + 1)) { filter(); }

// A write lands at the first chip sample of the output frame its time falls in.
void FmRenderer::queue(Clocks time, std::uint8_t reg, std::uint8_t value) {
  std::uint64_t frame = time * kMixerRate / kTimerHz;
  auto sample = static_cast<std::int64_t>((frame * kTimerHz + kFrameDenominator - 1) / kFrameDenominator);
  pending_.push_back({sample, reg, value});
}

void FmRenderer::generateUntil(std::int64_t end) {
  constexpr std::int64_t kChunk = 1024;
  while (generated_ < end) {
    while (!pending_.empty() && pending_.front().sample <= generated_) {
      chip_.write(pending_.front().reg, pending_.front().value);
      pending_.pop_front();
    }
    std::int64_t stop = std::min(end, generated_ + kChunk);
    if (!pending_.empty()) stop = std::min(stop, pending_.front().sample);
    auto n = static_cast<std::size_t>(stop - generated_);
    scratch_.resize(n);
    chip_.generate(scratch_.data(), n);
    history_.insert(history_.end(), scratch_.begin(), scratch_.end());
    for (std::size_t k = n; k-- > 0;) {
      if (scratch_[k] != 0) {
        lastSound_ = generated_ + static_cast<std::int64_t>(k);
        break;
      }
    }
    generated_ = stop;
  }
}

bool FmRenderer::render(float* out, std::size_t frames) {
  if (frames == 0) return false;
  auto sampleAt = [](std::uint64_t frame) { return static_cast<std::int64_t>(frame * kTimerHz / kFrameDenominator); };
  generateUntil(sampleAt(frame_ + frames - 1) + (kTaps - kBefore));

  const ResamplingFilter& f = filter();
  FrameGroup group;
  int pending = 0;
  bool sounding = false;
  for (std::size_t i = 0; i < frames; ++i, ++frame_) {
    std::uint64_t position = frame_ * kTimerHz;
    auto sample = static_cast<std::int64_t>(position / kFrameDenominator);
    float phase = static_cast<float>(position % kFrameDenominator) * (float(kPhases) / float(kFrameDenominator));
    int p = std::min(static_cast<int>(phase), kPhases - 1);
    // A window of silent chip samples makes a silent frame.
    if (sample - kBefore > lastSound_) {
      out[i] = 0.0f;
      continue;
    }
    group.windows[pending] = {&history_[static_cast<std::size_t>(sample - kBefore - historyStart_)],
                              f.taps[p].data(), f.slope[p].data()};
    group.t[pending] = phase - static_cast<float>(p);
    group.where[pending++] = &out[i];
    sounding = true;
    if (pending == 4) resampleGroup(group, 4), pending = 0;
  }
  if (pending > 0) resampleGroup(group, pending);

  // Drop what no later frame will reach.
  std::int64_t keepFrom = sampleAt(frame_) - kBefore;
  if (keepFrom - historyStart_ > 4096) {
    history_.erase(history_.begin(), history_.begin() + (keepFrom - historyStart_));
    historyStart_ = keepFrom;
  }
  return sounding;
}

}  // namespace pc
