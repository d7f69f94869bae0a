/*
 * Drives the options menu with keys queued on a KeyFeed and checks the settings, the selected item
 * and the block-image flags it leaves behind. Each case calls SetUp again, so it starts from reset
 * program records, a new temporary directory and a new machine. run() queues the keys, ends the
 * feed and runs optionsMenu inside exitStatusOf. An item is reached by pressing Down from item 0.
 * Other tests here check the value labels, the frame lines, and out-of-range values loaded from a
 * settings file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/records.h"
#include "gfx/blocks.h"
#include "pc/machine.h"
#include "screen_keys.h"
#include "settings/options_menu.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "sound/music.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using screen_test::exitStatusOf;
using screen_test::KeyFeed;

// Standard PC scan codes of the four arrow keys, sent through k.ext.
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;

class OptionsMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgram();
    // Value 7 includes kSpeechSampleBufferBit; the speech-level test clears that bit to see the
    // level held down.
    memoryFeatures = 7;
    config_.gameDir = dir_.path();
    machine_ = std::make_unique<pc::Machine>(config_, nullptr);
  }
  // Runs the menu with the keys typed; true when it returned.
  bool run(const std::function<void(KeyFeed&)>& type) {
    KeyFeed keys(*machine_);
    type(keys);
    keys.end();
    // An exit status of -1 counts as the menu returning rather than ending the program.
    return exitStatusOf([&] { optionsMenu(*machine_); }) == -1;
  }
  // Relies on the selection being 0 after reset: one Down reaches item 1, as the wrap test checks.
  static void select(KeyFeed& k, int item) {
    for (int i = 0; i < item; ++i) k.ext(kDown);
  }

  testing_support::TempDir dir_;
  pc::Machine::Config config_;
  std::unique_ptr<pc::Machine> machine_;
};

// Toggles (items 0, 1, 4, 8) flip, items 3 and 7 wrap over 0 to 2, items 5, 6, 9 and 10 wrap over
// 0 to 3, and the speech speed (item 2) clamps to 0..9999. For an out-of-range start, Right gives
// 0 and Left gives the top value, e.g. item 3 from 5 with Right gives 0, and from -2 with Left
// gives 2.
TEST_F(OptionsMenuTest, LeftAndRightStepEachItem) {
  struct Case {
    int item;
    std::int16_t from;
    std::uint8_t key;
    std::int16_t to;
  };
  const Case cases[] = {
      {0, 0, kRight, 1},    {0, 1, kRight, 0},    {0, 0, kLeft, 1},     {0, 1, kLeft, 0},
      {1, 0, kRight, 1},    {1, 1, kLeft, 0},
      {2, 0, kLeft, 0},     {2, 0, kRight, 1},    {2, 500, kLeft, 499}, {2, 9999, kRight, 9999},
      {2, 9998, kRight, 9999},
      {3, 0, kLeft, 2},     {3, 2, kRight, 0},    {3, 1, kRight, 2},    {3, 1, kLeft, 0},
      {4, 0, kRight, 1},    {4, 1, kLeft, 0},
      {5, 0, kLeft, 3},     {5, 3, kRight, 0},    {5, 1, kRight, 2},
      {6, 0, kLeft, 3},     {6, 3, kRight, 0},    {6, 2, kLeft, 1},
      {7, 0, kLeft, 2},     {7, 2, kRight, 0},    {7, 1, kRight, 2},
      {8, 0, kRight, 1},    {8, 1, kLeft, 0},
      {9, 0, kLeft, 3},     {9, 3, kRight, 0},    {9, 2, kRight, 3},
      {10, 0, kLeft, 3},    {10, 3, kRight, 0},   {10, 1, kLeft, 0},
      // Out of range (a damaged settings file): into range at the first step.
      {0, 7, kRight, 0},    {0, 7, kLeft, 1},     {4, -1, kRight, 0},   {8, 2, kLeft, 1},
      {3, 5, kRight, 0},    {3, -2, kLeft, 2},    {5, -3, kLeft, 3},    {5, 4, kRight, 0},
      {9, -32768, kRight, 0}, {10, 32767, kLeft, 3},
      {2, 10000, kLeft, 9999}, {2, 10000, kRight, 9999}, {2, -5, kRight, 0}, {2, -5, kLeft, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    // option() addresses the eleven settings by index, so one table covers every item.
    option(settings, c.item) = c.from;
    EXPECT_TRUE(run([&](KeyFeed& k) {
      select(k, c.item);
      k.ext(c.key).text("\r");
    }));
    EXPECT_EQ(option(settings, c.item), c.to) << "item " << c.item + 1 << " from " << c.from << " key " << int(c.key);
    // Every other item must still be 0 after the reset, so a key on one item never changes
    // another.
    for (int other = 0; other < 11; ++other) {
      if (other == c.item) continue;
      EXPECT_EQ(option(settings, other), 0) << "item " << other + 1;
    }
  }
}

TEST_F(OptionsMenuTest, AStepTwiceFromOutOfRangeStaysInRange) {
  // 1 - v would leave a toggle out of range for ever.
  settings.samePieces = 7;
  // From 7, the first Right gives 0 and the second gives 1.
  EXPECT_TRUE(run([](KeyFeed& k) { k.ext(kRight).ext(kRight).text("\r"); }));
  EXPECT_EQ(settings.samePieces, 1);
}

// Each digit is shifted in as value*10 + digit, and only the last four digits are kept: from 0,
// "12345" gives 12345 mod 10000 = 2345; from 9999, "0" gives 9990. A negative start begins from 0
// (-7 then "4" gives 4), and non-digits are skipped ("x1y" gives 1).
TEST_F(OptionsMenuTest, DigitsShiftIntoTheSpeechSpeed) {
  const struct {
    std::int16_t from;
    const char* typed;
    std::int16_t to;
  } cases[] = {
      {0, "1", 1}, {0, "12", 12}, {0, "123", 123}, {0, "1234", 1234}, {0, "12345", 2345},
      {9999, "0", 9990}, {12345, "6", 3456}, {-7, "4", 4}, {0, "x1y", 1},
  };
  for (const auto& c : cases) {
    SetUp();
    settings.speechSpeed = c.from;
    EXPECT_TRUE(run([&](KeyFeed& k) {
      select(k, 2);
      k.text(c.typed).text("\r");
    }));
    EXPECT_EQ(settings.speechSpeed, c.to) << c.typed;
  }
  // On any other item a digit does nothing.
  for (int item : {0, 3, 10}) {
    SetUp();
    EXPECT_TRUE(run([&](KeyFeed& k) {
      select(k, item);
      k.text("123\r");
    }));
    for (int k = 0; k < 11; ++k) EXPECT_EQ(option(settings, k), 0) << item;
  }
}

// optionsSelectedItem is still set after the menu returns. Up from 0 gives 10, eleven Downs come
// back to 0, and twelve give 1.
TEST_F(OptionsMenuTest, UpAndDownWrapAroundTheElevenItems) {
  const struct {
    std::vector<std::uint8_t> keys;
    std::int16_t selected;
  } cases[] = {
      {{kUp}, 10}, {{kUp, kUp}, 9}, {{kDown}, 1}, {std::vector<std::uint8_t>(11, kDown), 0},
      {std::vector<std::uint8_t>(12, kDown), 1}, {{kUp, kDown}, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_TRUE(run([&](KeyFeed& k) {
      for (std::uint8_t key : c.keys) k.ext(key);
      k.text("\r");
    }));
    EXPECT_EQ(optionsSelectedItem, c.selected) << c.keys.size();
  }
}

// Without the buffer bit, a level of 0 stays 0 on either key. From 1, Right still gives 2, and
// from 2, Right wraps to 0 and a further Right leaves it there. With the bit set, Left from 0
// wraps to 2.
TEST_F(OptionsMenuTest, WithoutTheSpeechBufferTheSpeechLevelOnlyComesDown) {
  constexpr std::uint16_t kNoSpeech = 7 & ~kSpeechSampleBufferBit;
  const struct {
    std::uint16_t features;
    std::int16_t from;
    std::vector<std::uint8_t> keys;
    std::int16_t to;
  } cases[] = {
      {kNoSpeech, 0, {kLeft}, 0},         {kNoSpeech, 0, {kRight}, 0},
      {kNoSpeech, 1, {kRight}, 2},        {kNoSpeech, 2, {kRight, kRight}, 0},
      {kNoSpeech, 1, {kLeft, kLeft}, 0},  {7, 0, {kLeft}, 2},
      {7, 0, {kRight, kRight}, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    memoryFeatures = c.features;
    settings.speechLevel = c.from;
    EXPECT_TRUE(run([&](KeyFeed& k) {
      select(k, 3);
      for (std::uint8_t key : c.keys) k.ext(key);
      k.text("\r");
    }));
    EXPECT_EQ(settings.speechLevel, c.to) << c.features << " " << c.from << " " << c.keys.size();
  }
}

// Changing item 10 and changing it back still sets every blockImageStale entry to 255, even though
// graphicsMode ends at 0. The same keys on item 9 leave the flags at 0.
TEST_F(OptionsMenuTest, AChangeOfGraphicsMakesEveryBlockImageStale) {
  for (int item : {10, 9}) {
    SetUp();
    std::memset(blockImageStale, 0, sizeof blockImageStale);
    EXPECT_TRUE(run([&](KeyFeed& k) {
      select(k, item);
      k.ext(kRight).ext(kLeft).text("\r");  // there and back
    }));
    EXPECT_EQ(settings.graphicsMode, 0);
    for (std::uint8_t s : blockImageStale) EXPECT_EQ(s, item == 10 ? 255 : 0) << "item " << item + 1;
  }
}

TEST_F(OptionsMenuTest, EnterAndEscLeaveAtOnceAndOtherKeysDoNothing) {
  for (auto leave : {pc::Key::Enter, pc::Key::Esc}) {
    SetUp();
    musicPlayer.firstMusicLoad = 0;
    EXPECT_TRUE(run([&](KeyFeed& k) {
      // Letters, a space, a comma, code 8, and the F1 and Home scan codes leave the settings and
      // the selection alone; Enter or Esc then leaves before the Down that follows.
      k.text("aZ ,").code(8).ext(0x3B).ext(71).named(leave).ext(kDown);
    }));
    for (int k = 0; k < 11; ++k) EXPECT_EQ(option(settings, k), 0);
    EXPECT_EQ(optionsSelectedItem, 0);
    EXPECT_EQ(musicPlayer.firstMusicLoad, 1) << "the device is prepared afresh at the next load";
    // The key after Enter or Esc is left for the next screen.
    EXPECT_EQ(machine_->readKey(), 0);
    EXPECT_EQ(machine_->readKey(), kDown);
  }
}

// An out-of-range value shows as '?' and the number, padded with spaces to the width of the item's
// labels: 7 on item 0 gives "?7" plus six spaces, matching the 8 characters of "NO      ". The
// speech speed is not padded, and 10000 is its first out-of-range value.
TEST(OptionLabels, OutOfRangeValuesShowAMarkAsWideAsTheLabels) {
  const struct {
    int item;
    std::int16_t value;
    const char* shown;
  } cases[] = {
      {0, 0, "NO      "},       {0, 1, "YES     "},        {0, 7, "?7      "},
      {4, 1, "PRACTICE "},      {6, -1, "?-1      "},      {9, -32768, "?-32768  "},
      {10, 3, "CGA      "},     {10, 4, "?4       "},      {3, 3, "?3       "},
      {2, 0, "0"},              {2, 9999, "9999"},         {2, 10000, "?10000"}, {2, -32768, "?-32768"},
  };
  for (const auto& c : cases) {
    char text[16];
    optionValueText(c.item, c.value, text);
    EXPECT_STREQ(text, c.shown) << c.item << " " << c.value;
  }
  // An item has at most four labels, and a null entry ends the list early.
  for (int k = 0; k < 11; ++k)
    for (int v = 1; v < 4 && optionLabels[k][v]; ++v)
      EXPECT_EQ(std::strlen(optionLabels[k][v]), std::strlen(optionLabels[k][0])) << k << " " << v;
}

// Row 1 holds the title, row 15 the key help, and rows 3 to 13 the eleven items. 0xB3 is the code
// page 437 vertical box line.
TEST(OptionsFrame, SixteenLinesOfSixtyCharacters) {
  EXPECT_STREQ(optionsFrame[1].c_str(), "\xB3                     Stackle Options:                     \xB3");
  EXPECT_STREQ(optionsFrame[15].c_str(), "   Up/Down - select, Left/Right - change, Enter/Esc - exit  ");
  for (int r = 3; r <= 13; ++r) {
    const std::string line = optionsFrame[r].c_str();
    ASSERT_EQ(line.size(), 60u);
    EXPECT_EQ(line.substr(48, 12), "\xB3          \xB3") << r;  // the value box: columns 58 to 69
  }
}

// Every value out of range of every option, as a damaged settings file
// holds it: shown in the menu with its item selected, left as it is, and
// saved as it was read. (Each option at its largest value also goes through
// every screen and a whole game in the whole-program tests.)
TEST_F(OptionsMenuTest, EveryValueOutOfRangeIsShownLeftAloneAndSavedAsItWas) {
  // For each item, the value is written on line item+1 of stackle.set, and loadSettings must keep
  // it unchanged. The menu is opened on that item and left with Enter, and saveSettings must then
  // write the same number back on that line.
  for (int item = 0; item < 11; ++item) {
    // The speech speed runs from 0 to 9999; every other option from 0 to 3 at most.
    const std::vector<int> values =
        item == 2 ? std::vector<int>{-32768, -1, 10000, 32767} : std::vector<int>{-32768, -1, 4, 9999, 32767};
    for (int value : values) {
      SetUp();
      // With this base name, the settings file read and saved is stackle.set.
      std::strcpy(baseName, "stackle");
      dir_.write("stackle.set", testing_support::settingsWith({{item + 1, std::to_string(value)}}));
      ASSERT_EQ(loadSettings(*machine_), 0);
      ASSERT_EQ(option(settings, item), value);
      EXPECT_TRUE(run([&](KeyFeed& k) {
        select(k, item);
        k.text("\r");
      })) << "item " << item + 1 << " at " << value;
      EXPECT_EQ(option(settings, item), value) << "item " << item + 1;
      ASSERT_EQ(saveSettings(*machine_), 0);
      EXPECT_EQ(testing_support::crlfLines(dir_.read("stackle.set")).at(static_cast<std::size_t>(item)),
                std::to_string(value));
    }
  }
}

}  // namespace
