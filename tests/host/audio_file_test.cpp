/*
 * Checks the WAV writer and the program's audio and MIDI port options. Two helpers read
 * little-endian fields from a written file, and expectHeader checks a whole 16-bit stereo 48 kHz
 * header against a frame count. The WavWriter tests write a file directly and inspect its bytes.
 * The option tests run the program on shipped game files in a temporary directory and check its
 * exit status, output file and error text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/wav_writer.h"
#include "support/run_stackle.h"
#include "support/shipped.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::shipped;
using testing_support::TempDir;

// The top byte is widened to 32 bits before its shift, so a byte of 128 or more cannot shift into
// the sign bit of int.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// The header of a 16-bit stereo PCM file at 48 kHz holding `frames` frames.
void expectHeader(const std::string& wav, std::uint32_t frames) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus 4 per frame, so
  // 5 frames give 56.
  EXPECT_EQ(le32(wav, 4), 36 + 4 * frames);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1);   // PCM
  EXPECT_EQ(le16(wav, 22), 2);   // stereo
  EXPECT_EQ(le32(wav, 24), 48000u);
  EXPECT_EQ(le32(wav, 28), 48000u * 4);
  EXPECT_EQ(le16(wav, 32), 4);   // bytes per frame
  EXPECT_EQ(le16(wav, 34), 16);  // bits per sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 4 * frames);
  // The total size is the 44-byte header plus the data, so 5 frames give 64 bytes and nothing
  // follows the data.
  EXPECT_EQ(wav.size(), 44 + 4 * std::size_t{frames});
}

TEST(WavWriter, HeaderCountsTheFramesWrittenInPieces) {
  TempDir dir;
  {
    host::WavWriter w((dir / "a.wav").string(), 48000, 2);
    std::int16_t frames[] = {1, -1, 0x1234, -0x1234, 32767, -32768};
    // Three frames, then two more from the same array: the header must count 5, not only the last
    // piece.
    w.write(frames, 3);
    w.write(frames, 2);
    EXPECT_TRUE(w.close());
  }
  // The file is read after the writer's scope ends, so the writer has been destroyed first.
  std::string wav = dir.read("a.wav");
  expectHeader(wav, 5);
  // Little-endian samples, interleaved as given.
  EXPECT_EQ(le16(wav, 44), 1);
  EXPECT_EQ(le16(wav, 46), 0xFFFF);
  EXPECT_EQ(le16(wav, 48), 0x1234);
  // Sample 5 sits at 44 + 2 × 5 = 54 and holds -32768.
  EXPECT_EQ(le16(wav, 54), 0x8000);
}

TEST(WavWriter, RefusesAFileItCannotWrite) {
  EXPECT_THROW(host::WavWriter("/nonexistent/dir/a.wav", 48000, 2), std::runtime_error);
}

TEST(AudioOption, HeadlessRunWritesItsWholeLengthOfSound) {
  TempDir dir;
  dir.write("stackle.set", shipped("stackle.set"));
  dir.write("stackle.dat", shipped("stackle.dat"));
  std::string wav = (dir / "run.wav").string();
  // A run of 1500 ms at 48 frames per ms must give a header for 72,000 frames.
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--run-for", "1500", "--audio", wav});
  ASSERT_EQ(r.status, 0) << r.err;
  // From virtual time 0 to the end of the run.
  expectHeader(dir.read("run.wav"), 1500 * 48);
}

TEST(MidiPortOption, AnUnusablePortIsReportedAndTheSynthesizerPlaysInstead) {
  TempDir dir;
  dir.write("stackle.set", shipped("stackle.set"));
  dir.write("stackle.dat", shipped("stackle.dat"));
  // A realtime run with no screen or sound card needed.
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);  // the window's controls file goes here
  auto r = runStackle({"--game-dir", dir.path().string(), "--midi-port", "no-such-port:9", "--run-for", "200"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The run still exits with 0, reports the port, and names the synthesizer as the fallback.
  EXPECT_NE(r.err.find("cannot use MIDI port no-such-port:9"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("playing MIDI on the synthesizer"), std::string::npos);
}

}  // namespace
