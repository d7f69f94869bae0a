/*
 * Tests speech output through the SoundTest fixture. The tests cover how the BLASTER variable sets
 * the card's port and DMA channel, where the DMA half of the speech buffer lies, and what
 * playSpeech writes for each speechDevice. Sound Blaster cards are faked with FakeDsp, whose
 * answers decide whether the reset succeeds. Expectations are lists of recorded port writes, often
 * narrowed to one port with valuesTo; devices 0 and 1 are the speaker and Covox paths, and 2 and 3
 * the card paths.
 */
#include "sound_fixture.h"

namespace {

using namespace stackle;
using namespace sound_test;

// A Sound Blaster DSP at blasterPort: `ready` answers the data-available
// status, `answer` the data read after a reset.
struct FakeDsp {
  FakeDsp(pc::Machine& machine, std::uint16_t base, std::uint8_t ready = 0x80, std::uint8_t answer = 0xAA)
      : device([=](std::uint16_t port) -> std::uint8_t {
          if (port == base + 0x0E) return ready;
          if (port == base + 0x0A) return answer;
          return 0x00;  // write port ready
        }) {
    // Claims all sixteen ports from base, so every write to the card is recorded and every read is
    // answered.
    machine.bus().claim(base, static_cast<std::uint16_t>(base + 0x0F), &device);
  }
  FakeDevice device;
};

// Picks out the DMA controller and page register writes from everything else playSpeech writes.
bool isDma(std::uint16_t port) { return port <= 0x0F || (port >= 0x81 && port <= 0x8F); }

TEST_F(SoundTest, BlasterVariableGivesPortAndDmaChannel) {
  struct Case {
    const char* value;  // nullptr: not set
    std::uint16_t port, dma;
  };
  // Unset or missing fields give 0x220 and DMA 1, and letters may be either case. "Dx" and "D5"
  // leave DMA 1. "Ag" gives port 0. Field order does not matter: "T6 D0 A2a0" gives 0x2A0 and DMA
  // 0.
  const Case cases[] = {
      {"A220 I5 D1 T3", 0x220, 1}, {"a240 d3", 0x240, 3}, {"I7 T6", 0x220, 1}, {nullptr, 0x220, 1},
      {"A260 Dx", 0x260, 1},       {"Ag D2", 0x000, 2},   {"A220 D5", 0x220, 1}, {"T6 D0 A2a0", 0x2A0, 0},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.value) env["BLASTER"] = c.value;
    // A new machine for each case, because the variable comes from the machine's environment.
    makeMachine(env);
    readBlasterEnvironment(*machine);
    EXPECT_EQ(blasterPort, c.port) << (c.value ? c.value : "unset");
    EXPECT_EQ(blasterDma, c.dma) << (c.value ? c.value : "unset");
    EXPECT_EQ(blasterParsed, 1);
  }
  // Read once per run.
  makeMachine({{"BLASTER", "A240 D3"}});
  // With blasterParsed already 1 the variable is not read again, so the port keeps 0x220 instead
  // of becoming 0x240.
  blasterParsed = 1;
  readBlasterEnvironment(*machine);
  EXPECT_EQ(blasterPort, 0x220);
}

TEST(SpeechBuffer, HalfUsedForDmaNeverCrossesAPage) {
  // A start up to 0x182FF keeps the first half, and 0x18300 moves to the half 32000 bytes on.
  EXPECT_EQ(speechHalf(0x182FF), 0x182FFu);
  EXPECT_EQ(speechHalf(0x18300), 0x18300u + 32000);
  for (std::uint32_t a = 0x20000; a < 0x30000; ++a) {
    std::uint32_t h = speechHalf(a);
    // For every start from 0x20000 to 0x2FFFF, the 32000-byte half stays within one 64K page and
    // ends within 64000 bytes of the start.
    ASSERT_EQ(h >> 16, (h + 31999) >> 16) << std::hex << a;
    ASSERT_LE(h + 32000, a + 64000);
  }
}

TEST_F(SoundTest, EachDeviceIsGivenTheSampleCountItPlays) {
  dir.write("ten.wav", wav(10, 0x40));
  for (int device : {0, 1}) {
    writes.clear();
    settings.speechDevice = static_cast<std::int16_t>(device);
    EXPECT_EQ(playSpeech(*machine, "ten.wav"), 0);
    std::vector<std::uint8_t> samples = valuesTo(device == 0 ? 0x42 : 0x22F);
    std::vector<std::uint8_t> expected;
    // Ten samples 0x40 to 0x49 yield the first eight. The speaker writes each one shifted right by
    // two, twice (0x40 gives 0x10, 0x10), and the Covox writes each one unchanged.
    for (std::uint8_t s = 0x40; s < 0x48; ++s) {  // all but the last two
      if (device == 0) expected.insert(expected.end(), {std::uint8_t(s >> 2), std::uint8_t(s >> 2)});
      else expected.push_back(s);
    }
    EXPECT_EQ(samples, expected) << "device " << device;
  }
  FakeDsp dsp(*machine, 0x220);
  writes.clear();
  settings.speechDevice = 2;
  playSpeech(*machine, "ten.wav");
  // The last two bytes to the card are the count 9 (ten samples less one), low byte first. The DMA
  // count port gets the same, and device 3 writes that count too.
  EXPECT_EQ(valuesTo(0x22C), (std::vector<std::uint8_t>{0xD1, 0x40, 0x91, 0x14, 9, 0}));
  EXPECT_EQ(valuesTo(0x03), (std::vector<std::uint8_t>{9, 0}));
  writes.clear();
  settings.speechDevice = 3;
  playSpeech(*machine, "ten.wav");
  EXPECT_EQ(valuesTo(0x03), (std::vector<std::uint8_t>{9, 0}));
}

TEST_F(SoundTest, CardsStartTheDspThenProgramTheDmaChannelForTheBufferHalf) {
  struct Case {
    const char* blaster;
    std::uint16_t port, dma, page;
  };
  // Empty BLASTER falls back to port 0x220 and DMA 1. Each channel uses its own page port from
  // this table.
  const Case cases[] = {{"", 0x220, 1, 0x83}, {"A240 D3", 0x240, 3, 0x82}, {"D0", 0x220, 0, 0x87}};
  for (const Case& c : cases) {
    makeMachine({{"BLASTER", c.blaster}});
    FakeDsp dsp(*machine, c.port);
    dir.write("p.wav", wav(300));
    settings.speechDevice = 2;
    writes.clear();
    EXPECT_EQ(playSpeech(*machine, "p.wav"), 0);
    // The samples are copied into the half the DMA reads, so its first byte is the first sample,
    // 0x80.
    const std::uint32_t a = speechHalf(speechSampleBuffer);
    EXPECT_EQ(*machine->memory(a, 1), 0x80);
    const auto d = static_cast<std::uint8_t>(c.dma);
    const auto ch = static_cast<std::uint16_t>(2 * c.dma);
    Writes dma;
    for (const Write& w : writes)
      if (isDma(w.first)) dma.push_back(w);
    // The sequence is: 0x0A with d + 4, 0x0C, and 0x0B with d + 0x48; then the half's address, low
    // byte then high byte, to port 2d; then the count 0x012B (299, for 300 samples) to 2d + 1;
    // then bits 16–19 of the address to the page port; and last 0x0A with d.
    EXPECT_EQ(dma, (Writes{{0x0A, d + 4},
                           {0x0C, 0},
                           {0x0B, d + 0x48},
                           {ch, a & 0xFF},
                           {ch, (a >> 8) & 0xFF},
                           {ch + 1, 0x2B},
                           {ch + 1, 0x01},
                           {c.page, (a >> 16) & 0x0F},
                           {0x0A, d}}))
        << c.blaster;
    // The DMA setup is the final step, after the six bytes sent to the card's port base + 0x0C.
    EXPECT_EQ(writes.back(), (Write{0x0A, d}));
    EXPECT_EQ(valuesTo(c.port + 0x0C).size(), 6u);
  }
}

TEST_F(SoundTest, DspThatNeverAnswersIsGivenUpAndThePhraseSkipped) {
  struct Case {
    std::uint8_t ready, answer;
    int attempts;
  };
  // A card that never reports data is reset three times before being given up. A card that reports
  // data but answers 0x12 instead of 0xAA is reset once.
  const Case cases[] = {{0x00, 0xAA, 3}, {0x80, 0x12, 1}};
  for (const Case& c : cases) {
    makeMachine({});
    FakeDsp dsp(*machine, 0x220, c.ready, c.answer);
    dir.write("p.wav", wav(300));
    settings.speechDevice = 2;
    EXPECT_EQ(playSpeech(*machine, "p.wav"), 0);
    std::vector<std::uint8_t> resets;
    // Each reset writes 1 then 0 to base + 6, and playSpeech still returns 0.
    for (int k = 0; k < c.attempts; ++k) resets.insert(resets.end(), {1, 0});
    EXPECT_EQ(valuesTo(0x226), resets);
    EXPECT_EQ(writes.size(), resets.size());  // nothing else is written
  }
}

TEST_F(SoundTest, ShortOrMissingPhrasesPlayNothing) {
  struct Case {
    int device;
    std::string file;
  };
  const Case cases[] = {
      {0, wav(0).substr(0, 30)}, {1, wav(0).substr(0, 30)}, {2, wav(0).substr(0, 30)}, {3, wav(0).substr(0, 30)},
      {0, wav(1)},               {1, wav(1)},               {2, wav(0)},               {3, wav(0)},
  };
  // Claimed once, because this test keeps the same machine for every case.
  FakeDsp dsp(*machine, 0x220);
  for (const Case& c : cases) {
    dir.write("s.wav", c.file);
    settings.speechDevice = static_cast<std::int16_t>(c.device);
    writes.clear();
    EXPECT_EQ(playSpeech(*machine, "s.wav"), 0);
    Writes played;
    for (const Write& w : writes)
      if (w.first != 0x226) played.push_back(w);  // a reset alone plays nothing
    EXPECT_TRUE(played.empty()) << "device " << c.device << ", " << c.file.size() << " bytes";
    // Any file that opens resets the card, which ends the phrase before.
    if (c.device == 2) {
      EXPECT_EQ(valuesTo(0x226), (std::vector<std::uint8_t>{1, 0})) << c.file.size() << " bytes";
    }
  }
  // Only a file that cannot be opened returns -1.
  EXPECT_EQ(playSpeech(*machine, "missing.wav"), -1);
}

TEST_F(SoundTest, SpeakerAndCovoxMaskTheTimerOnlyWhileNoMusicPlays) {
  dir.write("p.wav", wav(4));
  for (int device : {0, 1}) {
    settings.speechDevice = static_cast<std::int16_t>(device);
    for (std::uint32_t playing : {0u, 1u}) {
      soundClock.musicPlaying = playing;
      writes.clear();
      playSpeech(*machine, "p.wav");
      // Port 0x21 gets 1 then 0 only when no music plays, and nothing at all while it does.
      const std::vector<std::uint8_t> masks = playing ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{1, 0};
      EXPECT_EQ(valuesTo(0x21), masks);
      if (device == 0) {
        std::vector<std::uint8_t> gate = valuesTo(0x61);
        ASSERT_EQ(gate.size(), 2u);
        // The speaker path sets the low two bits of port 0x61 before playing and clears them
        // after.
        EXPECT_EQ(gate[0] & 0x03, 0x03);
        EXPECT_EQ(gate[1] & 0x03, 0x00);
      }
    }
  }
}

TEST_F(SoundTest, SpeechSpeedSetsTheTimeEachSampleTakes) {
  struct Case {
    std::int16_t speed;
    pc::Clocks perSample;
  };
  // 200, the shipped value, plays about 9,040 samples a second as the cards do.
  const Case cases[] = {{200, 132}, {0, 32}, {-5, 32}, {1, 32}, {9999, 5031}};
  dir.write("p.wav", wav(102));
  for (int device : {0, 1}) {
    for (const Case& c : cases) {
      settings.speechDevice = static_cast<std::int16_t>(device);
      settings.speechSpeed = c.speed;
      pc::Clocks before = machine->now();
      playSpeech(*machine, "p.wav");
      // A 102-sample file plays 100 samples, the last two being dropped, so the time taken is 100
      // times the clocks per sample.
      EXPECT_EQ(machine->now() - before, 100 * c.perSample) << "device " << device << " speed " << c.speed;
    }
  }
}

}  // namespace
