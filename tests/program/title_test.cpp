/*
 * Drives the title screen in an in-process machine with a VGA display. KeyFeed schedules the keys
 * at 300 ms and then every 400 ms. A run ends when titleScreen returns (-1), when the program
 * exits, or by the test's own exit three seconds after the last key. Afterwards the tests read the
 * program's globals: how often stackle.wav was opened, how often the title music started, the MIDI
 * program the music keys step, the files saved on quitting, and where and how far the logo turned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "base/records.h"
#include "chart/chart.h"
#include "gfx/video_modes.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "screen_keys.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "shell/help.h"
#include "shell/logo.h"
#include "shell/title.h"
#include "sound/music.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using screen_test::exitStatusOf;
using screen_test::KeyFeed;

// Extended scan codes passed to KeyFeed::ext, together with 72, 77 and 80 used below.
constexpr std::uint8_t kF1 = 0x3B, kF2 = 0x3C, kF4 = 0x3E;

// A WAV file of a few silent samples: the phrase of the title.
std::string tinyWav() {
  std::string data(16, '\x80');
  // Writes a number as four bytes, low byte first.
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // The RIFF size is 36 header bytes after it plus 16 data bytes, the format chunk is 16 bytes
  // long, and the data chunk holds 16 samples of 0x80.
  return "RIFF" + le32(36 + 16) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) +
         le32(8000) + std::string("\x01\x00\x08\x00", 4) + "data" + le32(16) + data;
}

class TitleTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgram();
    // A speech level of 1 lets the title phrase play, so phrasesSpoken has something to count.
    settings.speechLevel = 1;
    std::strcpy(baseName, "stackle");
    dir_.write("stackle.wav", tinyWav());
    // An empty settings file and a chart of 800 zero bytes, a 20 × 20 table of two-byte cells as
    // the save tests index it.
    dir_.write("stackle.set", "");
    dir_.write("stackle.dat", std::string(800, '\0'));
    config_.gameDir = dir_.path();
    machine_ = std::make_unique<pc::Machine>(config_, std::make_unique<pc::Display>(pc::AdapterKind::Vga));
    // The buffers of start-up, so that music and speech have their room.
    memoryFeatures = 7;
    blockImageBuffer = machine_->allocate(kBlockImageBufferSize, "blocks");
    musicEventBuffer = machine_->allocate(kMusicEvents * 4, "music");
    speechSampleBuffer = machine_->allocate(kSpeechSampleBufferSize, "speech");
  }
  // The exit status when the program or the test ended the run, -1 when the
  // title screen returned.
  int run(const std::function<void(KeyFeed&)>& type) {
    // The first key comes at 300 ms and each later key 400 ms after the one before. The test's end
    // follows 3000 ms after the last key.
    KeyFeed keys(*machine_, 300, 400);
    type(keys);
    keys.end();
    // A ProgramExit thrown from the program or from KeyFeed::end becomes the returned status.
    return exitStatusOf([&] { titleScreen(*machine_); });
  }
  int phrasesSpoken() const {
    // Each phrase opens stackle.wav once, so counting opens in the machine's file log counts
    // phrases.
    const auto& opened = machine_->files().filesOpened();
    return static_cast<int>(std::count(opened.begin(), opened.end(), "stackle.wav"));
  }

  testing_support::TempDir dir_;
  pc::Machine::Config config_;
  std::unique_ptr<pc::Machine> machine_;
};

TEST_F(TitleTest, EnterStartsPlayWithNumLockOnAndThePhraseOnce) {
  EXPECT_FALSE(machine_->numLock());
  settings.musicDevice = 1;
  // "x" is an ordinary key that the title ignores, and "\r" becomes Enter, which returns from the
  // screen.
  EXPECT_EQ(run([](KeyFeed& k) { k.text("x\r"); }), -1);
  EXPECT_TRUE(machine_->numLock());
  EXPECT_EQ(phrasesSpoken(), 1);
  EXPECT_EQ(titleState.titleMusicStarts, 1u);
  EXPECT_GT(titleState.titleFrames, 3u);
  EXPECT_EQ(currentScreen, std::string("title"));
}

TEST_F(TitleTest, OptionsReplayThePhraseAndTheMusicButHelpDoesNot) {
  const struct {
    const char* name;
    std::int16_t speechLevel, musicDevice;
    std::function<void(KeyFeed&)> keys;
    int phrases;
    unsigned musicStarts;
  } cases[] = {
      {"options", 1, 1, [](KeyFeed& k) { k.text(" ").text("\r"); }, 2, 2},
      {"options twice", 2, 3, [](KeyFeed& k) { k.text(" \r \r"); }, 3, 3},
      {"help", 1, 1, [](KeyFeed& k) { k.ext(kF1).text("a").ext(72).text("b"); }, 1, 1},
      {"no speech, no music", 0, 0, [](KeyFeed& k) { k.text(" \r").ext(kF1).text("abc"); }, 0, 0},
      // The menu turns the music on: it starts with the next frame.
      {"music chosen in the menu", 1, 0, [](KeyFeed& k) {
         k.text(" ");
         for (int i = 0; i < 9; ++i) k.ext(80);
         k.ext(77).text("\r");
       }, 2, 1},
  };
  for (const auto& c : cases) {
    // SetUp rebuilds the globals and the machine, and the directory keeps the same files,
    // rewritten by SetUp.
    SetUp();
    settings.speechLevel = c.speechLevel;
    settings.musicDevice = c.musicDevice;
    EXPECT_EQ(run([&](KeyFeed& k) {
                // Every case ends with Enter, so each run must return -1 from the title.
                c.keys(k);
                k.text("\r");
              }),
              -1)
        << c.name;
    EXPECT_EQ(phrasesSpoken(), c.phrases) << c.name;
    EXPECT_EQ(titleState.titleMusicStarts, c.musicStarts) << c.name;
    EXPECT_EQ(helpPageShown, 0) << c.name;
  }
}

TEST_F(TitleTest, MusicKeysStepTheMidiProgramWithWrapAround) {
  const struct {
    std::int16_t device, from;
    std::function<void(KeyFeed&)> keys;
    std::int16_t to;
  } cases[] = {
      {0, 7, [](KeyFeed& k) { k.text(",<.>").ext(kF2).ext(kF4); }, 7},
      {1, 7, [](KeyFeed& k) { k.text(",<").ext(kF2); }, 7},
      {2, 0, [](KeyFeed& k) { k.text(","); }, 29},
      {3, 29, [](KeyFeed& k) { k.text("."); }, 0},
      {2, 5, [](KeyFeed& k) { k.text("<<>"); }, 4},
      {3, 0, [](KeyFeed& k) { k.ext(kF2); }, 29},
      {2, 29, [](KeyFeed& k) { k.ext(kF4); }, 0},
      {3, 10, [](KeyFeed& k) { k.ext(kF2).ext(kF2).ext(kF4); }, 9},
  };
  for (const auto& c : cases) {
    SetUp();
    // The keys need no music to be playing.
    memoryFeatures = 3;
    settings.musicDevice = c.device;
    musicPlayer.midiProgram = c.from;
    EXPECT_EQ(run([&](KeyFeed& k) {
                c.keys(k);
                k.text("\r");
              }),
              -1);
    EXPECT_EQ(musicPlayer.midiProgram, c.to) << c.device << " " << c.from;
  }
}

TEST_F(TitleTest, EscAndQSaveBothFilesAndEndTheProgram) {
  for (auto quit : {std::function<void(KeyFeed&)>([](KeyFeed& k) { k.named(pc::Key::Esc); }),
                    std::function<void(KeyFeed&)>([](KeyFeed& k) { k.text("q"); }),
                    std::function<void(KeyFeed&)>([](KeyFeed& k) { k.text("Q"); })}) {
    SetUp();
    chart.defeats[3][4] = 12;
    std::strcpy(chart.playerNames[5], "Quitter");
    std::string out;
    machine_->setStdoutSink([&out](const std::string& s) { out += s; });
    EXPECT_EQ(run([&](KeyFeed& k) {
                k.text("a");
                quit(k);
              }),
              0);
    EXPECT_EQ(out, "");
    EXPECT_NE(dir_.read("stackle.set").find("Quitter"), std::string::npos);
    // Cell [3][4] is the 64th two-byte cell, byte 128, and 12 fits in its low byte.
    EXPECT_EQ(dir_.read("stackle.dat")[2 * (20 * 3 + 4)], 12);
  }
}

TEST_F(TitleTest, AFailedSettingsSaveIsReportedAndTheChartStillSaved) {
  // A read-only settings file makes the settings save fail, so the run ends with status 1 and the
  // message.
  std::filesystem::permissions(dir_ / "stackle.set", std::filesystem::perms::owner_read);
  chart.defeats[1][2] = 3;
  std::string out;
  machine_->setStdoutSink([&out](const std::string& s) { out += s; });
  EXPECT_EQ(run([](KeyFeed& k) { k.named(pc::Key::Esc); }), 1);
  EXPECT_EQ(out, "Cannot save .SET file.\n");
  // The chart is written even though the settings save failed: cell [1][2] at byte 44 holds 3.
  EXPECT_EQ(dir_.read("stackle.dat")[2 * (20 * 1 + 2)], 3);
}

TEST_F(TitleTest, TheTwoHundredRowTitleDrawsTheLogoHalfSizeAroundItsCentre) {
  // Graphics option 3 gives the 640 x 200 title even on a colour adapter.
  settings.graphicsMode = 3;
  EXPECT_EQ(run([](KeyFeed& k) { k.text("\r"); }), -1);
  ASSERT_EQ(titleHeight, 200);
  ASSERT_EQ(logoState.logoPolygonCount, 10);
  // The starting values lie outside the 200 rows, so the first corner read sets both.
  int minY = 200, maxY = -1;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(logoState.screenPolygonDrawable[i]);
    for (const ScreenCorner& c : logoState.screenPolygons[i].corner) {
      minY = std::min<int>(minY, c.y);
      maxY = std::max<int>(maxY, c.y);
    }
  }
  // Within the 200 rows, centred near 20 rows above their middle, and less
  // than half as tall as the logo of the 350-row title (230 rows or more).
  EXPECT_GE(minY, 0);
  EXPECT_LT(maxY, 200);
  EXPECT_NEAR((minY + maxY) / 2.0, 85, 10);
  EXPECT_LT(maxY - minY, 175);
}

TEST_F(TitleTest, TheLogoStartsAfreshAtEachEntryButGoesOnAfterTheMenus) {
  EXPECT_EQ(run([](KeyFeed& k) { k.text(" \r").ext(kF1).text("abc").text("\r"); }), -1);
  // turned = angle + 7.02 equals 0.05 × frames only if the angle starts at −7.02 and gains 0.05
  // each frame.
  const double turned = logoState.logoAngleY + 7.02;
  // One step of 0.05 per frame, the frames before and after the menus alike.
  EXPECT_NEAR(turned, 0.05 * titleState.titleFrames, 1e-9);
  EXPECT_GT(titleState.titleFrames, 5u);
  SetUp();
  EXPECT_EQ(run([](KeyFeed& k) { k.text("\r"); }), -1);
  // After SetUp, the second run must satisfy the same relation with its own frame count, with no
  // turn carried over from the first run.
  EXPECT_NEAR(logoState.logoAngleY + 7.02, 0.05 * titleState.titleFrames, 1e-9);
}

}  // namespace
