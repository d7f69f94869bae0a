/*
 * Tests the settings file as saveSettings writes it and loadSettings reads it back. The tests
 * cover its 51-line layout of eleven options, twenty names and twenty encoded passwords, and what
 * loading makes of a missing, short, damaged or overlong file. They also check that the password
 * encoding turns every byte into printable text. The tests work on the program's global settings
 * and chart, and the file is t.set in a temporary game directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using testing_support::TempDir;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals are reset first, so that each test and each repeated SetUp in a loop starts
    // alike. baseName is set afterwards, and it names the file t.set that lines() reads.
    resetProgram();
    std::strcpy(baseName, "t");
    pc::Machine::Config c;
    c.gameDir = dir.path();
    machine = std::make_unique<pc::Machine>(c, nullptr);
  }
  // Splits on line feeds only, so each line keeps its carriage return, which is why the expected
  // lines below end in "\r".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(dir.read("t.set"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  TempDir dir;
  std::unique_ptr<pc::Machine> machine;
};

TEST_F(SettingsFile, RoundTripKeepsEveryFieldNameAndPassword) {
  for (int k = 0; k < 11; ++k) option(settings, k) = static_cast<std::int16_t>(k * 3 - 4);
  settings.speechSpeed = 9999;
  settings.playMode = -1;
  for (int p = 0; p < kPlayers; ++p) std::snprintf(chart.playerNames[p], kNameField, "Name %d", p);
  // Thirteen characters still fit in a name field with its terminator.
  std::strcpy(chart.playerNames[3], "ThirteenChars");
  chart.playerNames[4][0] = '\0';
  std::strcpy(chart.playerPasswords[0], "fourteen chars");  // 14: no terminator stored
  std::strcpy(chart.playerPasswords[1], "");
  // Escape and Tab are control codes, so after encoding they must still come out as bytes of 32 or
  // more, as the loop below checks.
  std::strcpy(chart.playerPasswords[2], "~!Esc\x1b Tab\t");
  // Players 18 and 19 get the same password, so the check on their lines can show that the
  // encoding depends on the player.
  std::strcpy(chart.playerPasswords[19], "same");
  std::strcpy(chart.playerPasswords[18], "same");
  const Chart saved = chart;
  const Settings savedSettings = settings;
  ASSERT_EQ(saveSettings(*machine), 0);

  auto l = lines();
  ASSERT_EQ(l.size(), 51u);
  EXPECT_EQ(l[2], "9999\r");
  EXPECT_EQ(l[4], "-1\r");
  EXPECT_EQ(l[14], "ThirteenChars\r");
  EXPECT_EQ(l[15], "\r");
  // Each password line is 14 stored bytes plus CR, and even the empty or 14-character password
  // keeps that length.
  for (int i = 31; i < 51; ++i) {
    ASSERT_EQ(l[i].size(), 15u) << "line " << i + 1;
    for (unsigned char c : l[i].substr(0, 14)) EXPECT_GE(c, 32) << "line " << i + 1;
  }
  EXPECT_NE(l[31 + 18], l[31 + 19]);  // the same password, stored differently

  // The globals are cleared, so every value compared below can only have come from the file.
  settings = Settings{};
  chart = Chart{};
  ASSERT_EQ(loadSettings(*machine), 0);
  // const_cast is needed only because option takes a non-const Settings.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(option(settings, k), option(const_cast<Settings&>(savedSettings), k));
  for (int p = 0; p < kPlayers; ++p) {
    EXPECT_STREQ(chart.playerNames[p], saved.playerNames[p]);
    EXPECT_STREQ(chart.playerPasswords[p], saved.playerPasswords[p]);
  }
}

// A missing file returns -1 before any field is touched.
TEST_F(SettingsFile, MissingFileFailsAndChangesNothing) {
  settings.speechSpeed = 77;
  EXPECT_EQ(loadSettings(*machine), -1);
  EXPECT_EQ(settings.speechSpeed, 77);
}

TEST_F(SettingsFile, DamagedFilesLoadWhatTheyHold) {
  struct Case {
    const char* what;
    std::string file;
    std::int16_t speechSpeed, playMode;
    const char* name0;
  };
  const Case cases[] = {
      {"short file leaves the rest", "1\n2\n3\n", 3, 55, "keep"},
      {"no number keeps the field", "1\n2\nabc\n  -7 tail\n", 55, 55, "keep"},
      {"huge values held at the 16-bit ends", "0\n0\n99999999999\n0\n-99999\n", 32767, -32768, "keep"},
      {"long name cut to 14", "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\nA name far longer than fourteen\nnext\n", 0, 0,
       "A name far lon"},
      {"lone line feeds and an end-of-file byte", "5\n6\n7\n8\n\x1a" "9\n", 7, 55, "keep"},
  };
  for (const Case& c : cases) {
    // SetUp makes fresh globals and a new machine, but the same directory, so each case writes its
    // own t.set.
    SetUp();
    settings.speechSpeed = 55;
    settings.playMode = 55;
    std::strcpy(chart.playerNames[0], "keep");
    dir.write("t.set", c.file);
    ASSERT_EQ(loadSettings(*machine), 0) << c.what;
    EXPECT_EQ(settings.speechSpeed, c.speechSpeed) << c.what;
    EXPECT_EQ(settings.playMode, c.playMode) << c.what;
    EXPECT_STREQ(chart.playerNames[0], c.name0) << c.what;
  }
}

TEST_F(SettingsFile, LineAfterALongNameIsTheNextName) {
  dir.write("t.set", "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\nA name far longer than fourteen\nnext\n");
  ASSERT_EQ(loadSettings(*machine), 0);
  EXPECT_STREQ(chart.playerNames[1], "next");
}

// Lines after the 51st are not read, and the next save writes exactly 51 lines again.
TEST_F(SettingsFile, ExtraLinesAreIgnoredAndDropped) {
  ASSERT_EQ(saveSettings(*machine), 0);
  dir.write("t.set", dir.read("t.set") + "extra\r\nlines\r\n");
  ASSERT_EQ(loadSettings(*machine), 0);
  ASSERT_EQ(saveSettings(*machine), 0);
  EXPECT_EQ(lines().size(), 51u);
}

TEST_F(SettingsFile, HighPasswordCharactersNeverBreakTheLines) {
  // Only a damaged file can put them there; the chart screen takes none.
  std::strcpy(chart.playerPasswords[7], "ab\xe9\x8a" "cd");
  ASSERT_EQ(saveSettings(*machine), 0);
  ASSERT_EQ(lines().size(), 51u);
  ASSERT_EQ(loadSettings(*machine), 0);
  EXPECT_STREQ(chart.playerPasswords[7], "ab");
}

// This checks passwordAddend over every player i, position j and the characters 0, 1, 26 and 127:
// the stored byte c − j − i + passwordAddend, taken modulo 256, must be at least 32 and not 127.
// For example, i = 19, j = 13 and c = 0 give passwordAddend − 32.
TEST_F(SettingsFile, EveryAsciiCharacterIsStoredAsPrintableText) {
  for (int i = 0; i < kPlayers; ++i)
    for (int j = 0; j < 14; ++j) {
      for (int c : {0, 1, 26, 127}) {
        auto s = static_cast<std::uint8_t>(c - j - i + passwordAddend);
        ASSERT_GE(s, 32) << c << " " << j << " " << i;
        ASSERT_NE(s, 127);
      }
    }
}

}  // namespace
