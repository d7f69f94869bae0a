// The DMA controller and the cards that use it, driven by the port writes
// the program makes, checked by the events they hand the mixer.
#include <gtest/gtest.h>

#include <optional>

#include "pc/dma.h"
#include "pc/pas_card.h"
#include "pc/sound_blaster.h"
#include "sound_test_support.h"

namespace {

using namespace sound_test;

constexpr std::uint32_t kBuffer = 0x1F00C;  // a phrase buffer, page 1

// A bus with the DMA controller, both cards and some memory with a known
// pattern in it.
struct Cards : ::testing::Test {
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0xA0000);
  pc::PortBus bus;
  pc::DmaController dma{ram};
  pc::SoundQueue queue;
  pc::SoundBlasterDsp dsp{0x220, 1, dma, queue};
  pc::ProAudioSpectrum pas{dma, queue};
  pc::Clocks now = 1000;

  Cards() {
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    dma.attach(bus);
    dsp.attach(bus);
    pas.attach(bus);
  }
  void out(std::uint16_t port, std::uint8_t v) { bus.out(port, v, now); }
  std::uint8_t in(std::uint16_t port) { return bus.in(port, now); }

  // The program's DMA set-up for the Sound Blaster on channel d.
  void programChannel(int d, std::uint32_t address, std::uint16_t count, bool unmask = true) {
    static constexpr std::uint16_t kPage[] = {0x87, 0x83, 0x81, 0x82};
    out(0x0A, static_cast<std::uint8_t>(d + 4));
    out(0x0C, 0);
    out(0x0B, static_cast<std::uint8_t>(d + 0x48));
    out(static_cast<std::uint16_t>(2 * d), address & 0xFF);
    out(static_cast<std::uint16_t>(2 * d), (address >> 8) & 0xFF);
    out(static_cast<std::uint16_t>(2 * d + 1), count & 0xFF);
    out(static_cast<std::uint16_t>(2 * d + 1), count >> 8);
    out(kPage[d], static_cast<std::uint8_t>(address >> 16));
    if (unmask) out(0x0A, static_cast<std::uint8_t>(d));
  }
  void resetDsp() {
    out(0x226, 1);
    out(0x226, 0);
  }
  void startDsp(std::uint16_t length) {
    for (std::uint8_t b : {std::uint8_t{0xD1}, std::uint8_t{0x40}, std::uint8_t{0x91}, std::uint8_t{0x14},
                           static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)})
      out(0x22C, b);
  }
  std::vector<pc::SoundEvent> events() {
    std::vector<pc::SoundEvent> e;
    queue.takeAll(e);
    return e;
  }
  static std::optional<pc::PcmStartEvent> start(const std::vector<pc::SoundEvent>& e) {
    for (const auto& x : e)
      if (auto* s = std::get_if<pc::PcmStartEvent>(&x.what)) return *s;
    return std::nullopt;
  }
  std::vector<std::uint8_t> memoryAt(std::uint32_t a, std::size_t n) { return {&ram[a], &ram[a] + n}; }
};

TEST_F(Cards, DmaRegistersGoThroughTheFlipFlopAndPage) {
  out(0x0C, 0);
  out(0x02, 0x99);  // a stray byte leaves the flip-flop on the high byte...
  programChannel(1, kBuffer, 0x1234);  // ...until the program clears it
  const auto& ch = dma.channel(1);
  EXPECT_EQ(ch.address, kBuffer & 0xFFFF);
  EXPECT_EQ(ch.count, 0x1234);
  EXPECT_EQ(ch.page, kBuffer >> 16);
  EXPECT_EQ(ch.mode, 0x49);
  EXPECT_FALSE(ch.masked);
  out(0x0C, 0);
  EXPECT_EQ(in(0x03), 0x34);
  EXPECT_EQ(in(0x03), 0x12);
  EXPECT_EQ(in(0x83), kBuffer >> 16);
}

TEST_F(Cards, DspTakesCountPlusOneBytesFromPageAndAddress) {
  resetDsp();
  startDsp(499);
  EXPECT_FALSE(start(events()));  // the channel is not ready yet
  now = 2000;
  programChannel(1, kBuffer, 499);
  auto e = events();
  auto s = start(e);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->samples, memoryAt(kBuffer, 500));
  EXPECT_DOUBLE_EQ(s->rate, 1e6 / (256 - 0x91));
  EXPECT_EQ(e.back().time, 2000u);  // the transfer starts at the unmask
  // Terminal count: the channel has masked itself and counted down past 0.
  EXPECT_TRUE(dma.channel(1).masked);
  EXPECT_EQ(dma.channel(1).count, 0xFFFF);
  EXPECT_EQ(in(0x08) & 0x02, 0x02);
}

TEST_F(Cards, DspPhraseIsAsLongAsTheShorterOfItsLengthAndTheChannelCount) {
  struct Case {
    std::uint16_t dspLength, dmaCount;
    std::size_t taken;
  };
  for (Case c : {Case{99, 99, 100}, Case{99, 39, 40}, Case{39, 99, 40}, Case{0, 0, 1}}) {
    SCOPED_TRACE(c.dspLength);
    out(0x0A, 5);  // a channel left short of its terminal count would serve the DSP at once
    resetDsp();
    startDsp(c.dspLength);
    programChannel(1, kBuffer, c.dmaCount);
    auto s = start(events());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->samples, memoryAt(kBuffer, c.taken));
  }
}

TEST_F(Cards, AddressesWrapInsideTheirPage) {
  resetDsp();
  startDsp(31);
  programChannel(1, 0x2FFF0, 31);
  auto s = start(events());
  ASSERT_TRUE(s);
  std::vector<std::uint8_t> expected = memoryAt(0x2FFF0, 16);
  auto wrapped = memoryAt(0x20000, 16);
  expected.insert(expected.end(), wrapped.begin(), wrapped.end());
  EXPECT_EQ(s->samples, expected);
}

TEST_F(Cards, NothingPlaysWithoutAReadyChannel) {
  resetDsp();
  startDsp(99);
  programChannel(1, kBuffer, 99, /*unmask=*/false);
  EXPECT_FALSE(start(events()));
  // A channel set for a verify transfer moves no data either.
  out(0x0B, 0x41);
  out(0x0A, 0x01);
  EXPECT_FALSE(start(events()));
  // The DSP's DMA channel is its own: another channel does not serve it.
  programChannel(3, kBuffer, 99);
  EXPECT_FALSE(start(events()));
}

TEST_F(Cards, DspResetHandshake) {
  EXPECT_EQ(in(0x22C) & 0x80, 0);  // always ready for a command
  EXPECT_EQ(in(0x22E) & 0x80, 0);  // nothing to read before a reset
  out(0x226, 1);
  EXPECT_EQ(in(0x22E) & 0x80, 0);  // still held in reset
  out(0x226, 0);
  EXPECT_EQ(in(0x22E) & 0x80, 0x80);
  EXPECT_EQ(in(0x22A), pc::SoundBlasterDsp::kResetAnswer);
  EXPECT_EQ(in(0x22E) & 0x80, 0);
}

TEST_F(Cards, DspAtAnotherBaseAndChannel) {
  pc::SoundBlasterDsp other{0x240, 3, dma, queue};
  other.attach(bus);
  out(0x246, 1);
  out(0x246, 0);
  EXPECT_EQ(in(0x24A), 0xAA);
  for (std::uint8_t b : {0xD1, 0x14, 9, 0}) out(0x24C, b);
  programChannel(3, kBuffer, 9);
  auto s = start(events());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->samples, memoryAt(kBuffer, 10));
}

TEST_F(Cards, ResetStopsThePhraseAndMutesTheSpeaker) {
  resetDsp();
  startDsp(99);
  programChannel(1, kBuffer, 99);
  events();
  now = 5000;
  out(0x226, 1);
  auto e = events();
  bool stopped = false, muted = false;
  for (const auto& x : e) {
    if (std::holds_alternative<pc::PcmStopEvent>(x.what)) stopped = x.time == 5000;
    if (auto* sp = std::get_if<pc::PcmSpeakerEvent>(&x.what)) muted = !sp->on;
  }
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(muted);
  // A transfer asked for before the reset is forgotten.
  out(0x226, 0);
  startDsp(9);
  resetDsp();
  programChannel(1, kBuffer, 9);
  EXPECT_FALSE(start(events()));
}

TEST_F(Cards, ProAudioSpectrumStartsOnUnmaskAtItsTimerRate) {
  auto programPas = [&](std::uint32_t address, std::uint16_t count) {
    out(0x138B, 0x36);
    out(0x1388, 0x84);
    out(0x1388, 0x00);
    out(0x0F8A, 0xF9);
    out(0x0B8A, 0xF9);
    out(0x0B8B, 0x08);
    out(0x0A, 0x05);
    out(0x83, static_cast<std::uint8_t>(address >> 16));
    out(0x0C, 0);
    out(0x02, address & 0xFF);
    out(0x02, (address >> 8) & 0xFF);
    out(0x03, count & 0xFF);
    out(0x03, count >> 8);
    out(0x0B, 0x49);
    EXPECT_FALSE(start(events()));  // nothing before the unmask
    out(0x0A, 0x01);
  };
  programPas(kBuffer, 999);
  auto e = events();
  auto s = start(e);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->card, pc::PcmCard::ProAudio);
  EXPECT_DOUBLE_EQ(s->rate, 1193180.0 / 132);
  EXPECT_EQ(s->samples, memoryAt(kBuffer, 1000));
  // The next phrase replaces it: a new start on the same card.
  now = 9000;
  programPas(kBuffer + 32000, 499);
  e = events();
  s = start(e);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->samples, memoryAt(kBuffer + 32000, 500));
  EXPECT_EQ(e.back().time, 9000u);
  // Turning the PCM engine off stops it.
  out(0x0F8A, 0x00);
  e = events();
  ASSERT_FALSE(e.empty());
  EXPECT_TRUE(std::holds_alternative<pc::PcmStopEvent>(e.back().what));
}

}  // namespace
