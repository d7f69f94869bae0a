// The two-operator, nine-channel FM synthesizer chip (YM3812, "OPL2").
//
// The chip core only: its register file and the sound it makes, one output
// sample per 72 cycles of its 3.58 MHz clock (49,716 per second). It knows
// nothing of the bus or of virtual time; whoever owns it decides when each
// register write lands between samples.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class Opl2 {
 public:
  static constexpr double kSampleRate = 49716.0;  // 14.31818 MHz / 288
  static constexpr int kChannels = 9;
  static constexpr int kOperators = 18;

  Opl2();
  void reset();
  void write(std::uint8_t reg, std::uint8_t value);
  // Mono output; a full-volume channel peaks at about +/-4095 and the sum is
  // clipped to 16 bits as the chip's output stage does.
  void generate(std::int16_t* out, std::size_t n);

 private:
  enum class Stage : std::uint8_t { Attack, Decay, Sustain, Release, Off };

  // Sources that can hold an operator keyed on; it sounds while any does.
  enum KeySource : std::uint8_t { kKeyChannel = 1, kKeyRhythm = 2, kKeyCsm = 4 };

  struct Operator {
    // Registers 20h, 40h, 60h, 80h, E0h.
    bool am = false, vib = false, egSustained = false, ksr = false;
    std::uint8_t mult = 0, ksl = 0, tl = 0;
    std::uint8_t ar = 0, dr = 0, sl = 0, rr = 0, waveSel = 0;

    // Derived from the registers and the channel's pitch.
    std::uint64_t baseInc = 0;  // phase step per sample, before vibrato
    std::int32_t attBase = 0;   // total + key scale level, log units
    std::uint32_t attackCoef = 0;
    std::int32_t decayInc = 0, releaseInc = 0, sustainLevel = 0;
    const std::uint16_t* wave = nullptr;

    // Running state.
    std::uint32_t phase = 0, inc = 0;
    std::int32_t env = 0;     // attenuation, 0.1875 dB units << 20
    std::int32_t blockAtt = 0;  // attBase plus tremolo for the current block
    Stage stage = Stage::Off;
    std::uint8_t keys = 0;
    std::int32_t out1 = 0, out2 = 0;  // last two outputs, for feedback
  };

  struct Channel {
    std::uint16_t fnum = 0;
    std::uint8_t block = 0, feedback = 0;
    bool keyOn = false, additive = false;
  };

  // Timer 1, kept here only because in CSM mode its overflow keys the
  // channels; the status flags belong to whoever answers the bus.
  struct Timer {
    std::uint8_t preset = 0;
    bool running = false;
    std::uint32_t remaining = 0;  // samples to the next overflow
  };

  Operator& mod(int ch) { return ops_[ch * 2]; }
  Operator& car(int ch) { return ops_[ch * 2 + 1]; }
  Operator* slotOperator(std::uint8_t slot);
  int slotChannel(std::uint8_t slot) const;

  void writeOperator(std::uint8_t reg, std::uint8_t value);
  void writeChannel(std::uint8_t reg, std::uint8_t value);
  void writeRhythm(std::uint8_t value);
  void writeTimerControl(std::uint8_t value);
  void updateChannel(int ch);
  void updateOperator(Operator& op, const Channel& c);
  void setKey(Operator& op, KeySource source, bool on);

  static bool pastAudibility(const Operator& op);
  static void stepEnvelope(std::int32_t& env, Stage& stage, const Operator& op);
  // Steps an operator's envelope through a block, writing for every sample
  // the attenuation its output takes (after that sample's step).
  static void envelopeBlock(Operator& op, std::int32_t* att, std::size_t len);
  // Writes the operator's phase index for every sample of a block and moves
  // its phase on past it.
  static void phaseBlock(Operator& op, std::int32_t* index, std::size_t len);
  void beginBlock();
  std::size_t samplesToCsm() const;
  void stepTimer(std::size_t samples);
  enum class Mix : std::uint8_t { Fm, Additive, CarrierOnly };
  // Two operators rendered together, and how their outputs mix.
  struct Pair {
    Operator *m, *c;
    int fbShift, fbMask;  // feedback: (out1 + out2) >> fbShift, masked to 0 without it
    int modMask;          // the modulator's output, masked, moves the carrier's phase
    int addMask;          // and is heard beside the carrier's
  };
  struct OperatorBlock;
  struct Running;
  static bool quietPair(Operator& m, Operator& c, std::size_t len);
  static Pair pair(Operator& m, Operator& c, int feedback, Mix mix);
  // Gain: the pairs' sum is heard at this many times a channel's level.
  template <int N, int Gain = 1>
  static void renderPairs(const Pair* pairs, std::int32_t* acc, std::size_t len);
  void renderDrums(std::int32_t* acc, std::size_t len);

  std::array<Operator, kOperators> ops_{};
  std::array<Channel, kChannels> channels_{};
  bool waveSelectEnable_ = false, csm_ = false, noteSelect_ = false;
  bool deepTremolo_ = false, deepVibrato_ = false, rhythm_ = false;
  std::uint8_t rhythmKeys_ = 0;
  Timer timer1_{};
  bool csmPulse_ = false;
  std::uint64_t sampleCount_ = 0;  // drives tremolo and vibrato
  std::uint32_t noise_ = 1;
};

}  // namespace pc
