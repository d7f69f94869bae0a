// The music tools (score compiler, instrument bank compiler) and the data
// they make: the shipped modules, the bank and the spoken phrases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_stackle.h"
#include "support/shipped.h"
#include "support/temp_dir.h"
#include "tool_paths.h"

namespace {

using testing_support::RunResult;
using testing_support::runExecutable;
using testing_support::shipped;
using testing_support::TempDir;

// A module as the player reads it, decoded here on its own terms.
struct Ev {
  int note, on, speakerOnly, track;
  std::uint32_t time;
  bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Ev& e) {
  return o << "{" << e.note << "," << e.on << "," << e.speakerOnly << "," << e.track << "," << e.time << "}";
}

struct Mod {
  std::uint8_t instrument[16], quantize[16], channels[16], volume[16];
  std::vector<Ev> events;
};

bool parseModule(const std::string& b, Mod& m) {
  if (b.size() < 0x52) return false;
  auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  for (int t = 0; t < 16; ++t) {
    m.instrument[t] = u8(0x00 + t);
    m.quantize[t] = u8(0x10 + t);
    m.channels[t] = u8(0x20 + t);
    m.volume[t] = u8(0x40 + t);
  }
  std::size_t count = u8(0x50) | u8(0x51) << 8;
  if (b.size() != 0x52 + 4 * count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 0x52 + 4 * i;
    std::uint32_t v = u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | static_cast<std::uint32_t>(u8(at + 3)) << 24;
    m.events.push_back({static_cast<int>(v & 0x3F), static_cast<int>(v >> 6 & 1), static_cast<int>(v >> 7 & 1),
                        static_cast<int>(v >> 8 & 15), v >> 12});
  }
  return true;
}

// --- The score compiler ------------------------------------------------------------

class ScoreCompiler : public ::testing::Test {
 protected:
  RunResult compile(const std::string& score) {
    dir.write("t.score", score);
    return runExecutable(MAKE_MODULE_BINARY, {(dir / "t.score").string(), "-o", (dir / "t.qmd").string()});
  }
  Mod module(const std::string& score) {
    RunResult r = compile(score);
    EXPECT_EQ(r.status, 0) << r.err;
    Mod m{};
    EXPECT_TRUE(parseModule(dir.read("t.qmd"), m));
    return m;
  }
  TempDir dir;
};

constexpr int kOff = 0, kOn = 1;

// The normal rate moves 15 time units a tick; a piece starts at a time on
// every track's grid, here 15, and each note is released `gap` ticks
// before its length is up.
TEST_F(ScoreCompiler, NotesLengthsAndGapsBecomeTimedOnsAndOffs) {
  Mod m = module("quarter 4\ntrack 0 instrument 7 channels 1 volume 50 gap 1\n  c4 e4/8 g4/2.\n");
  EXPECT_EQ(m.instrument[0], 7);
  EXPECT_EQ(m.channels[0], 1);
  EXPECT_EQ(m.volume[0], 50);
  EXPECT_EQ(m.quantize[0], 16);  // one tick: 240 / 16 = 15 units
  std::vector<Ev> want = {
      {25, kOn, 0, 0, 15},  {25, kOff, 0, 0, 15 + 3 * 15},   // c4: 4 ticks, 3 sounding
      {29, kOn, 0, 0, 75},  {29, kOff, 0, 0, 75 + 15},       // e4/8: 2 ticks
      {32, kOn, 0, 0, 105}, {32, kOff, 0, 0, 105 + 11 * 15},  // g4/2.: 12 ticks
  };
  EXPECT_EQ(m.events, want);
}

// The player plays its first event at once and returns to it right after
// the last: a leading rest needs an event at the start, and the last event
// must fall in the piece's last tick so that the loop is the whole piece.
TEST_F(ScoreCompiler, RestsAtBothEndsKeepTheLoopTheWholePiece) {
  Mod m = module("quarter 4\ntrack 0\n  r c4/8 r/8 r\n");  // 12 ticks
  ASSERT_EQ(m.events.size(), 4u);
  EXPECT_EQ(m.events.front().time, 15u);
  EXPECT_EQ(m.events.front().note, 0);  // no note: no device acts on it
  EXPECT_EQ(m.events[1], (Ev{25, kOn, 0, 0, 15 + 4 * 15}));
  EXPECT_EQ(m.events.back().time, 15u + 11 * 15);
  EXPECT_EQ(m.events.back().note, 0);
  EXPECT_NE(m.events.back().track, 0);  // kept off the tune's track
}

TEST_F(ScoreCompiler, RepeatsNestAndChordsTakeOneChannelPerNote) {
  Mod m = module("quarter 2\ntrack 3 channels 2 gap 0\n  repeat 2 { repeat 2 { c3/8 } <e3 g3>/8 }\n");
  std::vector<int> ons;
  for (const Ev& e : m.events)
    if (e.on) ons.push_back(e.note);
  EXPECT_EQ(ons, (std::vector<int>{13, 13, 17, 20, 13, 13, 17, 20}));
  EXPECT_EQ(m.channels[3], 2);
}

// With no gap a note is released in the tick the next one starts, before
// it; the last note is released as the piece begins again.
TEST_F(ScoreCompiler, ReleasesComeBeforeStrikesAndTheLastWrapsToTheStart) {
  Mod m = module("quarter 1\ntrack 0 gap 0\n  c4 d4\n");
  std::vector<Ev> want = {{27, kOff, 0, 0, 15}, {25, kOn, 0, 0, 15}, {25, kOff, 0, 0, 30}, {27, kOn, 0, 0, 30}};
  EXPECT_EQ(m.events, want);
}

TEST_F(ScoreCompiler, DrumsAreStruckInRhythmModeWithTheirLevelsWhereThePlayerTakesThem) {
  Mod m = module(
      "rhythm on\nquarter 1\n"
      "track 0 channels 6\n  c5 c5\n"
      "track 11 volume 60 pitch a4\n  x x\n"
      "track 14 volume 20\n  r c6\n"
      "track 15 volume 30\n  x r\n");
  EXPECT_EQ(m.channels[11], 1);
  EXPECT_EQ(m.volume[11], 60);
  EXPECT_EQ(m.volume[14], 30);  // the hi-hat, struck by track 15
  EXPECT_EQ(m.volume[15], 20);  // the top cymbal, struck by track 14
  std::multiset<std::tuple<int, int>> drums;
  for (const Ev& e : m.events) {
    if (e.track < 11) continue;
    EXPECT_EQ(e.on, kOn) << "drums are never released";
    drums.insert({e.track, e.note});
  }
  EXPECT_EQ(drums, (std::multiset<std::tuple<int, int>>{{11, 34}, {11, 34}, {14, 49}, {15, 25}}));
}

// Events sit on their track's grid so the player's quantization leaves
// them where they are; the piece starts on every grid.
TEST_F(ScoreCompiler, QuantizedTracksKeepToTheirGrid) {
  Mod m = module("quarter 2\ntrack 0\n  c4 c4\ntrack 2 quantize 4\n  c3/2\n");
  EXPECT_EQ(m.quantize[2], 4);
  EXPECT_EQ(m.events.front().time, 60u);  // 240 / 4
  for (const Ev& e : m.events)
    if (e.track == 2) {
      EXPECT_EQ(e.time % 60, 0u) << e;
    }
}

TEST_F(ScoreCompiler, TheRateIsChosenByTheHeaderAsThePlayerReadsIt) {
  Mod fine = module("rate fine\nquarter 2\ntrack 0\n  c4 e4\n");
  EXPECT_EQ(fine.quantize[1], 6);  // track 1 is empty: its quantization selects the rate
  EXPECT_EQ(fine.quantize[0], 24);  // one tick of 10 units
  EXPECT_EQ(fine.events[2].time - fine.events[0].time, 20u);
  Mod normal = module("rate normal\nquarter 2\ntrack 0\n  c4 e4\ntrack 1\n  c3/2\n");
  EXPECT_NE(normal.quantize[0], 3);
  EXPECT_NE(normal.quantize[1], 6);
}

// The speaker sounds only track 0's notes, and falls quiet in a tick where
// other tracks' events come due alone; a speaker-only strike (bit 7, which
// the other devices ignore) keeps the tune sounding there.
TEST_F(ScoreCompiler, SpeakerHoldStrikesTheSoundingTuneWhereOnlyOtherTracksMove) {
  const std::string score = "quarter 2\ntrack 0 gap 0\n  a4/2\ntrack 2 gap 0\n  c3 e3\n";
  Mod plain = module(score);
  for (const Ev& e : plain.events) EXPECT_EQ(e.speakerOnly, 0);
  Mod held = module("speaker hold\n" + score);
  std::vector<Ev> holds;
  for (const Ev& e : held.events)
    if (e.speakerOnly) holds.push_back(e);
  // Tick 3 where e3 starts, and tick 4 where the end-of-piece marker falls.
  EXPECT_EQ(holds, (std::vector<Ev>{{34, kOn, 1, 0, 15 + 2 * 15}, {34, kOn, 1, 0, 15 + 3 * 15}}));
}

TEST_F(ScoreCompiler, BadScoresNameTheLineAndTheReason) {
  struct Case {
    std::string score;
    std::string where;
    std::string reason;
  } cases[] = {
      {"track 0\n c4 h4\n", ":2:", "unknown note 'h4'"},
      {"track 0\n\n c8\n", ":3:", "out of range"},
      {"track 0\n b1\n", ":2:", "out of range"},
      {"track 0\n c4/3\n", ":2:", "not a whole number of ticks"},
      {"track 0\n c4/x\n", ":2:", "bad length"},
      {"track 0\n tempo 120\n", ":2:", "unknown directive 'tempo'"},
      {"track 0\n repeat 2 {\n c4\n", ":2:", "unterminated repeat"},
      {"track 0\n c4 }\n", ":2:", "'}' without a repeat"},
      {"c4\n", ":1:", "before any 'track'"},
      {"track 0 channels 1\n <c4 e4>\n", ":2:", "2 notes at once but has 1 channels"},
      {"track 0\n c4\ntrack 2\n c3 c3\n", ":1:", "every track must fill the whole piece"},
      {"meter 4/4\ntrack 0\n c4 c4 c4 |\n", ":3:", "bar check failed"},
      {"track 0\n c4\ntrack 12\n x\n", ":4:", "needs 'rhythm on'"},
      {"track 0 channels 5\n c4\ntrack 2 channels 5\n c4\n", ":3:", "the FM chip has 9"},
      {"rate normal\ntrack 0 quantize 3\n c4/2\n", ":2:", "selects the fine rate"},
      {"quarter 1\ntrack 0\n repeat 4097 { c4 }\n", "", "'repeat' needs a number from 1 to 999"},
      {"quarter 1\ntrack 0 gap 0\n repeat 999 { repeat 5 { c4 } }\n", "", "too many events"},
      {"quarter 960\ntrack 0\n c4 repeat 999 { r/1*1024 }\n", "", "too long"},
  };
  for (const Case& c : cases) {
    RunResult r = compile(c.score);
    EXPECT_EQ(r.status, 1) << c.score;
    EXPECT_NE(r.err.find("t.score" + c.where), std::string::npos) << c.score << " gave " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.score << " gave " << r.err;
  }
}

// --- The instrument bank ---------------------------------------------------------

TEST(InstrumentBank, FieldsArePackedIntoTheRegisterBytes) {
  TempDir dir;
  dir.write("i.txt",
            "default \"Plain\"\n modulator mult 1\n carrier mult 1\n fm\n"
            "instrument 3 \"Test\"  # a comment\n"
            "  modulator mult 2 ksl 1 level 30 attack 15 decay 4 sustain 5 release 6 vib 1\n"
            "  carrier am 1 sus 1 ksr 1 mult 1 attack 14 decay 2 sustain 1 release 7 wave 0\n"
            "  feedback 5 additive\n");
  RunResult r = runExecutable(MAKE_BANK_BINARY, {(dir / "i.txt").string(), "-o", (dir / "b.dat").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string b = dir.read("b.dat");
  ASSERT_EQ(b.size(), 256u * 33);
  std::string rec = b.substr(3 * 33, 33);
  EXPECT_EQ(rec.substr(0, 4), "Test");
  EXPECT_EQ(rec[4], '\0');
  std::vector<int> data(rec.begin() + 20, rec.begin() + 31);
  for (int& d : data) d &= 0xFF;
  EXPECT_EQ(data, (std::vector<int>{0xB1, 0x00, 0xE2, 0x17, 0x00, 0x42, 0x5E, 0xF4, 0x56, 0x00, 0x0B}));
  EXPECT_EQ(b.substr(200 * 33, 5), std::string("Plain"));  // unnamed records get the default
}

TEST(InstrumentBank, BadSourcesNameTheLineAndTheReason) {
  struct Case {
    std::string text, where, reason;
  } cases[] = {
      {"instrument 1 \"A\"\n carrier mult 16\n", ":2:", "'mult' needs a number from 0 to 15"},
      {"instrument 1 \"A\"\n carrier loud 3\n", ":2:", "unknown word 'loud'"},
      {"instrument 300 \"A\"\n", ":1:", "from 0 to 255"},
      {"instrument 1 \"A name longer than twenty\"\n", ":1:", "longer than 20"},
      {"instrument 1 \"A\"\n modulator\n fm\n", ":1:", "needs a carrier"},
      {"instrument 1 \"A\"\n modulator\n carrier\n fm\n", "", "no default patch"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("i.txt", c.text);
    RunResult r = runExecutable(MAKE_BANK_BINARY, {(dir / "i.txt").string(), "-o", (dir / "b.dat").string()});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find("i.txt" + c.where), std::string::npos) << c.text << " gave " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.text << " gave " << r.err;
  }
}

// --- What we ship ----------------------------------------------------------------

const char* const kModules[] = {"intro", "chart", "game", "gameover"};

TEST(ShippedMusic, ModulesKeepThePlayersLimits) {
  for (const char* name : kModules) {
    SCOPED_TRACE(name);
    Mod m{};
    ASSERT_TRUE(parseModule(shipped(std::string(name) + ".qmd"), m));
    ASSERT_FALSE(m.events.empty());
    EXPECT_LE(m.events.size(), 8192u);
    EXPECT_GT(m.events.front().time, 0u) << "a first event at time 0 never plays";
    int melodicChannels = 0;
    for (int t = 0; t < 11; ++t) melodicChannels += m.channels[t];
    EXPECT_LE(melodicChannels, 9 - 3 * m.channels[11]);
    std::map<std::pair<int, int>, int> sounding;  // (track, note) -> count
    for (std::size_t i = 0; i < m.events.size(); ++i) {
      const Ev& e = m.events[i];
      if (i) {
        EXPECT_LE(m.events[i - 1].time, e.time) << "out of time order at " << i;
      }
      std::uint32_t q = 240u / m.quantize[e.track];
      EXPECT_EQ(e.time % q, 0u) << "off its track's grid: " << e;
      if (e.speakerOnly) {
        EXPECT_TRUE(e.on && e.track == 0 && e.note >= 1 && e.note <= 61) << e;
        continue;
      }
      if (e.note == 0) continue;  // a marker
      EXPECT_GE(e.note, 1);
      EXPECT_LE(e.note, 61);
      if (e.track >= 11) {
        EXPECT_EQ(e.on, kOn) << e;
        EXPECT_EQ(m.channels[11], 1) << "drums without rhythm mode";
        continue;
      }
      EXPECT_GT(m.channels[e.track], 0) << "a track without channels: " << e;
      sounding[{e.track, e.note}] += e.on ? 1 : -1;
    }
    // Every note that starts is released once per pass: no MIDI note hangs.
    for (auto [key, n] : sounding) EXPECT_EQ(n, 0) << "track " << key.first << " note " << key.second;
  }
}

TEST(ShippedMusic, RatesAndRhythmModeAreWhereTheyBelong) {
  std::map<std::string, Mod> mods;
  for (const char* name : kModules) ASSERT_TRUE(parseModule(shipped(std::string(name) + ".qmd"), mods[name]));
  auto fine = [](const Mod& m) { return m.quantize[0] == 3 || m.quantize[1] == 6; };
  // The game speeds the timer up itself; the fine rate would set it back.
  EXPECT_FALSE(fine(mods["game"]));
  EXPECT_TRUE(fine(mods["intro"]) || fine(mods["chart"]) || fine(mods["gameover"]));
  bool drums = false;
  for (auto& [name, m] : mods)
    if (m.channels[11] == 1)
      drums |= std::any_of(m.events.begin(), m.events.end(), [](const Ev& e) { return e.track >= 11 && e.on; });
  EXPECT_TRUE(drums) << "no module plays the FM drums";
}

TEST(ShippedMusic, TheBankNamesAPatchForEveryInstrumentPlayed) {
  std::string bank = shipped("insts.dat");
  ASSERT_EQ(bank.size(), 256u * 33);
  auto name = [&](int i) { return std::string(bank.c_str() + i * 33, strnlen(bank.c_str() + i * 33, 20)); };
  for (int i = 0; i < 256; ++i) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(bank.data() + i * 33 + 20);
    EXPECT_FALSE(name(i).empty()) << i;
    EXPECT_LT(d[10], 16) << i;  // feedback and connection only
  }
  for (const char* m : kModules) {
    Mod mod{};
    ASSERT_TRUE(parseModule(shipped(std::string(m) + ".qmd"), mod));
    for (int t = 0; t < 11; ++t)
      if (mod.channels[t]) {
        EXPECT_NE(name(mod.instrument[t]), name(255)) << m << " track " << t << " plays the default patch";
      }
  }
}

// The game reads 44 bytes of header, then up to 32,000 samples of 8-bit
// unsigned mono, played at about 9,009 a second.
TEST(ShippedVoice, PhrasesAreShortEightBitMonoAtTheCardsRate) {
  const char* const phrases[] = {"begin", "1row", "2row", "3row", "4row", "bone",
                                 "congrats", "wrong", "stackle", "computer"};
  auto u16 = [](const std::string& b, std::size_t i) { return (b[i] & 0xFF) | (b[i + 1] & 0xFF) << 8; };
  auto u32 = [&](const std::string& b, std::size_t i) { return u16(b, i) | u16(b, i + 2) << 16; };
  for (const char* p : phrases) {
    SCOPED_TRACE(p);
    std::string w = TempDir::readFile(std::string(STACKLE_SOURCE_DIR) + "/data/" + p + ".wav");
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(w, 20), 1);     // PCM
    EXPECT_EQ(u16(w, 22), 1);     // mono
    EXPECT_EQ(u32(w, 24), 9009);  // samples per second
    EXPECT_EQ(u16(w, 34), 8);     // bits
    EXPECT_EQ(w.substr(36, 4), "data");
    std::size_t samples = w.size() - 44;
    EXPECT_EQ(static_cast<std::size_t>(u32(w, 40)), samples);
    EXPECT_LE(samples, 32000u) << "the game would cut it short";
    EXPECT_GE(samples, 9009u / 3);
    int peak = 0;
    for (std::size_t i = 44; i < w.size(); ++i) peak = std::max(peak, std::abs((w[i] & 0xFF) - 128));
    EXPECT_GT(peak, 64) << "too quiet for 8 bits";
    // It ends in silence, not in the middle of a word.
    for (std::size_t i = w.size() - 100; i < w.size(); ++i) EXPECT_LE(std::abs((w[i] & 0xFF) - 128), 8);
    EXPECT_EQ(shipped(std::string(p) + ".wav"), w) << "shipped copy differs";
  }
}

// Two motion lines of six numbers, then up to 16 polygons of a corner count
// (3 or 4), a colour and four corners, all numbers with a comma straight
// after each but the last.
TEST(ExtraLogo, FollowsTheLogoFileFormat) {
  std::ifstream in(std::string(STACKLE_SOURCE_DIR) + "/data/extras/dalsign.3d");
  std::vector<std::vector<double>> lines;
  for (std::string line; std::getline(in, line);) {
    std::vector<double> values;
    std::size_t at = 0;
    while (true) {
      std::size_t used = 0;
      values.push_back(std::stod(line.substr(at), &used));
      at += used;
      if (at == line.size()) break;
      ASSERT_EQ(line[at], ',') << line;
      ++at;
    }
    lines.push_back(values);
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 6u);
  EXPECT_EQ(lines[1].size(), 6u);
  EXPECT_EQ(lines.size() - 2, 10u) << "the title screen draws exactly ten polygons in its own order";
  for (std::size_t i = 2; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 14u);
    EXPECT_TRUE(lines[i][0] == 3 || lines[i][0] == 4);
  }
}

}  // namespace
