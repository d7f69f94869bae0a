#include <gtest/gtest.h>

#include "pc/mixer.h"
#include "pc/output_stage.h"
#include "sound_test_support.h"

namespace {

using namespace sound_test;

// The first virtual time that falls in frame f.
pc::Clocks timeOfFrame(std::uint64_t f) { return (f * pc::kTimerHz + pc::kMixerRate - 1) / pc::kMixerRate; }

TEST(OutputStage, AStepInLeavesNoSteadyOffsetWithinASecond) {
  // A source that jumps and stays (an FM channel left at an offset, a DAC
  // held away from 80h): the step is heard, the offset is gone within a
  // second.
  std::vector<float> mono(pc::kMixerRate * 3 / 2, 0.5f);
  std::vector<std::int16_t> stereo(2 * mono.size());
  pc::OutputStage stage;
  stage.write(mono.data(), stereo.data(), mono.size());
  EXPECT_NEAR(stereo[0], 0.5 * 32767, 100);
  EXPECT_EQ(stereo[0], stereo[1]);
  int largest = 0;
  for (std::size_t i = 2 * pc::kMixerRate; i < stereo.size(); ++i) largest = std::max(largest, std::abs(int(stereo[i])));
  EXPECT_EQ(largest, 0);
}

TEST(Mixer, RendersAnEventInTheFrameOfItsTime) {
  pc::SoundQueue queue;
  pc::Mixer mixer(queue);
  queue.push(timeOfFrame(1000), pc::DacEvent{0xFF});
  auto out = renderLeft(mixer, 2000);
  EXPECT_EQ(peak(out, 0, 1000), 0);
  EXPECT_GT(out[1000], 0);
  EXPECT_GT(out[1001], 10000);
  EXPECT_EQ(mixer.position(), 2000u);
}

TEST(Mixer, RendersAnEventQueuedLateAtOnce) {
  pc::SoundQueue queue;
  pc::Mixer mixer(queue);
  renderLeft(mixer, 2000);
  queue.push(timeOfFrame(500), pc::DacEvent{0x00});  // its frame has gone by
  auto out = renderLeft(mixer, 100);
  EXPECT_LT(out[0], -10000);
}

TEST(Mixer, DiscardedSoundIsNeitherKeptNorRendered) {
  pc::SoundQueue queue;
  pc::Mixer mixer(queue);
  mixer.discardSound();
  queue.push(0, pc::DacEvent{0xFF});
  std::vector<pc::SoundEvent> kept;
  EXPECT_TRUE(queue.takeAll(kept));
  EXPECT_TRUE(kept.empty());
}

TEST(Mixer, ParallelPortLevelsAreCentredOn80h) {
  // Each write moves the output at once by the change of level: a swing of
  // 80h is 0.87 of full scale, the speech level of the mix. (The output is AC-coupled, so
  // a level held long drifts back to the middle.)
  pc::Machine m(quietConfig(), nullptr);
  const std::uint8_t levels[] = {0x80, 0xC0, 0x80, 0x40, 0x90, 0x70, 0x80};
  std::vector<pc::Clocks> times;
  for (std::uint8_t level : levels) {
    m.delay(pc::msToClocks(2));
    times.push_back(m.now());
    m.outPort(0x22F, level);
  }
  auto out = renderLeft(m.mixer(), frameAtMs(2 * std::size(levels) + 2));
  int previous = 0x80;
  for (std::size_t i = 0; i < std::size(levels); ++i) {
    SCOPED_TRACE(i);
    std::size_t f = pc::frameOfClocks(times[i]);
    int jump = out[f + 1] - out[f - 1];
    EXPECT_NEAR(jump, (levels[i] - previous) * 223, 300);
    previous = levels[i];
  }
  EXPECT_EQ(peak(out, 0, pc::frameOfClocks(times[1])), 0);
}

// A phrase of a 1 kHz square wave on the Sound Blaster, as the program
// starts it.
void startBlasterPhrase(pc::Machine& m, std::uint32_t buffer, std::size_t n) {
  std::uint8_t* samples = m.memory(buffer, n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = (i / 5) % 2 ? 0xE0 : 0x20;  // tc 0x9C: 10 kHz
  m.outPort(0x226, 1);
  m.outPort(0x226, 0);
  ASSERT_EQ(m.inPort(0x22A), 0xAA);
  for (std::uint8_t b : {std::uint8_t{0xD1}, std::uint8_t{0x40}, std::uint8_t{0x9C}, std::uint8_t{0x14},
                         static_cast<std::uint8_t>((n - 1) & 0xFF), static_cast<std::uint8_t>((n - 1) >> 8)})
    m.outPort(0x22C, b);
  m.outPort(0x0A, 5);
  m.outPort(0x0C, 0);
  m.outPort(0x0B, 0x49);
  m.outPort(0x02, buffer & 0xFF);
  m.outPort(0x02, (buffer >> 8) & 0xFF);
  m.outPort(0x03, (n - 1) & 0xFF);
  m.outPort(0x03, (n - 1) >> 8);
  m.outPort(0x83, static_cast<std::uint8_t>(buffer >> 16));
  m.outPort(0x0A, 1);
}

TEST(Mixer, BlasterPhrasePlaysAtItsRateUntilAResetStopsIt) {
  pc::Machine m(quietConfig(), nullptr);
  m.delay(pc::msToClocks(20));
  startBlasterPhrase(m, 0x30000, 10000);  // a second's worth
  m.delay(pc::msToClocks(200));
  m.outPort(0x226, 1);  // the next phrase's reset
  m.outPort(0x226, 0);
  m.delay(pc::msToClocks(100));
  // The buffer is reused at once: the phrase already has its samples.
  std::fill_n(m.memory(0x30000, 10000), 10000, 0x80);
  auto out = renderLeft(m.mixer(), frameAtMs(320));
  EXPECT_EQ(peak(out, 0, frameAtMs(19)), 0);
  EXPECT_NEAR(frequencyHz(out, frameAtMs(30), frameAtMs(210)), 1000.0, 1.0);
  EXPECT_GT(rms(out, frameAtMs(30), frameAtMs(210)), 5000);
  EXPECT_LT(peak(out, frameAtMs(225), frameAtMs(320)), 250);
}

TEST(Mixer, ANewBlasterPhraseReplacesTheOldOne) {
  pc::Machine m(quietConfig(), nullptr);
  startBlasterPhrase(m, 0x30000, 10000);
  m.delay(pc::msToClocks(100));
  startBlasterPhrase(m, 0x40000, 1000);  // a tenth of a second
  m.delay(pc::msToClocks(300));
  auto out = renderLeft(m.mixer(), frameAtMs(300));
  EXPECT_GT(rms(out, frameAtMs(110), frameAtMs(190)), 5000);
  EXPECT_LT(peak(out, frameAtMs(215), frameAtMs(300)), 250);
}

TEST(Mixer, SameEventsGiveTheSameSoundWhateverTheBlockSizes) {
  auto run = [](std::size_t block) {
    pc::Machine m(quietConfig(), nullptr);
    m.outPort(0x43, 0xB6);
    m.outPort(0x42, 0x00);
    m.outPort(0x42, 0x0A);
    m.outPort(0x61, 3);
    startBlasterPhrase(m, 0x30000, 3000);
    m.delay(pc::msToClocks(150));
    m.outPort(0x22F, 0xF0);
    m.delay(pc::msToClocks(150));
    std::vector<int> all;
    while (all.size() < frameAtMs(300)) {
      auto part = renderLeft(m.mixer(), block);
      all.insert(all.end(), part.begin(), part.end());
    }
    all.resize(frameAtMs(300));
    return all;
  };
  EXPECT_EQ(run(4800), run(333));
}

TEST(Mixer, SilentIdleStretchesAreExactlyQuietAndSoundResumesAsEver) {
  // Each source falls silent and idle for a second (where rendering skips
  // it), then sounds again; any block size gives the same sound.
  auto run = [](std::size_t block) {
    pc::Machine m(quietConfig(), nullptr);
    auto fm = [&](std::uint8_t reg, std::uint8_t value) {
      m.outPort(0x388, reg);
      m.outPort(0x389, value);
    };
    for (auto [reg, value] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF4}, {0x63, 0xF4},
             {0x80, 0x7F}, {0x83, 0x7F}, {0xA0, 0x41}})
      fm(reg, value);
    m.outPort(0x43, 0xB6);
    m.outPort(0x42, 0x00);
    m.outPort(0x42, 0x0A);
    m.outPort(0x61, 3);
    fm(0xB0, 0x32);
    startBlasterPhrase(m, 0x30000, 3000);
    m.outPort(0x22F, 0xF0);
    m.delay(pc::msToClocks(200));
    m.outPort(0x61, 0);
    fm(0xB0, 0x12);  // key off: a fast release
    m.outPort(0x22F, 0x80);
    m.delay(pc::msToClocks(1800));
    m.outPort(0x61, 3);
    fm(0xB0, 0x32);
    startBlasterPhrase(m, 0x30000, 3000);
    m.outPort(0x22F, 0xC0);
    m.delay(pc::msToClocks(200));
    std::vector<int> all;
    while (all.size() < frameAtMs(2200)) {
      auto part = renderLeft(m.mixer(), block);
      all.insert(all.end(), part.begin(), part.end());
    }
    all.resize(frameAtMs(2200));
    return all;
  };
  auto out = run(4800);
  // (The FM resampler's filter reaches a few frames ahead of the new note.)
  EXPECT_EQ(peak(out, frameAtMs(1200), frameAtMs(1990)), 0);
  EXPECT_GT(rms(out, frameAtMs(2010), frameAtMs(2200)), 2000);
  EXPECT_EQ(out, run(7));
}

}  // namespace

namespace {

using namespace sound_test;

TEST(Mixer, FmChipWritesPlayFromTheirTime) {
  pc::Machine m(quietConfig(), nullptr);
  auto fm = [&](std::uint8_t reg, std::uint8_t value) {
    m.outPort(0x388, reg);
    m.outPort(0x389, value);
  };
  // Channel 0: a plain sine carrier, modulator silent.
  for (auto [reg, value] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
           {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
           {0x80, 0x77}, {0x83, 0x77}, {0xA0, 0x41}})
    fm(reg, value);
  m.delay(pc::msToClocks(100));
  fm(0xB0, 0x32);  // key on, block 4, F-number 241h
  m.delay(pc::msToClocks(400));
  auto out = renderLeft(m.mixer(), frameAtMs(500));
  EXPECT_EQ(peak(out, 0, frameAtMs(99)), 0);
  EXPECT_NEAR(frequencyHz(out, frameAtMs(150), frameAtMs(450)), 0x241 * 49716.0 / (1 << 16), 0.5);
  EXPECT_GT(rms(out, frameAtMs(150), frameAtMs(450)), 500);
}

}  // namespace
