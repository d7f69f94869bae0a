// Sound as a player hears it: the whole program, headless, with its mixed
// output written to a WAV file and measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "loudness.h"
#include "support/game_files.h"
#include "support/run_stackle.h"
#include "support/shipped.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::TempDir;

constexpr double kRate = 48000;

std::vector<double> monoOf(const std::string& wav) {
  std::vector<double> out;
  for (std::size_t i = 44; i + 3 < wav.size(); i += 4) {
    std::int16_t l, r;
    std::memcpy(&l, wav.data() + i, 2);
    std::memcpy(&r, wav.data() + i + 2, 2);
    out.push_back((l + r) / 65536.0);
  }
  return out;
}

double rms(const std::vector<double>& s, double from, double to) {
  double sum = 0;
  std::size_t a = static_cast<std::size_t>(from * kRate), b = std::min(s.size(), static_cast<std::size_t>(to * kRate));
  for (std::size_t i = a; i < b; ++i) sum += s[i] * s[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// The strongest frequency between lo and hi Hz in a stretch of the sound.
double peakFrequency(const std::vector<double>& s, double from, double to, double lo, double hi) {
  std::size_t a = static_cast<std::size_t>(from * kRate), b = std::min(s.size(), static_cast<std::size_t>(to * kRate));
  double best = 0, bestPower = -1;
  for (double f = lo; f <= hi; f += 0.25) {
    double re = 0, im = 0, w = 2 * M_PI * f / kRate;
    for (std::size_t i = a; i < b; ++i) {
      re += s[i] * std::cos(w * static_cast<double>(i));
      im += s[i] * std::sin(w * static_cast<double>(i));
    }
    double p = re * re + im * im;
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  return best;
}

std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16)); }

// A module of one long note 34 (A) on track 0, with the bank's default
// instrument.
std::string oneNoteModule() {
  std::string m;
  m += std::string(16, '\0');                      // instruments
  m += std::string(16, '\x18');                    // quantisation 24
  m += std::string(1, '\x01') + std::string(15, '\0');  // one channel for track 0
  m += std::string(16, '\0');
  m += std::string(1, '\x3F') + std::string(15, '\0');  // volume 63
  m += le16(3);
  m += le32((20u << 12) | 0x40 | 34);
  m += le32((2700u << 12) | 34);
  m += le32((2800u << 12) | 0);
  return m;
}

struct SoundRun : TempDir {
  SoundRun(int musicDevice, int speechLevel, int speechDevice, bool oneNote, int runMs = 4000,
           const std::vector<std::string>& options = {}) {
    testing_support::copyShipped(path());
    if (oneNote) write("intro.qmd", oneNoteModule());
    write("stackle.set", testing_support::settingsWith({{4, std::to_string(speechLevel)},
                                                        {6, std::to_string(speechDevice)},
                                                        {10, std::to_string(musicDevice)}}));
    std::vector<std::string> args = {"--headless", "--game-dir", path().string(), "--run-for", std::to_string(runMs),
                                     "--audio", (path() / "out.wav").string()};
    args.insert(args.end(), options.begin(), options.end());
    auto r = runStackle(args);
    EXPECT_EQ(r.status, 0) << r.err;
    err = r.err;
    wav = read("out.wav");
    samples = monoOf(wav);
  }
  std::string err, wav;
  std::vector<double> samples;
};

TEST(SoundCapture, NoteThirtyFourOnEachMusicDevice) {
  struct Case {
    int device;
    const char* name;
    double expected;
  };
  // The FM chip plays the note table's F-number 577 as the chip makes it.
  const Case cases[] = {{1, "speaker", 440.0}, {3, "FM", 437.7}, {2, "MIDI", 440.0}};
  for (const Case& c : cases) {
    SoundRun run(c.device, 0, 0, true);
    ASSERT_GT(run.samples.size(), static_cast<std::size_t>(3.5 * kRate)) << c.name;
    EXPECT_GT(rms(run.samples, 1.0, 3.0), 0.001) << c.name << " is heard";
    EXPECT_NEAR(peakFrequency(run.samples, 1.0, 3.0, 400, 480), c.expected, 1.0) << c.name;
  }
}

TEST(SoundCapture, PhraseOnEachSpeechDevice) {
  const std::string phrase = testing_support::shipped("stackle.wav");
  const double seconds = static_cast<double>(phrase.size() - 44) / 9009.0;
  const char* names[] = {"speaker", "parallel-port DAC", "Sound Blaster", "Pro Audio Spectrum"};
  for (int device = 0; device < 4; ++device) {
    SoundRun run(0, 2, device, false);
    // Spoken on the title's first frame: sound while the phrase lasts,
    // silence long after it.
    double during = rms(run.samples, 0.05, seconds * 0.8);
    double after = rms(run.samples, seconds + 0.6, 3.9);
    EXPECT_GT(during, 0.01) << names[device];
    EXPECT_LT(after, during / 20) << names[device];
  }
}

// Integrated loudness of a run's capture from `from` seconds on.
double lufsOf(const SoundRun& run, double from) {
  return loudness::integratedLufs(loudness::slice(loudness::parseWav(run.wav), from, 1e9));
}

TEST(SoundCapture, DevicesAreLevelledAndSpeechSitsAboveTheMusic) {
  // The title piece on each music device, and the title phrase on each
  // speech device.
  std::vector<double> music;
  for (int device : {1, 2, 3}) music.push_back(lufsOf(SoundRun(device, 0, 0, false, 12000), 3.0));
  const double loudest = *std::max_element(music.begin(), music.end());
  const double quietest = *std::min_element(music.begin(), music.end());
  EXPECT_LE(loudest - quietest, 4.0) << "speaker " << music[0] << ", MIDI " << music[1] << ", FM " << music[2];
  EXPECT_LT(loudest, -18.0) << "room for speech above the music";
  for (int device = 0; device < 4; ++device) {
    double speech = lufsOf(SoundRun(0, 2, device, false), 0.0);
    EXPECT_GE(speech - loudest, 6.0) << "speech device " << device << ": " << speech << " LUFS";
  }
}

TEST(SoundCapture, VolumeOptionsScaleMusicAndSpeech) {
  double full = lufsOf(SoundRun(3, 0, 0, false, 8000), 3.0);
  double half = lufsOf(SoundRun(3, 0, 0, false, 8000, {"--music-volume", "50"}), 3.0);
  EXPECT_NEAR(half - full, 20 * std::log10(0.5), 0.3);
  SoundRun unspoken(0, 2, 2, false, 4000, {"--speech-volume", "0"});
  EXPECT_LT(rms(unspoken.samples, 0.0, 4.0), 1e-4);
}

// The process environment for one run of the game, put back afterwards.
struct BlasterLine {
  explicit BlasterLine(const char* value) { ::setenv("BLASTER", value, 1); }
  ~BlasterLine() { ::unsetenv("BLASTER"); }
};

TEST(SoundCapture, TheCardSitsWhereBlasterSays) {
  struct Case {
    const char* line;
    bool heard;
    const char* message;  // part of what the player is told, nullptr: nothing
  };
  const Case cases[] = {
      {"A240 D3", true, nullptr},
      {"A220 D3", true, nullptr},
      {"A220 D7", true, "DMA 7 is not an 8-bit channel"},
      {"A2F D1", false, "no Sound Blaster can sit at port 2Fh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    BlasterLine line(c.line);
    SoundRun run(0, 2, 2, false);
    EXPECT_EQ(rms(run.samples, 0.05, 0.5) > 0.01, c.heard);
    if (c.message)
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err, "");
  }
}

}  // namespace
