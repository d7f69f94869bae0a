// Bad input at the keyboard, on every screen of the whole program: every
// character code and every extended key, a flood faster than the keyboard
// buffer takes it, and names and passwords of every byte value. Each screen
// must stay where it was and keep working: the run is then driven to quit
// from the title screen as usual, and both files it saves are whole.
#include <gtest/gtest.h>

#include <set>

#include "support/game_files.h"
#include "support/quit_run.h"
#include "support/run_stackle.h"

namespace {

using namespace testing_support;

// ---- every key on every screen ------------------------------------------------

struct Screen {
  const char* name;
  std::map<int, std::string> settings;  // lines of the settings file
  std::vector<std::string> reach;       // from the title
  std::uint64_t settleMs;               // until the screen is there
  const char* currentScreen;
  std::set<int> leavingCodes, leavingScans;  // keys that leave (or open a prompt)
  std::vector<std::string> back;        // to the title
};

const Screen kScreens[] = {
    // Enter plays, Space opens the options, Esc and Q quit, F1 opens help;
    // an extended key stands as its scan code, so scan 13 plays too.
    {"Title", {}, {}, 1000, "title", {13, 27, 'q', 'Q', ' '}, {13, 59}, {}},
    {"Options", {}, {"Space"}, 500, "options", {13, 27}, {}, {"Esc"}},
    // Enter (with the cursors apart), C and P ask for passwords: those are
    // the names-and-passwords test's.
    {"Chart", {{5, "0"}}, {"Enter"}, 500, "chart", {13, 27, 'C', 'c', 'P', 'p'}, {}, {"Esc"}},
    {"Game", {{5, "1"}, {7, "3"}}, {"Enter"}, 1500, "game", {13, 27}, {}, {"Esc"}},
    // Nobody plays: both wells fill up within three minutes.
    {"GameOver", {{5, "1"}, {7, "0"}}, {"Enter"}, 180000, "game", {13, 27}, {}, {"Enter"}},
};

class EveryKey : public ::testing::TestWithParam<Screen> {};

TEST_P(EveryKey, LeavesTheScreenWorkingAndTheFilesWhole) {
  const Screen& s = GetParam();
  GameDir dir;
  dir.write("stackle.set", settingsWith(s.settings));
  KeyScript keys(500, 30);
  for (const std::string& k : s.reach) keys.key(k);
  keys.wait(s.settleMs);
  const std::uint64_t reached = keys.now();
  keys.wait(100);
  for (int c = 0; c < 256; ++c)
    if (!s.leavingCodes.count(c)) keys.code(c);
  for (int scan = 0; scan < 256; ++scan)
    if (!s.leavingScans.count(scan)) keys.ext(scan);
  // The keyboard buffer holds 15 keys: the rest of the flood is lost.
  std::vector<std::string> flood;
  for (int c = 0; flood.size() < 300; c = (c + 1) % 256)
    if (!s.leavingCodes.count(c) && c != 0) flood.push_back("code " + std::to_string(c));
  keys.burst(flood);
  keys.wait(2000);
  const std::uint64_t after = keys.now();
  keys.wait(100);
  for (const std::string& k : s.back) keys.key(k);
  keys.wait(1000);
  keys.key("q");
  const QuitRun o = runUntilQuit(dir, keys.text(), 5, {{"reached", reached}, {"after", after}}, keys.now() + 2000);

  const std::string here = std::string("\"") + s.currentScreen + "\"";
  EXPECT_EQ(jsonField(o.states.at("reached"), "currentScreen"), here);
  EXPECT_EQ(jsonField(o.states.at("after"), "currentScreen"), here);
  if (std::string(s.name) == "GameOver") {
    EXPECT_EQ(jsonField(o.states.at("reached"), "lost"), "[1,1]");
    EXPECT_EQ(jsonField(o.states.at("after"), "lost"), "[1,1]");
  }
  expectQuitWithWholeFiles(o, dir);
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryKey, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// Each key turns a help page, so every key is tried on each of the three
// pages in turn: F1, then the key three times, and the title is back. A key
// that reads as 0 both times (code 0, or an extended key of scan code 0)
// turns no page.
TEST(EveryKey, TurnsTheHelpPagesAndReturnsToTheTitle) {
  GameDir dir;
  KeyScript keys(1000, 30);
  for (int k = 0; k < 512; ++k) {
    const bool extended = k >= 256;
    const int value = k % 256;
    keys.ext(59);
    for (int page = 0; page < 3; ++page) extended ? keys.ext(value) : keys.code(value);
    if (value == 0)
      for (int page = 0; page < 3; ++page) keys.key("x");
  }
  const std::uint64_t back = keys.now() + 500;
  keys.wait(1000);
  // A flood of page turns: three turn the pages, the title takes the rest.
  keys.ext(59);
  keys.burst(std::vector<std::string>(100, "x"));
  keys.wait(2000);
  const std::uint64_t flooded = keys.now();
  keys.wait(100);
  keys.key("Esc");
  const QuitRun o = runUntilQuit(dir, keys.text(), 5, {{"back", back}, {"flooded", flooded}}, keys.now() + 2000);
  EXPECT_EQ(jsonField(o.states.at("back"), "currentScreen"), "\"title\"");
  EXPECT_EQ(jsonField(o.states.at("back"), "helpPage"), "0");
  EXPECT_EQ(jsonField(o.states.at("flooded"), "currentScreen"), "\"title\"");
  expectQuitWithWholeFiles(o, dir);
}

// ---- names and passwords of every byte value -------------------------------

// What the chart screen keeps of typed keys: a name takes the printable
// characters, up to 13; a password every character code from 1 to 127, up
// to 14 (code 0 is the first byte of an extended key, and those are not
// taken).
std::string nameOf(const std::vector<int>& codes) {
  std::string name;
  for (int c : codes)
    if (c >= 32 && c < 127 && name.size() < 13) name += static_cast<char>(c);
  return name;
}

std::string passwordOf(const std::vector<int>& codes) {
  std::string password;
  for (int c : codes)
    if (c >= 1 && c < 128 && password.size() < 14) password += static_cast<char>(c);
  return password;
}

void typeCodes(KeyScript& keys, const std::vector<int>& codes) {
  for (int c : codes) keys.code(c);
  keys.key("Enter");
}

void typeText(KeyScript& keys, const std::string& text) {
  for (unsigned char c : text) keys.code(c);
  keys.key("Enter");
}

TEST(NamesAndPasswords, OfEveryByteValueKeepTheFileWholeAndStillLetThePlayerIn) {
  GameDir dir;  // head to head; every slot has the empty password
  // Every code but Backspace and Enter, which edit and end the entry.
  std::vector<int> codes;
  for (int c = 0; c < 256; ++c)
    if (c != 8 && c != 13) codes.push_back(c);

  KeyScript keys(500, 25);
  keys.key("Enter");  // the chart
  keys.wait(500);
  std::string password;  // of slot 1, the left player's
  std::string name = "Player One";
  for (std::size_t at = 0; at < codes.size(); at += 14) {
    std::vector<int> chunk(codes.begin() + static_cast<std::ptrdiff_t>(at),
                           codes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 14, codes.size())));
    keys.key("C");
    typeText(keys, password);  // the slot's password
    typeCodes(keys, chunk);    // its new name
    typeCodes(keys, chunk);    // and new password
    keys.wait(200);
    const std::string newName = nameOf(chunk);
    // A name that reads "computer" would keep the old password.
    ASSERT_NE(newName, "computer");
    name = newName;
    password = passwordOf(chunk);
  }
  // P with extended keys of every scan code in the new password: none is
  // taken.
  keys.key("P");
  typeText(keys, password);
  for (char c : std::string("abc")) keys.code(c);
  for (int scan = 0; scan < 256; ++scan) keys.ext(scan);
  keys.key("Enter");
  password = "abc";
  keys.wait(200);
  // The left player (slot 1) against slot 2: both passwords, then a game.
  keys.key("Right");
  keys.key("Enter");
  typeText(keys, password);
  keys.key("Enter");  // Player Two: the empty password
  keys.wait(3000);
  const std::uint64_t playing = keys.now();
  keys.key("Esc");  // the game; nothing is counted
  keys.wait(3000);
  keys.key("Esc");  // the chart
  keys.wait(1000);
  keys.key("q");
  const QuitRun o = runUntilQuit(dir, keys.text(), 5, {{"playing", playing}}, keys.now() + 2000);

  EXPECT_EQ(jsonField(o.states.at("playing"), "currentScreen"), "\"game\"") << "the new password was refused";
  expectQuitWithWholeFiles(o, dir);
  const std::string set = dir.read("stackle.set");
  EXPECT_EQ(crlfLines(set).at(11), name);
  EXPECT_EQ(passwordIn(set, 0), password);
}

}  // namespace
