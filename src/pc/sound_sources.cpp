#include "pc/sound_sources.h"

#include <algorithm>

namespace pc {

Biquad::Biquad(double cutoffHz, double q, double rate) {
  double k = std::tan(std::numbers::pi * cutoffHz / rate), norm = 1 / (1 + k / q + k * k);
  b0 = static_cast<float>(k * k * norm);
  b1 = 2 * b0;
  b2 = b0;
  a1 = static_cast<float>(2 * (k * k - 1) * norm);
  a2 = static_cast<float>((1 - k / q + k * k) * norm);
}

// ---- PC speaker --------------------------------------------------------------------

void SpeakerSource::apply(Units u, const SpeakerEvent& e) {
  Timer::SpeakerState old = state_;
  state_ = e.state;
  bool gateRose = state_.gate && !old.gate;
  bool gateFell = !state_.gate && old.gate;
  Units count = unitsOfClocks(state_.count);
  switch (state_.mode) {
    case 0:
      // Interrupt on terminal count: a load drives OUT low for `count`
      // clocks, then it goes high and stays there. A low gate holds the
      // count where it is.
      if (e.countLoaded) {
        if (state_.gate) {
          out_ = Out::OneShot;
          origin_ = u + count;
        } else {
          out_ = Out::Low;
          frozenLow_ = count;
        }
      } else if (gateFell && out_ == Out::OneShot && u < origin_) {
        out_ = Out::Low;
        frozenLow_ = origin_ - u;
      } else if (gateRose && out_ == Out::Low) {
        out_ = Out::OneShot;
        origin_ = u + frozenLow_;
      }
      break;
    case 2:
    case 3:
      // Rate generator and square wave: a low gate forces OUT high; a rising
      // gate or a new count starts the period again. A square wave is high
      // for the longer half of an odd count; a rate generator is low for one
      // clock per period.
      if (!state_.gate) {
        out_ = Out::High;
      } else if (e.countLoaded || gateRose || out_ != Out::Periodic || old.mode != state_.mode) {
        out_ = Out::Periodic;
        origin_ = u;
        period_ = count;
        high_ = state_.mode == 3 ? unitsOfClocks((state_.count + 1) / 2) : count - kUnitsPerClock;
      }
      break;
    default:
      // The one-shot and strobe modes give single short pulses: inaudible.
      out_ = Out::High;
      break;
  }
}

Units SpeakerSource::highTime(Units a, Units b) const {
  if (!state_.enabled || b <= a) return 0;
  switch (out_) {
    case Out::Low:
      return 0;
    case Out::High:
      return b - a;
    case Out::OneShot:
      return b <= origin_ ? 0 : b - std::max(a, origin_);
    case Out::Periodic: {
      // High time from the phase origin to x: whole periods, then the part
      // of the last one.
      auto upTo = [this](Units x) { return x / period_ * high_ + std::min(x % period_, high_); };
      return upTo(b - origin_) - upTo(a - origin_);
    }
  }
  return 0;
}

// Silent and idle: no change before the end of the block, the cone
// pushed nowhere, the speaker's switching settled and nothing left of its
// last sound, so every frame is 0 and nothing in the model moves.
bool SpeakerSource::idle(std::uint64_t endFrame) const {
  if (!events_.empty() && unitsOfClocks(events_.front().time) < unitsOfFrame(endFrame)) return false;
  if (state_.enabled && out_ != Out::Low) return false;
  if (glide_ != 0) return false;
  if (state_.enabled ? !(on_ && rest_ == 0 && fade_ >= 1) : on_) return false;
  for (const Biquad* cone : {&cone1_, &cone2_, &cone3_})
    if (cone->z1 != 0 || cone->z2 != 0) return false;
  return true;
}

float SpeakerSource::shape(float level) {
  constexpr double kRate = double(kOversample) * kMixerRate;
  static const float kSlow = static_cast<float>(1 - std::exp(-2 * std::numbers::pi * 20 / kRate));
  static const float kFast = static_cast<float>(1 - std::exp(-1 / (0.001 * kRate)));
  static const float kGlide = static_cast<float>(std::exp(-1 / (0.002 * kRate)));
  static const float kFadeStep = static_cast<float>(1 / (0.020 * kRate));
  // The cone's position, 0..1, without the carrier.
  const float cone = cone3_(cone2_(cone1_(level)));
  const bool on = state_.enabled;
  if (on && !on_) {
    fade_ = 0;
  } else if (!on && on_) {
    glide_ = lastOut_;
    rest_ = 0;
  }
  on_ = on;
  float out = 0;
  if (on) {
    // The rest is found quickly at first, then followed ever more slowly
    // as the sound fades in, so it takes up none of the sound itself.
    float f = fade_ < 1 ? 0.5f - 0.5f * std::cos(static_cast<float>(std::numbers::pi) * fade_) : 1.0f;
    rest_ += (kSlow + (kFast - kSlow) * (1 - f) * (1 - f)) * (cone - rest_);
    fade_ = std::min(1.0f, fade_ + kFadeStep);
    out = (cone - rest_) * gain() * f;
  }
  out += glide_;
  glide_ *= kGlide;
  lastOut_ = out;
  return out;
}

bool SpeakerSource::render(std::uint64_t firstFrame, float* out, std::size_t frames) {
  if (frames == 0) return false;
  if (idle(firstFrame + frames)) {
    std::fill(out, out + frames, 0.0f);
    position_ = unitsOfFrame(firstFrame + frames);
    return false;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    const Units frameStart = unitsOfFrame(firstFrame + i);
    float value = 0;
    for (int sub = 0; sub < kOversample; ++sub) {
      Units fa = frameStart + kUnitsPerFrame * Units(sub) / kOversample;
      Units fb = frameStart + kUnitsPerFrame * Units(sub + 1) / kOversample;
      position_ = std::max(position_, fa);
      Units high = 0;
      while (!events_.empty() && unitsOfClocks(events_.front().time) < fb) {
        Units u = std::max(unitsOfClocks(events_.front().time), position_);
        high += highTime(position_, u);
        position_ = u;
        apply(u, events_.front().event);
        events_.pop_front();
      }
      high += highTime(position_, fb);
      position_ = fb;
      float level = static_cast<float>(double(high) / double(fb - fa));
      value = shape(level);
    }
    out[i] = value;
  }
  return true;
}

// ---- parallel-port DAC ------------------------------------------------------------

bool DacSource::render(std::uint64_t firstFrame, float* out, std::size_t frames) {
  // Silent and idle: the level held and the DC blocker settled on it.
  bool quiet = events_.empty() || unitsOfClocks(events_.front().time) >= unitsOfFrame(firstFrame + frames);
  if (quiet && dc_.x1 == level_ && dc_.y1 == 0) {
    std::fill(out, out + frames, 0.0f);
    return false;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    Units fa = unitsOfFrame(firstFrame + i), fb = fa + kUnitsPerFrame;
    Units position = fa;
    double sum = 0;
    while (!events_.empty() && unitsOfClocks(events_.front().time) < fb) {
      Units u = std::max(unitsOfClocks(events_.front().time), position);
      sum += double(level_) * double(u - position);
      position = u;
      level_ = (events_.front().level - 128) / 128.0f;
      events_.pop_front();
    }
    sum += double(level_) * double(fb - position);
    out[i] = dc_(static_cast<float>(sum / kUnitsPerFrame));
  }
  return true;
}

// ---- DMA cards --------------------------------------------------------------------

void PcmSource::apply(Units at, Timed& e) {
  if (auto* start = std::get_if<PcmStartEvent>(&e.what)) {
    samples_ = std::move(start->samples);
    rate_ = start->rate;
    start_ = at;
    double cutoff = std::min(0.45 * rate_, 20000.0);
    lp1_.setCutoff(cutoff);
    lp2_.setCutoff(cutoff);
  } else if (std::holds_alternative<Stop>(e.what)) {
    samples_.clear();
  } else {
    speaker_ = std::get<Speaker>(e.what).on;
  }
}

float PcmSource::frameValue(double pa, double pb) const {
  double lo = std::max(pa, 0.0), hi = std::min(pb, double(samples_.size()));
  double sum = 0;
  for (double i = std::floor(lo); i < hi; ++i) {
    double overlap = std::min(hi, i + 1) - std::max(lo, i);
    sum += overlap * (samples_[static_cast<std::size_t>(i)] - 128) / 128.0;
  }
  return static_cast<float>(sum / (pb - pa));
}

bool PcmSource::render(std::uint64_t firstFrame, float* out, std::size_t frames) {
  // Silent and idle: nothing playing, nothing to start, the filters settled.
  bool quiet = events_.empty() || unitsOfClocks(events_.front().time) >= unitsOfFrame(firstFrame + frames);
  if (quiet && samples_.empty() && lp1_.y == 0 && lp2_.y == 0) {
    std::fill(out, out + frames, 0.0f);
    return false;
  }
  // The filters run on local copies, which the compiler keeps in registers
  // (the output might otherwise alias their state); events see the members.
  LowPass lp1 = lp1_, lp2 = lp2_;
  // A frame's end is the next one's start: its position is carried over
  // while no event moves the phrase.
  double carried = 0;
  bool known = false;
  for (std::size_t i = 0; i < frames; ++i) {
    Units fa = unitsOfFrame(firstFrame + i), fb = fa + kUnitsPerFrame;
    if (!events_.empty() && unitsOfClocks(events_.front().time) < fb) {
      lp1_ = lp1;
      lp2_ = lp2;
      while (!events_.empty() && unitsOfClocks(events_.front().time) < fb) {
        apply(std::max(unitsOfClocks(events_.front().time), fa), events_.front());
        events_.pop_front();
      }
      lp1 = lp1_;
      lp2 = lp2_;
      known = false;
    }
    float x = 0;
    if (!samples_.empty()) {
      const double pa = known ? carried : position(fa), pb = position(fb);
      carried = pb;
      known = true;
      x = speaker_ ? frameValue(pa, pb) : 0.0f;
      if (pa >= double(samples_.size())) samples_.clear();
    } else {
      known = false;
    }
    out[i] = lp2(lp1(x));
  }
  lp1_ = lp1;
  lp2_ = lp2;
  return true;
}

}  // namespace pc
