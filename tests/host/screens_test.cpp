#include <gtest/gtest.h>

#include <fstream>

#include "support/game_files.h"
#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using testing_support::jsonField;
using testing_support::runStackle;
using testing_support::shipped;
using testing_support::TempDir;

// Title, chart, title again, the options menu, help, and quitting: the
// screens follow each other as the keys say, and the quit saves the change.
TEST(Screens, AHeadToHeadRunPassesThroughEveryScreenAndSavesOnQuit) {
  TempDir dir;
  dir.write("stackle.set", shipped("stackle.set"));
  dir.write("stackle.dat", shipped("stackle.dat"));
  dir.write("keys.txt",
            "500 Enter\n"                // the chart (head to head in the shipped settings)
            "900 Right\n"                // the right player's cursor to player 2
            "1000 Esc\n"                 // back to the title
            "1500 Space\n"               // the options menu
            "1700 Down\n1800 Down\n"     // the speech speed
            "1900 type 42\n"
            "2000 Enter\n"
            "2600 F1\n"                  // three help pages
            "2800 a\n2900 Up\n3000 c\n"
            "3500 Esc\n");               // quit, saving both files
  std::vector<std::string> args = {"--headless", "--game-dir", dir.path().string(), "--keys",
                                   (dir / "keys.txt").string()};
  const std::pair<int, const char*> captures[] = {{950, "chart"}, {1950, "options"}, {2850, "help"}, {3300, "title"}};
  for (auto [ms, screen] : captures) {
    args.push_back("--state");
    args.push_back(std::to_string(ms) + ":" + (dir / (std::string(screen) + ".json")).string());
  }
  auto r = runStackle(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  for (auto [ms, screen] : captures)
    EXPECT_EQ(jsonField(dir.read(std::string(screen) + ".json"), "currentScreen"), std::string("\"") + screen + "\"") << ms;
  EXPECT_EQ(jsonField(dir.read("chart.json"), "rightPlayer"), "1");
  EXPECT_EQ(jsonField(dir.read("options.json"), "optionsSelectedItem"), "2");
  EXPECT_EQ(jsonField(dir.read("help.json"), "helpPage"), "2");
  EXPECT_EQ(jsonField(dir.read("title.json"), "musicStarts"), "2");  // again after the menu, not after help
  // The speech speed typed in the menu reached the settings file.
  const std::string set = dir.read("stackle.set");
  std::size_t third = 0;
  for (int line = 0; line < 2; ++line) third = set.find('\n', third) + 1;
  EXPECT_EQ(set.substr(third, 4), "42\r\n");
}

}  // namespace
