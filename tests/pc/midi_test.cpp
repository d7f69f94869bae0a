#include <gtest/gtest.h>

#include "pc/midi_synth.h"
#include "pc/mpu401.h"
#include "sound_test_support.h"

namespace {

using namespace sound_test;

TEST(Mpu401, StatusBitsAndAcknowledgeBytes) {
  pc::Mpu401 mpu;
  auto status = [&] { return mpu.in(pc::Mpu401::kStatusPort, 0); };
  // Ready to receive (bit 6 clear), nothing to read (bit 7 set).
  EXPECT_EQ(status(), 0x80);
  mpu.out(pc::Mpu401::kStatusPort, 0xFF, 0);  // reset
  EXPECT_EQ(status(), 0x00);
  EXPECT_EQ(mpu.in(pc::Mpu401::kDataPort, 0), 0xFE);
  EXPECT_EQ(status(), 0x80);
  mpu.out(pc::Mpu401::kStatusPort, 0x3F, 0);  // UART mode
  EXPECT_TRUE(mpu.uartMode());
  EXPECT_EQ(status() & 0x80, 0);
  EXPECT_EQ(mpu.in(pc::Mpu401::kDataPort, 0), 0xFE);
  EXPECT_EQ(status(), 0x80);
  // In UART mode only a reset is heard, and acknowledged.
  mpu.out(pc::Mpu401::kStatusPort, 0x3F, 0);
  EXPECT_EQ(status(), 0x80);
  mpu.out(pc::Mpu401::kStatusPort, 0xFF, 0);
  EXPECT_FALSE(mpu.uartMode());
  EXPECT_EQ(mpu.in(pc::Mpu401::kDataPort, 0), 0xFE);
}

TEST(Mpu401, UartBytesReachTheMidiOutputAsMessagesInOrderWithTheirTimes) {
  std::vector<std::pair<pc::Clocks, pc::MidiMessage>> got;
  pc::MidiParser parser([&](pc::Clocks t, const pc::MidiMessage& m) { got.push_back({t, m}); });
  pc::Mpu401 mpu;
  mpu.setSink([&](pc::Clocks t, std::uint8_t b) { parser.feed(t, b); });
  pc::Clocks t = 0;
  auto send = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) mpu.out(pc::Mpu401::kDataPort, static_cast<std::uint8_t>(b), ++t);
  };
  send({0x90, 0x3C, 0x40});  // before UART mode: not MIDI
  mpu.out(pc::Mpu401::kStatusPort, 0x3F, t);
  t = 100;
  send({0xC0, 0x05, 0xC1, 0x05, 0xC2, 0x0E});   // the program changes: 101-106
  send({0x90, 0x45, 0x40, 0x48, 0x40});         // running status: 107-111
  send({0x92, 0x26, 0xF8, 0x40});               // a clock byte inside a message: 112-115
  send({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});   // system exclusive, skipped: 116-121
  send({0x40, 0x00});                           // data with no running status left: 122-123
  send({0x91, 0x45, 0x00, 0xE0, 0x00, 0x40});   // 124-129
  using M = pc::MidiMessage;
  std::vector<std::pair<pc::Clocks, M>> expected = {
      {102, M{0xC0, 0x05, 0}}, {104, M{0xC1, 0x05, 0}}, {106, M{0xC2, 0x0E, 0}},
      {109, M{0x90, 0x45, 0x40}}, {111, M{0x90, 0x48, 0x40}},
      {114, M{0xF8, 0, 0}}, {115, M{0x92, 0x26, 0x40}},
      {126, M{0x91, 0x45, 0x00}}, {129, M{0xE0, 0x00, 0x40}},
  };
  EXPECT_EQ(got, expected);
}

// ---- the synthesizer ---------------------------------------------------------------

class Synth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pc::defaultSoundFont().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  }
  // Renders one second of a synthesizer given these messages at 10 ms.
  static std::vector<float> play(std::initializer_list<pc::MidiMessage> messages) {
    pc::MidiSynth synth("");
    for (const auto& m : messages) synth.add(pc::msToClocks(10), m);
    std::vector<float> out(pc::kMixerRate);
    synth.render(0, out.data(), out.size());
    return out;
  }
  static double energy(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += double(v) * v;
    return e;
  }
};

TEST_F(Synth, NoteOnSoundsFromItsTime) {
  auto out = play({{0xC0, 0, 0}, {0x90, 60, 100}});
  std::vector<float> before(out.begin(), out.begin() + frameAtMs(9));
  EXPECT_LT(energy(before), 1e-9);
  EXPECT_GT(energy(out), 1.0);
}

TEST_F(Synth, ChannelIndexTwoIsADrumChannelWhateverProgramItIsGiven) {
  // Key 38 is the snare in a drum kit, a low piano note elsewhere. On
  // channel index 2 it sounds as on the General MIDI drum channel (9) with
  // the same kit: the kit a program change asks for (14 is a room kit in
  // Debian's SoundFont), else the standard kit (there is no kit 20).
  auto standardKit = play({{0x99, 38, 100}});
  auto roomKit = play({{0xC9, 14, 0}, {0x99, 38, 100}});
  ASSERT_GT(energy(standardKit), 0.1);
  EXPECT_EQ(play({{0x92, 38, 100}}), standardKit);
  EXPECT_EQ(play({{0xC2, 14, 0}, {0x92, 38, 100}}), roomKit);
  EXPECT_EQ(play({{0xC2, 20, 0}, {0x92, 38, 100}}), standardKit);
  EXPECT_EQ(play({{0xB2, 0, 0}, {0xC2, 0, 0}, {0x92, 38, 100}}), standardKit);  // a bank select changes nothing
  EXPECT_NE(play({{0x90, 38, 100}}), standardKit);
}

TEST(MidiSynth, WithoutASoundFontStaysSilent) {
  pc::MidiSynth synth("/nonexistent/none.sf2");
  synth.add(0, {0x90, 60, 100});
  std::vector<float> out(4800, 1.0f);
  synth.render(0, out.data(), out.size());
  EXPECT_TRUE(synth.ready());
  EXPECT_EQ(out, std::vector<float>(4800, 0.0f));
}

}  // namespace

namespace {

using namespace sound_test;

TEST(MidiThroughTheMachine, UartBytesSoundFromTheirTimeTheSameOnEveryRun) {
  if (pc::defaultSoundFont().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  auto run = [] {
    pc::Machine m(quietConfig(), nullptr);
    m.outPort(0x331, 0x3F);
    EXPECT_EQ(m.inPort(0x330), 0xFE);
    m.delay(pc::msToClocks(200));
    for (std::uint8_t b : {0xC0, 0x00, 0x90, 0x45, 0x40, 0x92, 0x26, 0x40}) m.outPort(0x330, b);
    m.delay(pc::msToClocks(400));
    std::vector<int> out;
    for (int i = 0; i < 10; ++i) {  // in pieces, as the file output renders
      auto part = renderLeft(m.mixer(), frameAtMs(60));
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  auto out = run();
  EXPECT_LT(peak(out, 0, frameAtMs(199)), 2);
  EXPECT_GT(rms(out, frameAtMs(200), frameAtMs(400)), 500);
  EXPECT_EQ(run(), out);
}

}  // namespace
