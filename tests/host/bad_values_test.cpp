// Bad values in the files the program starts from, through the whole
// program: every option at its largest value through the title, the options
// menu, the help pages, the chart, a whole game between the two computer
// players and its end, and quitting (the mode of play, which allows no game,
// through the title and quitting); counts near 32,767 and below 0 in the
// chart through a recorded result, the chart screen and saving.
#include <gtest/gtest.h>

#include "support/game_files.h"
#include "support/quit_run.h"
#include "support/run_stackle.h"

namespace {

using namespace testing_support;

// The option names, in their order in the file.
const char* const kOptions[11] = {"samePieces", "penalizeOthers", "speechSpeed", "speechLevel",
                                  "playMode",   "speechDevice",   "computerSides", "panning",
                                  "panWhen",    "musicDevice",    "graphicsMode"};

// Each option runs the whole program once at its largest value, the one
// furthest out of every option's range; every other value out of range goes
// through the options menu and a save in the program's own tests.
constexpr int kWorstValue = 32767;

// A head-to-head session: the title, the options menu with the bad item
// selected, the help pages, the chart with the two computer players chosen,
// their whole game, the game over, the chart again, and quitting.
struct Session {
  KeyScript keys{1000, 60};
  std::map<std::string, std::uint64_t> captures;
  std::uint64_t quitBy = 0;
};

// Keys come `phase` ms apart group by group; the game gets `gameMs`, and
// quitting, which may wait for the title's phrase, `quitMs`.
Session headToHeadSession(int selectItem, std::uint64_t phase = 2000, std::uint64_t gameMs = 150000,
                          std::uint64_t quitMs = 4000) {
  Session s;
  KeyScript& k = s.keys;
  k.wait(phase);
  k.key("Space");
  for (int i = 0; i < selectItem; ++i) k.key("Down");
  k.wait(500);
  s.captures["options"] = k.now();
  k.key("Esc");
  k.wait(phase);
  k.key("F1");
  for (int page = 0; page < 3; ++page) k.key("x");
  k.wait(phase);
  k.key("Enter");  // the chart
  k.wait(phase);
  s.captures["chart"] = k.now();
  k.key("Down").key("Down");            // the left player: slot 3, a computer
  k.key("Right").key("Right").key("Right");  // the right player: slot 4, the other
  k.key("Enter");
  k.wait(phase);
  s.captures["game"] = k.now();
  k.wait(gameMs);  // until one of them has lost
  s.captures["game over"] = k.now();
  k.key("Enter");
  k.wait(phase);
  k.key("Esc");  // the title
  k.wait(phase);
  k.key("q");
  s.quitBy = k.now() + quitMs;
  return s;
}

class OptionOutOfRange : public ::testing::TestWithParam<int> {};

TEST_P(OptionOutOfRange, GoesThroughEveryScreenAndAGameAndIsSavedAsItWas) {
  const int k = GetParam();
  const std::string option = kOptions[k];
  GameDir dir;
  std::map<int, std::string> lines = {{k + 1, std::to_string(kWorstValue)}};
  // The speech speed counts on the PC speaker, where a phrase at the
  // slowest speed lasts minutes of virtual time: keys wait for it in the
  // keyboard buffer, so only the end of the session is looked at.
  const bool speech = option == "speechSpeed";
  if (speech) lines[6] = "0";
  dir.write("stackle.set", settingsWith(lines));
  const Session s = speech ? headToHeadSession(k, 2000, 4 * 3600000, 300000) : headToHeadSession(k);
  const QuitRun o = runUntilQuit(dir, s.keys.text(), 9, s.captures, s.quitBy);

  if (!speech) {
    EXPECT_EQ(jsonField(o.states.at("options"), "currentScreen"), "\"options\"");
    EXPECT_EQ(jsonField(o.states.at("options"), "optionsSelectedItem"), std::to_string(k));
    EXPECT_EQ(jsonField(o.states.at("options"), option), std::to_string(kWorstValue));
    EXPECT_EQ(jsonField(o.states.at("chart"), "currentScreen"), "\"chart\"");
    EXPECT_EQ(jsonField(o.states.at("game"), "currentScreen"), "\"game\"");
  }
  const std::string dat = dir.read("stackle.dat");
  const std::string lost = jsonField(o.states.at("game over"), "lost");
  ASSERT_NE(lost, "[0,0]") << "the game did not end in time";
  // The one game counted once for each side that lost (both may, at once).
  EXPECT_EQ(chartCell(dat, 2, 3) + chartCell(dat, 3, 2), lost == "[1,1]" ? 2 : 1);
  expectQuitWithWholeFiles(o, dir);
  EXPECT_EQ(crlfLines(dir.read("stackle.set")).at(static_cast<std::size_t>(k)), std::to_string(kWorstValue));
}

// Every option but the mode of play, which has its own run below.
INSTANTIATE_TEST_SUITE_P(Settings, OptionOutOfRange, ::testing::Values(0, 1, 2, 3, 5, 6, 7, 8, 9, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kOptions[info.param]); });

// No mode of play: Enter on the title shows the title again, no game is
// counted, and quitting keeps the value.
TEST(PlayModeOutOfRange, EnterShowsTheTitleAgainAndQuitKeepsTheValue) {
  GameDir dir;
  dir.write("stackle.set", settingsWith({{5, std::to_string(kWorstValue)}}));
  KeyScript keys(2000, 60);
  keys.key("Enter");
  keys.wait(2000);
  const std::uint64_t after = keys.now();
  keys.key("q");
  const QuitRun o = runUntilQuit(dir, keys.text(), 9, {{"after Enter", after}}, keys.now() + 4000);
  EXPECT_EQ(jsonField(o.states.at("after Enter"), "currentScreen"), "\"title\"");
  EXPECT_EQ(jsonField(o.states.at("after Enter"), "playMode"), std::to_string(kWorstValue));
  expectQuitWithWholeFiles(o, dir);
  EXPECT_EQ(dir.read("stackle.dat"), shipped("stackle.dat"));
  EXPECT_EQ(crlfLines(dir.read("stackle.set")).at(4), std::to_string(kWorstValue));
}

// ---- counts at the ends of their range ------------------------------------------

struct Counts {
  const char* name;
  std::int16_t threeBeatFour, fourBeatThree;  // defeats[3][2] and defeats[2][3] (slots 4 and 3)
};

const Counts kCounts[] = {
    {"Largest", 32767, 32767},
    {"OneBelowLargest", 32766, 32766},
    {"Negative", -1, -32768},
    {"LargestAndSmallest", 32767, -32768},
};

class ExtremeCounts : public ::testing::TestWithParam<Counts> {};

TEST_P(ExtremeCounts, TakeAResultShowOnTheChartAndSaveWithoutWrapping) {
  const Counts& c = GetParam();
  GameDir dir;
  // Players 1 and 2 have many games too, and so percentages to show.
  dir.write("stackle.dat", chartWith({{{3, 2}, c.threeBeatFour},
                                      {{2, 3}, c.fourBeatThree},
                                      {{0, 1}, 32767},
                                      {{1, 0}, -32768},
                                      {{0, 2}, 32767},
                                      {{2, 0}, 1000}}));
  const Session s = headToHeadSession(0);
  const QuitRun o = runUntilQuit(dir, s.keys.text(), 9, s.captures, s.quitBy);
  ASSERT_EQ(jsonField(o.states.at("game"), "currentScreen"), "\"game\"");
  ASSERT_NE(jsonField(o.states.at("game over"), "lost"), "[0,0]") << "the game did not end in time";
  expectQuitWithWholeFiles(o, dir);

  // Each side that lost has one defeat more against the other, unless the
  // count stood at 32,767; nothing else changed.
  const std::string lost = jsonField(o.states.at("game over"), "lost");
  const bool leftLost = lost == "[1,0]" || lost == "[1,1]", rightLost = lost == "[0,1]" || lost == "[1,1]";
  auto counted = [](std::int16_t before, bool lostOne) -> std::int16_t {
    return lostOne && before < 32767 ? static_cast<std::int16_t>(before + 1) : before;
  };
  const std::string dat = dir.read("stackle.dat");
  EXPECT_EQ(chartCell(dat, 2, 3), counted(c.fourBeatThree, leftLost));
  EXPECT_EQ(chartCell(dat, 3, 2), counted(c.threeBeatFour, rightLost));
  EXPECT_EQ(chartCell(dat, 0, 1), 32767);
  EXPECT_EQ(chartCell(dat, 1, 0), -32768);
  EXPECT_EQ(chartCell(dat, 0, 2), 32767);
  EXPECT_EQ(chartCell(dat, 2, 0), 1000);
  // Every percentage shown stays within 0 to 100.
  const std::string percentages = jsonField(o.states.at("chart"), "winPercentage");
  std::istringstream in(percentages.substr(1));
  for (int p = 0; p < 20; ++p) {
    int v = -1;
    char separator = 0;
    in >> v >> separator;
    EXPECT_TRUE(v >= 0 && v <= 100) << "player " << p + 1 << ": " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Chart, ExtremeCounts, ::testing::ValuesIn(kCounts),
                         [](const ::testing::TestParamInfo<Counts>& info) { return std::string(info.param.name); });

}  // namespace
