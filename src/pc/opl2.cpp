#include "pc/opl2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace pc {
namespace {

// Attenuation inside the chip is logarithmic: 256 log units make one octave
// of amplitude (6.02 dB), so a 0.1875 dB envelope step is 8 units and every
// gain stage is an addition before one exponent lookup per operator.
constexpr double kLogUnitsPerDb = 256.0 / 6.020599913;

constexpr int kEnvShift = 20;                  // envelope fixed point
constexpr std::int32_t kEnvMax = 511 << kEnvShift;  // 96 dB: silence
constexpr int kEnvToLog = kEnvShift - 3;       // envelope steps are 8 log units
// Attack approaches 0 dB exponentially in dB; aiming a little past 0 dB makes
// it arrive in finite time.
constexpr std::int32_t kAttackBias = 8 << kEnvShift;

constexpr std::size_t kBlock = 64;  // samples per tremolo/vibrato step

constexpr int kSlots = 0x16;
// From this log attenuation on, every output is 0: the exponent's 12 bits
// are shifted out. Wave magnitudes and attenuations are held at it, so
// that their sum indexes a table of signed outputs directly.
constexpr std::int32_t kInaudible = 12 << 8;
constexpr std::uint16_t kSilent = kInaudible;
// Outputs of negative half-waves follow the positive ones in the table.
constexpr std::uint16_t kNegative = 2 * kInaudible + 1;

// Operator frequency multiple from register 20h bits 0-3, in halves.
constexpr std::array<std::uint8_t, 16> kMultTimesTwo = {1,  2,  4,  6,  8,  10, 12, 14,
                                                        16, 18, 20, 20, 24, 24, 30, 30};

// Documented times at rate value 1 (no key scaling offset); each higher rate
// value halves them, and the key scaling offset k within a rate divides by
// (1 + k/4). Rate 15 attacks at once.
constexpr double kAttackMsAtRate1 = 2826.24;  // 0 to 100 %
constexpr double kDecayMsAtRate1 = 39280.0;   // 0 to 96 dB

// Register 40h bits 6-7 select the key scale level slope; note the order.
constexpr std::array<double, 4> kKslDbPerOctave = {0.0, 3.0, 1.5, 6.0};

struct Tables {
  // Log magnitude, plus kNegative on the negative half-wave.
  std::array<std::array<std::uint16_t, 1024>, 4> wave{};
  // Output for a wave entry plus an attenuation: the exponent of the sum,
  // signed.
  std::array<std::int16_t, 2 * kNegative> out{};
  std::array<std::uint32_t, 64> attackCoef{};
  std::array<std::int32_t, 64> decayInc{};
  std::array<std::array<std::array<std::int16_t, 16>, 8>, 4> ksl{};  // [slope][block][fnum>>6]

  Tables() {
    // A quarter of a sine wave as -log2(sin), from which the four waveforms
    // are folded.
    std::array<std::uint16_t, 256> quarter{};
    for (int i = 0; i < 256; ++i) {
      double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
      quarter[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    }
    for (int j = 0; j < 1024; ++j) {
      int q = j >> 8, i = j & 255;
      std::uint16_t rising = std::min(quarter[i], kSilent), falling = std::min(quarter[255 - i], kSilent);
      std::uint16_t mag = (q & 1) ? falling : rising;
      bool negative = q >= 2;
      wave[0][j] = static_cast<std::uint16_t>(mag + (negative ? kNegative : 0));  // sine
      wave[1][j] = negative ? kSilent : mag;                                      // half sine
      wave[2][j] = mag;                                                            // |sine|
      wave[3][j] = (q & 1) ? kSilent : rising;  // rising quarters only
    }
    // 256 log units per octave: a table of one octave and a shift.
    std::array<std::int32_t, 256> exp{};
    for (int i = 0; i < 256; ++i) exp[i] = static_cast<std::int32_t>(std::lround(4095.0 * std::exp2(-i / 256.0)));
    for (int sum = 0; sum < kNegative; ++sum) {
      int total = std::min(sum, 0xFFF);
      auto magnitude = static_cast<std::int16_t>(exp[total & 255] >> (total >> 8));
      out[sum] = magnitude;
      out[kNegative + sum] = static_cast<std::int16_t>(-magnitude);
    }

    for (int rate = 4; rate < 64; ++rate) {
      int r = rate >> 2, k = rate & 3;
      double scale = std::exp2(-(r - 1)) * 4.0 / (4 + k);
      double decaySamples = kDecayMsAtRate1 * scale * Opl2::kSampleRate / 1000.0;
      decayInc[rate] = static_cast<std::int32_t>(std::lround(512.0 * (1 << kEnvShift) / decaySamples));
      if (r == 15) {
        attackCoef[rate] = std::numeric_limits<std::uint32_t>::max();
      } else {
        double attackSamples = kAttackMsAtRate1 * scale * Opl2::kSampleRate / 1000.0;
        double perSample = std::log((512.0 + 8.0) / 8.0) / attackSamples;
        attackCoef[rate] = static_cast<std::uint32_t>(std::lround(-std::expm1(-perSample) * 4294967296.0));
      }
    }

    // Key scale level: 3 dB per octave of the note above the bottom of
    // block 0, reaching 21 dB at the top of block 7.
    for (int s = 0; s < 4; ++s) {
      for (int b = 0; b < 8; ++b) {
        for (int f = 1; f < 16; ++f) {
          double octaves = b + std::log2(f / 16.0);
          double db = std::max(0.0, octaves * kKslDbPerOctave[s]);
          ksl[s][b][f] = static_cast<std::int16_t>(std::lround(db * kLogUnitsPerDb));
        }
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// An operator's attenuation as the output table takes it.
inline std::int32_t heldAttenuation(std::int32_t att) { return std::min(att, kInaudible); }

// One operator's output for a phase index and a held attenuation: two
// lookups, so that a modulator feeding back on itself waits on little.
inline std::int32_t operatorOut(const std::int16_t* out, const std::uint16_t* wave, std::int32_t phaseIndex,
                                std::int32_t att) {
  // Both parts are positive: an unsigned sum indexes without widening.
  return out[std::uint32_t{wave[phaseIndex & 1023]} + static_cast<std::uint32_t>(att)];
}

}  // namespace

Opl2::Opl2() { reset(); }

void Opl2::reset() {
  ops_ = {};
  channels_ = {};
  waveSelectEnable_ = csm_ = noteSelect_ = false;
  deepTremolo_ = deepVibrato_ = rhythm_ = false;
  rhythmKeys_ = 0;
  timer1_ = {};
  csmPulse_ = false;
  sampleCount_ = 0;
  noise_ = 1;
  for (Operator& op : ops_) {
    op.env = kEnvMax;
    op.stage = Stage::Off;
  }
  for (int ch = 0; ch < kChannels; ++ch) updateChannel(ch);
}

// --- Register writes ---------------------------------------------------------

// Operator register offsets 00h-15h: three groups of eight, of which the
// first six are used; within a group, channels n, n+1, n+2 have their
// modulators at 0-2 and carriers at 3-5.
int Opl2::slotChannel(std::uint8_t slot) const {
  if (slot >= kSlots || (slot & 7) >= 6) return -1;
  return (slot >> 3) * 3 + (slot & 7) % 3;
}

Opl2::Operator* Opl2::slotOperator(std::uint8_t slot) {
  int ch = slotChannel(slot);
  if (ch < 0) return nullptr;
  return &ops_[ch * 2 + ((slot & 7) >= 3 ? 1 : 0)];
}

void Opl2::write(std::uint8_t reg, std::uint8_t value) {
  switch (reg & 0xE0) {
    case 0x00:
      switch (reg) {
        case 0x01:
          waveSelectEnable_ = value & 0x20;
          for (int ch = 0; ch < kChannels; ++ch) updateChannel(ch);
          break;
        case 0x02: timer1_.preset = value; break;
        case 0x04: writeTimerControl(value); break;
        case 0x08:
          csm_ = value & 0x80;
          noteSelect_ = value & 0x40;
          for (int ch = 0; ch < kChannels; ++ch) updateChannel(ch);
          break;
        default: break;  // 03h is timer 2, which makes no sound
      }
      break;
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0: writeOperator(reg, value); break;
    case 0xA0:
    case 0xC0:
      if (reg == 0xBD) {
        writeRhythm(value);
      } else {
        writeChannel(reg, value);
      }
      break;
    default: break;
  }
}

void Opl2::writeOperator(std::uint8_t reg, std::uint8_t value) {
  std::uint8_t slot = reg & 0x1F;
  Operator* op = slotOperator(slot);
  if (!op) return;
  switch (reg & 0xE0) {
    case 0x20:
      op->am = value & 0x80;
      op->vib = value & 0x40;
      op->egSustained = value & 0x20;
      op->ksr = value & 0x10;
      op->mult = value & 0x0F;
      if (!op->egSustained && op->stage == Stage::Sustain) op->stage = Stage::Release;
      break;
    case 0x40:
      op->ksl = value >> 6;
      op->tl = value & 0x3F;
      break;
    case 0x60:
      op->ar = value >> 4;
      op->dr = value & 0x0F;
      break;
    case 0x80:
      op->sl = value >> 4;
      op->rr = value & 0x0F;
      break;
    case 0xE0: op->waveSel = value & 0x03; break;
    default: break;
  }
  updateOperator(*op, channels_[slotChannel(slot)]);
}

void Opl2::writeChannel(std::uint8_t reg, std::uint8_t value) {
  int ch = reg & 0x0F;
  if (ch >= kChannels) return;
  Channel& c = channels_[ch];
  switch (reg & 0xF0) {
    case 0xA0: c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value); break;
    case 0xB0: {
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & 0x03) << 8));
      c.block = (value >> 2) & 0x07;
      bool on = value & 0x20;
      if (on != c.keyOn) {
        c.keyOn = on;
        setKey(mod(ch), kKeyChannel, on);
        setKey(car(ch), kKeyChannel, on);
      }
      break;
    }
    case 0xC0:
      c.feedback = (value >> 1) & 0x07;
      c.additive = value & 0x01;
      break;
    default: break;
  }
  updateChannel(ch);
}

// BDh: tremolo and vibrato depth, rhythm mode and the five drum keys
// (bass drum, snare, tom-tom, top cymbal, hi-hat from bit 4 down).
void Opl2::writeRhythm(std::uint8_t value) {
  deepTremolo_ = value & 0x80;
  deepVibrato_ = value & 0x40;
  rhythm_ = value & 0x20;
  std::uint8_t keys = rhythm_ ? (value & 0x1F) : 0;
  std::uint8_t changed = keys ^ rhythmKeys_;
  rhythmKeys_ = keys;
  auto key = [&](std::uint8_t bit, Operator& op) {
    if (changed & bit) setKey(op, kKeyRhythm, keys & bit);
  };
  key(0x10, mod(6));  // bass drum: both operators of channel 6
  key(0x10, car(6));
  key(0x08, car(7));  // snare drum
  key(0x04, mod(8));  // tom-tom
  key(0x02, car(8));  // top cymbal
  key(0x01, mod(7));  // hi-hat
}

void Opl2::writeTimerControl(std::uint8_t value) {
  if (value & 0x80) return;  // IRQ reset touches only the status flags
  bool start = value & 0x01;
  if (start && !timer1_.running) timer1_.remaining = (256u - timer1_.preset) * 4u;
  timer1_.running = start;
}

void Opl2::updateChannel(int ch) {
  updateOperator(mod(ch), channels_[ch]);
  updateOperator(car(ch), channels_[ch]);
}

// Everything an operator derives from its registers and its channel's pitch.
void Opl2::updateOperator(Operator& op, const Channel& c) {
  const Tables& t = tables();
  // f = fnum * 49716 / 2^(20 - block) * multiple; the 32-bit phase carries
  // 12 more fraction bits than the chip's 20.
  op.baseInc = (static_cast<std::uint64_t>(c.fnum) << c.block) * kMultTimesTwo[op.mult] << 11;

  // Key scaling of rates: the note's octave and one F-number bit.
  int keyCode = c.block * 2 + ((c.fnum >> (noteSelect_ ? 8 : 9)) & 1);
  int offset = op.ksr ? keyCode : keyCode >> 2;
  auto rate = [offset](int r) { return r == 0 ? 0 : std::min(63, r * 4 + offset); };
  op.attackCoef = t.attackCoef[rate(op.ar)];
  op.decayInc = t.decayInc[rate(op.dr)];
  op.releaseInc = t.decayInc[rate(op.rr)];
  op.sustainLevel = (op.sl == 15 ? 31 : op.sl) * 16 << kEnvShift;  // 3 dB steps; 15 is 93 dB

  op.attBase = op.tl * 32 + t.ksl[op.ksl][c.block][c.fnum >> 6];  // total level: 0.75 dB steps
  op.wave = t.wave[waveSelectEnable_ ? op.waveSel : 0].data();
}

// --- Keying ------------------------------------------------------------------

void Opl2::setKey(Operator& op, KeySource source, bool on) {
  std::uint8_t before = op.keys;
  op.keys = static_cast<std::uint8_t>(on ? (op.keys | source) : (op.keys & ~source));
  if (!before && op.keys) {
    op.phase = 0;
    op.stage = Stage::Attack;
  } else if (before && !op.keys && op.stage != Stage::Off) {
    op.stage = Stage::Release;
  }
}

// --- Sound generation ----------------------------------------------------------

// Attack falls exponentially in dB towards 0 dB; decay rises linearly in dB
// to the sustain level, where a sustained envelope waits for key-off and a
// percussive one goes straight on into release; release rises to silence.
inline void Opl2::stepEnvelope(std::int32_t& env, Stage& stage, const Operator& op) {
  switch (stage) {
    case Stage::Attack:
      env -= static_cast<std::int32_t>(
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(env + kAttackBias)) * op.attackCoef) >> 32);
      if (env <= 0) {
        env = 0;
        stage = Stage::Decay;
      }
      break;
    case Stage::Decay:
      if (env + op.decayInc >= op.sustainLevel) {
        env = std::max(env, op.sustainLevel);
        stage = op.egSustained ? Stage::Sustain : Stage::Release;
      } else {
        env += op.decayInc;
      }
      break;
    case Stage::Release:
      env += op.releaseInc;
      if (env >= kEnvMax) {
        env = kEnvMax;
        stage = Stage::Off;
      }
      break;
    case Stage::Sustain:
    case Stage::Off: break;
  }
}

// Tremolo (3.7 Hz triangle, 1 or 4.8 dB) and vibrato (6.1 Hz triangle, 7 or
// 14 cents) hold still for a block of 64 samples.
void Opl2::beginBlock() {
  constexpr std::uint64_t kTremoloPeriod = 13440, kVibratoPeriod = 8192;
  // Tremolo and vibrato step once every kBlock samples, counted from the
  // chip's first sample: a block that is cut (a register write, or the
  // caller asking for fewer samples) keeps its step's values, so the sound
  // is the same however the samples are asked for.
  const std::uint64_t step = sampleCount_ - sampleCount_ % kBlock;
  std::uint64_t tp = step % kTremoloPeriod;
  double tri = tp < kTremoloPeriod / 2 ? double(tp) / (kTremoloPeriod / 2)
                                       : double(kTremoloPeriod - tp) / (kTremoloPeriod / 2);
  auto tremolo = static_cast<std::int32_t>(std::lround(tri * (deepTremolo_ ? 4.8 : 1.0) * kLogUnitsPerDb));

  std::int64_t vp = static_cast<std::int64_t>(step % kVibratoPeriod);
  constexpr std::int64_t q = kVibratoPeriod / 4;
  std::int64_t v = vp < q ? vp : vp < 3 * q ? 2 * q - vp : vp - 4 * q;  // -q..q
  static const double kShallow = std::exp2(7.0 / 1200.0) - 1.0, kDeep = std::exp2(14.0 / 1200.0) - 1.0;
  const double depth = deepVibrato_ ? kDeep : kShallow;
  auto vib16 = static_cast<std::int64_t>(std::lround(depth * 65536.0 * double(v) / double(q)));

  for (Operator& op : ops_) {
    std::int64_t inc = static_cast<std::int64_t>(op.baseInc);
    if (op.vib) inc += (inc * vib16) >> 16;
    op.inc = static_cast<std::uint32_t>(inc);
    op.blockAtt = op.attBase + (op.am ? tremolo : 0);
  }
}

std::size_t Opl2::samplesToCsm() const {
  return csm_ && timer1_.running ? timer1_.remaining : std::numeric_limits<std::size_t>::max();
}

// Timer 1 counts every 4 samples (80 us); in CSM mode its overflow keys all
// channels on for one sample.
void Opl2::stepTimer(std::size_t samples) {
  if (!timer1_.running) return;
  bool overflow = false;
  while (samples >= timer1_.remaining) {
    samples -= timer1_.remaining;
    timer1_.remaining = (256u - timer1_.preset) * 4u;
    overflow = true;
  }
  timer1_.remaining -= static_cast<std::uint32_t>(samples);
  if (overflow && csm_) {
    for (Operator& op : ops_) setKey(op, kKeyCsm, true);
    csmPulse_ = true;
  }
}

void Opl2::generate(std::int16_t* out, std::size_t n) {
  while (n > 0) {
    std::size_t len = std::min<std::size_t>(n, kBlock - sampleCount_ % kBlock);
    len = std::min(len, samplesToCsm());
    bool pulse = csmPulse_;
    if (pulse) len = 1;

    beginBlock();
    std::int32_t acc[kBlock] = {};
    // The melodic pairs that sound, up to four at a time; in rhythm mode the bass
    // drum's (channel 6) on its own, at twice a channel's level.
    Pair pairs[kChannels];
    int sounding = 0;
    int melodic = rhythm_ ? 6 : kChannels;
    for (int ch = 0; ch < melodic; ++ch) {
      const Channel& c = channels_[ch];
      if (!quietPair(mod(ch), car(ch), len))
        pairs[sounding++] = pair(mod(ch), car(ch), c.feedback, c.additive ? Mix::Additive : Mix::Fm);
    }
    // Four at a time, but five as three and two: a pair alone keeps the
    // processor waiting on its feedback.
    int k = 0;
    for (; sounding - k >= 4 && sounding - k != 5; k += 4) renderPairs<4>(pairs + k, acc, len);
    if (sounding - k == 5) renderPairs<3>(pairs + k, acc, len), k += 3;
    switch (sounding - k) {
      case 3: renderPairs<3>(pairs + k, acc, len); break;
      case 2: renderPairs<2>(pairs + k, acc, len); break;
      case 1: renderPairs<1>(pairs + k, acc, len); break;
      default: break;
    }
    if (rhythm_ && !quietPair(mod(6), car(6), len)) {
      const Channel& c = channels_[6];
      const Pair bassDrum = pair(mod(6), car(6), c.feedback, c.additive ? Mix::CarrierOnly : Mix::Fm);
      renderPairs<1, 2>(&bassDrum, acc, len);
    }
    if (rhythm_) renderDrums(acc, len);
    for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));

    if (pulse) {
      for (Operator& op : ops_) setKey(op, kKeyCsm, false);
      csmPulse_ = false;
    }
    stepTimer(len);
    sampleCount_ += len;
    out += len;
    n -= len;
  }
}

// From this attenuation on, every output of an operator is 0; outside the
// attack its attenuation only grows, so it stays silent until keyed again.
bool Opl2::pastAudibility(const Operator& op) {
  return op.stage != Stage::Attack && (op.env >> kEnvToLog) + op.blockAtt >= kInaudible;
}

// A pair whose operators are both off, or both past audibility, makes no
// sound this block: only its envelopes and phases move on. True if so.
bool Opl2::quietPair(Operator& m, Operator& c, std::size_t len) {
  if (m.stage == Stage::Off && c.stage == Stage::Off) {
    m.phase += m.inc * static_cast<std::uint32_t>(len);
    c.phase += c.inc * static_cast<std::uint32_t>(len);
    m.out1 = m.out2 = 0;
    return true;
  }
  if (!pastAudibility(m) || !pastAudibility(c)) return false;
  for (std::size_t i = 0; i < len; ++i) {
    stepEnvelope(m.env, m.stage, m);
    stepEnvelope(c.env, c.stage, c);
  }
  m.phase += m.inc * static_cast<std::uint32_t>(len);
  c.phase += c.inc * static_cast<std::uint32_t>(len);
  m.out2 = len >= 2 ? 0 : m.out1;
  m.out1 = 0;
  return true;
}

// Two operators in series (the modulator's output shifts the carrier's phase)
// or side by side (both heard), or the carrier alone heard; the modulator may
// feed back on itself by the mean of its last two outputs, up to 4 pi at
// feedback 7.
Opl2::Pair Opl2::pair(Operator& m, Operator& c, int feedback, Mix mix) {
  return Pair{&m, &c, 9 - feedback, feedback ? -1 : 0, mix == Mix::Fm ? -1 : 0, mix == Mix::Additive ? -1 : 0};
}

// One operator through a block: sample by sample, the attenuation its
// output takes and the index of its phase in the wave (before modulation).
struct Opl2::OperatorBlock {
  std::int32_t att[kBlock];
  std::int32_t index[kBlock];
};

// One pair's running state, held in registers through a block: nothing in
// it is reloaded after a write to the block's sums.
struct Opl2::Running {
  std::int32_t out1, out2;
  const std::uint16_t *mWave, *cWave;
  int fbShift, fbMask, modMask, addMask;
  const OperatorBlock *mBlock, *cBlock;

  Running(const Pair& p, const OperatorBlock* m, const OperatorBlock* c)
      : out1(p.m->out1), out2(p.m->out2), mWave(p.m->wave), cWave(p.c->wave), fbShift(p.fbShift),
        fbMask(p.fbMask), modMask(p.modMask), addMask(p.addMask), mBlock(m), cBlock(c) {}

  void store(const Pair& p) const {
    p.m->out1 = out1;
    p.m->out2 = out2;
  }

  // The pair's sample i of the block, at one channel's level.
  [[gnu::always_inline]] std::int32_t next(std::size_t i, const std::int16_t* table) {
    std::int32_t fb = ((out1 + out2) >> fbShift) & fbMask;
    std::int32_t mo = operatorOut(table, mWave, mBlock->index[i] + fb, mBlock->att[i]);
    out2 = out1;
    out1 = mo;
    std::int32_t co = operatorOut(table, cWave, cBlock->index[i] + (mo & modMask), cBlock->att[i]);
    return co + (mo & addMask);
  }
};

// The phase steps by the same amount every sample of a block.
void Opl2::phaseBlock(Operator& op, std::int32_t* index, std::size_t len) {
  const std::uint32_t phase = op.phase, inc = op.inc;
  typedef std::uint32_t Words __attribute__((vector_size(16)));
  Words p = {phase, phase + inc, phase + 2 * inc, phase + 3 * inc};
  const Words step = Words{} + 4 * inc;
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4, p += step) {
    Words v = p >> 22;
    std::memcpy(index + i, &v, sizeof v);
  }
  for (; i < len; ++i) index[i] = static_cast<std::int32_t>((phase + static_cast<std::uint32_t>(i) * inc) >> 22);
  op.phase = phase + static_cast<std::uint32_t>(len) * inc;
}

// Four attenuations or phase indices, in one vector register where the
// processor has them.
typedef std::int32_t Ints __attribute__((vector_size(16)));

// The same steps as stepEnvelope, sample by sample. Decay and release are
// straight lines up to the step that reaches their limit, so their
// attenuations are counted out without a test per sample; the stages that
// hold still are filled at once.
void Opl2::envelopeBlock(Operator& op, std::int32_t* att, std::size_t len) {
  std::int32_t env = op.env;
  Stage stage = op.stage;
  const std::int32_t base = op.blockAtt;
  const bool sustained = op.egSustained;
  std::size_t i = 0;
  auto put = [&] { att[i++] = heldAttenuation((env >> kEnvToLog) + base); };
  // Adds inc once per sample for as long as env stays below limit; true when
  // the step that reaches it falls in this block (as sample i).
  auto line = [&](std::int32_t inc, std::int32_t limit) {
    const std::int64_t need = std::int64_t{limit} - env;
    const auto left = static_cast<std::int64_t>(len - i);
    std::int64_t plain = left;
    if (need <= 0)
      plain = 0;
    else if (inc > 0)
      plain = std::min(left, (need + inc - 1) / inc - 1);
    std::int32_t* a = att + i;
    const auto count = static_cast<std::int32_t>(plain);
    std::int32_t j = 0;
    // Four samples at a time in one vector register where there is one.
    Ints e = {env + inc, env + 2 * inc, env + 3 * inc, env + 4 * inc};
    const Ints step = Ints{} + 4 * inc, held = Ints{} + kInaudible;
    for (; j + 4 <= count; j += 4, e += step) {
      Ints v = (e >> kEnvToLog) + base;
      Ints below = v < held;
      v = (v & below) | (held & ~below);
      std::memcpy(a + j, &v, sizeof v);
    }
    for (; j < count; ++j) a[j] = heldAttenuation(((env + (j + 1) * inc) >> kEnvToLog) + base);
    env += static_cast<std::int32_t>(plain) * inc;
    i += static_cast<std::size_t>(plain);
    return i < len;
  };
  while (i < len) {
    if (stage == Stage::Attack) {
      const std::uint32_t coef = op.attackCoef;
      while (i < len && stage == Stage::Attack) {
        env -= static_cast<std::int32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(env + kAttackBias)) * coef) >> 32);
        if (env <= 0) {
          env = 0;
          stage = Stage::Decay;
        }
        put();
      }
    } else if (stage == Stage::Decay) {
      const std::int32_t level = op.sustainLevel;
      if (line(op.decayInc, level)) {
        env = std::max(env, level);
        stage = sustained ? Stage::Sustain : Stage::Release;
        put();
      }
    } else if (stage == Stage::Release) {
      if (line(op.releaseInc, kEnvMax)) {
        env = kEnvMax;
        stage = Stage::Off;
        put();
      }
    } else {  // sustain and off: the attenuation stands
      const std::int32_t held = heldAttenuation((env >> kEnvToLog) + base);
      const Ints four = Ints{} + held;
      for (; i + 4 <= len; i += 4) std::memcpy(att + i, &four, sizeof four);
      for (; i < len; ++i) att[i] = held;
    }
  }
  op.env = env;
  op.stage = stage;
}

// One to four pairs side by side, sample by sample: a modulator feeding back
// on itself waits for its last output at every sample, and with more pairs in
// the loop the processor has the others' work to do meanwhile. The envelopes
// and phases go first, each operator's through the whole block.
template <int N, int Gain>
void Opl2::renderPairs(const Pair* pairs, std::int32_t* acc, std::size_t len) {
  static_assert(N >= 1 && N <= 4);
  const std::int16_t* table = tables().out.data();
  OperatorBlock blocks[N][2];
  for (int k = 0; k < N; ++k) {
    for (int o = 0; o < 2; ++o) {
      Operator& op = o == 0 ? *pairs[k].m : *pairs[k].c;
      envelopeBlock(op, blocks[k][o].att, len);
      phaseBlock(op, blocks[k][o].index, len);
    }
  }
  auto running = [&](int k) { return Running(pairs[k], &blocks[k][0], &blocks[k][1]); };
  Running r0 = running(0), r1 = running(N > 1 ? 1 : 0), r2 = running(N > 2 ? 2 : 0), r3 = running(N > 3 ? 3 : 0);
  for (std::size_t i = 0; i < len; ++i) {
    std::int32_t sum = r0.next(i, table);
    if constexpr (N > 1) sum += r1.next(i, table);
    if constexpr (N > 2) sum += r2.next(i, table);
    if constexpr (N > 3) sum += r3.next(i, table);
    acc[i] += sum * Gain;
  }
  r0.store(pairs[0]);
  if constexpr (N > 1) r1.store(pairs[1]);
  if constexpr (N > 2) r2.store(pairs[2]);
  if constexpr (N > 3) r3.store(pairs[3]);
}

// Rhythm mode: channel 6 becomes the bass drum (a pair, above) and the four
// operators of channels 7 and 8 one drum each. The drums sound at twice a
// channel's level.
// Hi-hat, snare and cymbal are square waves whose sign comes from their
// operators' phases mixed with a noise generator (a 23-bit shift register);
// the tom-tom is a plain operator.
void Opl2::renderDrums(std::int32_t* acc, std::size_t len) {
  Operator* drums[4] = {&mod(7), &car(7), &mod(8), &car(8)};  // hi-hat, snare, tom-tom, cymbal
  if (std::all_of(std::begin(drums), std::end(drums), [](const Operator* op) { return op->stage == Stage::Off; })) {
    for (Operator* op : drums) op->phase += op->inc * static_cast<std::uint32_t>(len);
    return;
  }
  const std::int16_t* table = tables().out.data();
  Operator& hh = *drums[0];
  Operator& sd = *drums[1];
  Operator& tt = *drums[2];
  Operator& tc = *drums[3];
  for (std::size_t i = 0; i < len; ++i) {
    std::uint32_t bit = ((noise_ >> 22) ^ (noise_ >> 17)) & 1;
    noise_ = ((noise_ << 1) | bit) & 0x7FFFFF;
    std::int32_t att[4];
    for (int d = 0; d < 4; ++d) {
      Operator& op = *drums[d];
      stepEnvelope(op.env, op.stage, op);
      att[d] = heldAttenuation((op.env >> kEnvToLog) + op.blockAtt);
    }
    auto hhIndex = static_cast<std::int32_t>(hh.phase >> 22);
    auto tcIndex = static_cast<std::int32_t>(tc.phase >> 22);
    auto sdIndex = static_cast<std::int32_t>(sd.phase >> 22);
    // Two operators' square waves at unrelated pitches give the metallic ring.
    std::int32_t ring = ((hhIndex >> 9) ^ (hhIndex >> 7) ^ (tcIndex >> 9) ^ (tcIndex >> 8)) & 1;
    auto noise = static_cast<std::int32_t>(bit);
    std::int32_t sum = 0;
    sum += operatorOut(table, hh.wave, ((ring ^ noise) << 9) | (noise ? 0x0C0 : 0x040), att[0]);
    sum += operatorOut(table, sd.wave, ((((sdIndex >> 8) ^ noise) & 1) << 9) | 0x100, att[1]);
    sum += operatorOut(table, tt.wave, static_cast<std::int32_t>(tt.phase >> 22), att[2]);
    sum += operatorOut(table, tc.wave, (ring << 9) | 0x100, att[3]);
    acc[i] += sum * 2;
    for (Operator* op : drums) op->phase += op->inc;
  }
}

}  // namespace pc
