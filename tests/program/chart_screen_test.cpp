/*
 * Drives the chart screen and its pieces: cursor keys, password checks, the remembered rematch
 * pair, name and password changes, the two line readers, a host quit during an edit, the music
 * keys, cell text and the layout strings. SetUp fills five slots, turns speech on and writes
 * wrong.wav, so each spoken "wrong" shows up as an opened file that wrongSpoken counts. run queues
 * every key before the screen starts. If the screen returns, run gives its result; if the screen
 * is still waiting when the feed runs out, the test ends it and run gives 100 plus the exit
 * status. The chart, the cursors and chartScreenState are globals that outlive a machine. Some
 * tests rely on that by building a new machine between visits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "base/records.h"
#include "chart/chart.h"
#include "chart/chart_screen.h"
#include "pc/machine.h"
#include "screen_keys.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "shell/title.h"
#include "sound/music.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using screen_test::exitStatusOf;
using screen_test::kEndedByTest;
using screen_test::KeyFeed;

constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
// These are slot indices, matching the setPlayer calls in SetUp.
constexpr int kAnn = 0, kBob = 1, kCom1 = 2, kCom2 = 3, kCy = 4;

void setPlayer(int p, const char* name, const char* password) {
  // Both fields are zeroed before the copy, so nothing of an earlier, longer name or password
  // stays past the terminator. One test compares the whole field.
  std::memset(chart.playerNames[p], 0, kNameField);
  std::memset(chart.playerPasswords[p], 0, kNameField);
  std::strcpy(chart.playerNames[p], name);
  std::strcpy(chart.playerPasswords[p], password);
}

class ChartScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgram();
    settings.speechLevel = 1;
    setPlayer(kAnn, "Ann", "a1");
    setPlayer(kBob, "Bob", "b2");
    setPlayer(kCom1, "computer", "");
    setPlayer(kCom2, "COMPUTER", "old");
    setPlayer(kCy, "Cy", "abcdefghijklmn");
    std::strcpy(baseName, "stackle");
    // The screen's "wrong" speech opens this file. Its contents do not matter to these tests.
    dir_.write("wrong.wav", "RIFF");
    config_.gameDir = dir_.path();
    machine_ = std::make_unique<pc::Machine>(config_, nullptr);
  }

  // The chart screen's result, or the run's exit status plus 100 when it
  // did not return (the test ended it while the screen waited).
  int run(const std::function<void(KeyFeed&)>& type) {
    KeyFeed keys(*machine_);
    type(keys);
    keys.end();
    std::int16_t result = -1;
    // A status of -1 means chartScreen returned by itself. Any other status means the test ended
    // the run while the screen waited for a key.
    const int status = exitStatusOf([&] { result = chartScreen(*machine_); });
    return status == -1 ? result : 100 + status;
  }
  int wrongSpoken() const {
    const auto& opened = machine_->files().filesOpened();
    return static_cast<int>(std::count(opened.begin(), opened.end(), "wrong.wav"));
  }
  void pair(int left, int right) {
    // The screen starts its cursors from these globals and leaves them there, so the tests read
    // them afterwards.
    leftPlayer = static_cast<std::int16_t>(left);
    rightPlayer = static_cast<std::int16_t>(right);
  }
  static std::string name(int p) { return chart.playerNames[p]; }
  static std::string password(int p) { return chart.playerPasswords[p]; }

  testing_support::TempDir dir_;
  pc::Machine::Config config_;
  std::unique_ptr<pc::Machine> machine_;
};

// This is what run gives when the screen waited past the last queued key.
constexpr int kNotReturned = 100 + kEndedByTest;

TEST_F(ChartScreenTest, CursorsStopAtTheFirstAndLastPlayers) {
  const struct {
    const char* name;
    int fromLeft, fromRight;
    std::function<void(KeyFeed&)> keys;
    int left, right;
  } cases[] = {
      {"up and j at the top", 0, 0, [](KeyFeed& k) { k.ext(kUp).text("jJ"); }, 0, 0},
      {"left arrow and 4 at the left", 0, 0, [](KeyFeed& k) { k.ext(kLeft).text("4"); }, 0, 0},
      {"l and down to the bottom", 17, 0, [](KeyFeed& k) { k.text("lL").ext(kDown).ext(kDown).text("l"); }, 19, 0},
      {"6 and right to the end", 0, 18, [](KeyFeed& k) { k.text("6").ext(kRight).text("6"); }, 0, 19},
      {"each key one step", 5, 5, [](KeyFeed& k) { k.text("j").ext(kRight).text("6").ext(kDown).ext(kDown); }, 6, 7},
      {"letters for the right cursor do nothing", 5, 5, [](KeyFeed& k) { k.text("ak"); }, 5, 5},
  };
  for (const auto& c : cases) {
    // The fixture runs SetUp only once per test, so each case calls it again to start from the
    // same slots and state.
    SetUp();
    pair(c.fromLeft, c.fromRight);
    EXPECT_EQ(run([&](KeyFeed& k) {
                c.keys(k);
                // Esc leaves the screen with 0, so each case ends with the cursors where its keys
                // put them.
                k.named(pc::Key::Esc);
              }),
              0)
        << c.name;
    EXPECT_EQ(leftPlayer, c.left) << c.name;
    EXPECT_EQ(rightPlayer, c.right) << c.name;
  }
}

TEST_F(ChartScreenTest, TheLeftPasswordIsAskedFirstAndAWrongOneEndsTheAttempt) {
  const struct {
    const char* name;
    const char* typed;
    int result, wrong;
  } cases[] = {
      {"both right", "a1\rb2\r", 1, 0},
      // Were the right player asked, the Esc would be taken as his password.
      {"left wrong", "zz\r", 0, 1},
      {"right wrong", "a1\rzz\r", 0, 1},
      {"letter case counts", "A1\r", 0, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    pair(kAnn, kBob);
    // The leading Enter asks for the pair's passwords. A wrong one ends the attempt, redraws on
    // page 1 and confirms nothing.
    EXPECT_EQ(run([&](KeyFeed& k) { k.text("\r").text(c.typed).named(pc::Key::Esc); }), c.result) << c.name;
    EXPECT_EQ(wrongSpoken(), c.wrong) << c.name;
    EXPECT_EQ(leftPlayer, kAnn);
    EXPECT_EQ(rightPlayer, kBob);
    EXPECT_EQ(chartScreenState.chartPage, c.wrong) << c.name << ": a wrong password redraws on the other page";
    // A confirmed pair is stored right player first: {Bob, Ann} for Ann on the left and Bob on the
    // right.
    EXPECT_EQ(chartScreenState.confirmedPair[0], c.result ? kBob : 0) << c.name;
    EXPECT_EQ(chartScreenState.confirmedPair[1], c.result ? kAnn : 0) << c.name;
  }
  // Without speech nothing is said.
  SetUp();
  // With speech at 0, a wrong password opens no sound file.
  settings.speechLevel = 0;
  pair(kAnn, kBob);
  EXPECT_EQ(run([](KeyFeed& k) { k.text("\rzz\r").named(pc::Key::Esc); }), 0);
  EXPECT_EQ(wrongSpoken(), 0);
}

TEST_F(ChartScreenTest, ComputerPlayersNeedNoPassword) {
  const struct {
    int left, right;
    const char* typed;
    int result;
  } cases[] = {
      {kCom1, kCom2, "\r", 1},
      {kAnn, kCom1, "\ra1\r", 1},
      {kCom2, kBob, "\rb2\r", 1},
  };
  for (const auto& c : cases) {
    SetUp();
    pair(c.left, c.right);
    EXPECT_EQ(run([&](KeyFeed& k) { k.text(c.typed); }), c.result) << c.left << " " << c.right;
    // No key is left over, so no password prompt was shown for a computer slot.
    EXPECT_EQ(machine_->keyWaiting(), false);
  }
}

TEST_F(ChartScreenTest, EnterOnOnePlayerDoesNothingAndKeepsTheAcceptedPair) {
  // With the same player on both sides, both Enters are ignored. The screen keeps waiting, the
  // stored pair stays and no redraw happens.
  pair(kBob, kBob);
  chartScreenState.confirmedPair[0] = kBob;
  chartScreenState.confirmedPair[1] = kAnn;
  EXPECT_EQ(run([](KeyFeed& k) { k.text("\r\r"); }), kNotReturned);
  EXPECT_EQ(chartScreenState.confirmedPair[0], kBob);
  EXPECT_EQ(chartScreenState.confirmedPair[1], kAnn);
  EXPECT_EQ(chartScreenState.chartPage, 0);
}

TEST_F(ChartScreenTest, OnlyEnterFirstAfterAGameStartsTheRematchWithoutPasswords) {
  pair(kAnn, kBob);
  ASSERT_EQ(run([](KeyFeed& k) { k.text("\ra1\rb2\r"); }), 1);
  // The next visit: Enter at once plays again.
  machine_ = std::make_unique<pc::Machine>(config_, nullptr);
  EXPECT_EQ(run([](KeyFeed& k) { k.text("\r"); }), 1);
  // Moving away and back forgets the pair: the passwords are asked again.
  for (auto away : {std::function<void(KeyFeed&)>([](KeyFeed& k) { k.ext(kRight).ext(kLeft); }),
                    std::function<void(KeyFeed&)>([](KeyFeed& k) { k.text("x"); })}) {
    machine_ = std::make_unique<pc::Machine>(config_, nullptr);
    // A cursor move away and back, or an unrelated key, before Enter clears the stored pair. Enter
    // then asks for passwords, and the screen waits.
    EXPECT_EQ(run([&](KeyFeed& k) {
                away(k);
                k.text("\r");
              }),
              kNotReturned);
    // Typing the passwords confirms the pair again, so the next away-case starts from the same
    // state.
    machine_ = std::make_unique<pc::Machine>(config_, nullptr);
    EXPECT_EQ(run([](KeyFeed& k) { k.text("\ra1\rb2\r"); }), 1);
  }
  // Esc forgets it too.
  machine_ = std::make_unique<pc::Machine>(config_, nullptr);
  // Esc returns 0 and zeroes the stored pair.
  EXPECT_EQ(run([](KeyFeed& k) { k.named(pc::Key::Esc); }), 0);
  EXPECT_EQ(chartScreenState.confirmedPair[0], 0);
  EXPECT_EQ(chartScreenState.confirmedPair[1], 0);
}

TEST_F(ChartScreenTest, ANewNameClearsTheSlotAndAsksForANewPassword) {
  chart.defeats[kAnn][kBob] = 3;
  chart.defeats[kBob][kAnn] = 4;
  chart.defeats[kAnn][kAnn] = 1;
  chart.defeats[kCy][kBob] = 9;
  pair(kAnn, kBob);
  // "C" asks for the left player's password, then a name, then a new password. Typing the same
  // name still counts as a new one and clears the slot's row and column.
  EXPECT_EQ(run([](KeyFeed& k) { k.text("C").text("a1\r").text("Ann\r").text("s3cret\r").named(pc::Key::Esc); }), 0);
  EXPECT_EQ(name(kAnn), "Ann");
  EXPECT_EQ(password(kAnn), "s3cret");
  for (int k = 0; k < kPlayers; ++k) {
    EXPECT_EQ(chart.defeats[kAnn][k], 0);
    EXPECT_EQ(chart.defeats[k][kAnn], 0);
  }
  EXPECT_EQ(chart.defeats[kCy][kBob], 9);
  EXPECT_EQ(chartScreenState.chartPage, 1);
  // Nothing of the old password is left behind the new one's end.
  EXPECT_EQ(std::string(chart.playerPasswords[kAnn], kNameField), std::string("s3cret") + std::string(9, '\0'));
}

TEST_F(ChartScreenTest, ChangingAComputerSlotOrToAComputer) {
  const struct {
    const char* name;
    int slot;
    const char* typed;
    const char* newName;
    const char* newPassword;
    int wrong;
  } cases[] = {
      // No password is asked of a computer player: the new name comes first.
      {"computer slot", kCom2, "C" "Zed\r" "pw\r", "Zed", "pw", 0},
      // A slot named "computer" keeps its old password.
      {"to a computer", kBob, "c" "b2\r" "Computer\r", "Computer", "b2", 0},
      {"computer to computer", kCom2, "C" "cOMPUTER\r", "cOMPUTER", "old", 0},
      {"wrong password", kBob, "C" "b3\r", "Bob", "b2", 1},
      {"empty name", kBob, "C" "b2\r" "\r" "\r", "", "", 0},
  };
  // In each case "C" or "c" starts the change. A computer slot is asked no password. Renaming to a
  // computer name keeps the old password. A wrong password leaves the name, the password and Cy's
  // cell unchanged and speaks "wrong". Every case redraws on page 1.
  for (const auto& c : cases) {
    SetUp();
    chart.defeats[c.slot][kCy] = 5;
    pair(c.slot, kCy);
    EXPECT_EQ(run([&](KeyFeed& k) { k.text(c.typed).named(pc::Key::Esc); }), 0) << c.name;
    EXPECT_EQ(name(c.slot), c.newName) << c.name;
    EXPECT_EQ(password(c.slot), c.newPassword) << c.name;
    EXPECT_EQ(chart.defeats[c.slot][kCy], c.wrong ? 5 : 0) << c.name;
    EXPECT_EQ(wrongSpoken(), c.wrong) << c.name;
    EXPECT_EQ(chartScreenState.chartPage, 1) << c.name;
  }
}

TEST_F(ChartScreenTest, PChangesAHumanPasswordAndDoesNothingForAComputer) {
  const struct {
    const char* name;
    int slot;
    const char* typed;
    const char* after;
    int page, wrong;
  } cases[] = {
      {"right old password", kBob, "P" "b2\r" "new\r", "new", 1, 0},
      {"wrong old password", kBob, "p" "b\r", "b2", 1, 1},
      // No prompt and no redraw: the Esc that follows is read as a key of
      // the chart.
      {"computer", kCom2, "P", "old", 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    pair(c.slot, kAnn);
    // "P" or "p" asks for the old password and then the new one. On a computer slot nothing
    // happens, and the Esc that follows leaves the screen with page 0.
    EXPECT_EQ(run([&](KeyFeed& k) { k.text(c.typed).named(pc::Key::Esc); }), 0) << c.name;
    EXPECT_EQ(password(c.slot), c.after) << c.name;
    EXPECT_EQ(chartScreenState.chartPage, c.page) << c.name;
    EXPECT_EQ(wrongSpoken(), c.wrong) << c.name;
  }
}

TEST_F(ChartScreenTest, ReadPasswordTakesFourteenCharactersAndOnlyTheSafeOnes) {
  const struct {
    const char* name;
    std::function<void(KeyFeed&)> keys;
    std::string typed;
  } cases[] = {
      {"fourteen and one more", [](KeyFeed& k) { k.text("abcdefghijklmno\r"); }, "abcdefghijklmn"},
      {"Backspace takes the fourteenth", [](KeyFeed& k) { k.text("abcdefghijklmnX").named(pc::Key::Backspace).text("\r"); },
       "abcdefghijklm"},
      {"Backspace at the start", [](KeyFeed& k) { k.named(pc::Key::Backspace).text("ab").named(pc::Key::Backspace).text("c\r"); },
       "ac"},
      {"codes 128 to 255 are refused", [](KeyFeed& k) { k.text("a").code(200).code(128).code(255).text("b\r"); }, "ab"},
      {"extended keys are read whole and ignored", [](KeyFeed& k) { k.text("a").ext(72).ext(0x3B).ext(13).text("b\r"); },
       "ab"},
      {"control codes are taken", [](KeyFeed& k) { k.text("a").named(pc::Key::Esc).named(pc::Key::Tab).code(26).text("\r"); },
       "a\x1b\t\x1a"},
      {"empty", [](KeyFeed& k) { k.text("\r"); }, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    // The buffer is filled with 'Q' first, so any byte the reader fails to overwrite or terminate
    // shows in the comparison.
    std::memset(chartScreenState.typedPassword, 'Q', sizeof chartScreenState.typedPassword);
    KeyFeed keys(*machine_);
    c.keys(keys);
    keys.end();
    // -1 means readPassword returned on its own. No key waiting means the final Enter was the last
    // key it took.
    EXPECT_EQ(exitStatusOf([&] { readPassword(*machine_); }), -1) << c.name;
    EXPECT_EQ(std::string(chartScreenState.typedPassword), c.typed) << c.name;
    EXPECT_FALSE(machine_->keyWaiting()) << c.name;
  }
}

TEST_F(ChartScreenTest, TheNameEditorTakesThirteenPrintableCharacters) {
  const struct {
    const char* name;
    std::function<void(KeyFeed&)> keys;
    std::string typed;
  } cases[] = {
      {"a name", [](KeyFeed& k) { k.text("Zed Q.\r"); }, "Zed Q."},
      {"thirteen and more", [](KeyFeed& k) { k.text("abcdefghijklmnop\r"); }, "abcdefghijklm"},
      {"Backspace", [](KeyFeed& k) { k.named(pc::Key::Backspace).text("abc").named(pc::Key::Backspace).text("d\r"); }, "abd"},
      // Line ends, the end-of-file byte and Ctrl-C would break the file or
      // end a console read; codes above 126 are not printable here.
      {"refused codes", [](KeyFeed& k) { k.text("a").code(10).code(26).code(3).code(27).code(127).code(200).text("b\r"); },
       "ab"},
      {"extended keys", [](KeyFeed& k) { k.text("a").ext(72).ext(13).ext(0x3B).text("b\r"); }, "ab"},
  };
  for (const auto& c : cases) {
    SetUp();
    KeyFeed keys(*machine_);
    c.keys(keys);
    keys.end();
    char name[kNameField];
    // Same 'Q' fill: a missing terminator or a leftover byte changes the string.
    std::memset(name, 'Q', sizeof name);
    EXPECT_EQ(exitStatusOf([&] { readName(*machine_, name); }), -1) << c.name;
    EXPECT_EQ(std::string(name), c.typed) << c.name;
  }
}

TEST_F(ChartScreenTest, AChangeCutShortByTheHostIsSavedWholeOrNotAtAll) {
  const struct {
    const char* name;
    const char* typed;
  } cases[] = {
      {"new name typed, password not ended", "C" "a1\r" "Newname\r" "pa"},
      {"new name half typed", "C" "a1\r" "New"},
      {"new password half typed", "P" "a1\r" "ne"},
  };
  for (const auto& c : cases) {
    SetUp();
    // An empty settings file and a zeroed chart file are on disk before the quit. After it, they
    // are read back to see what the close-down wrote.
    dir_.write("stackle.set", "");
    dir_.write("stackle.dat", std::string(800, '\0'));
    chart.defeats[kAnn][kBob] = 6;
    pair(kAnn, kBob);
    KeyFeed keys(*machine_);
    // After the typed keys, the feed throws HostQuit in the middle of the edit.
    keys.text(c.typed).then([] { throw pc::HostQuit{}; });
    bool quit = false;
    try {
      chartScreen(*machine_);
    } catch (const pc::HostQuit&) {
      quit = true;
    }
    ASSERT_TRUE(quit) << c.name;
    // The close-down succeeds, and both memory and the saved files hold Ann's slot as it was
    // before the edit.
    EXPECT_EQ(closeDownFromHost(*machine_), 0) << c.name;
    EXPECT_EQ(name(kAnn), "Ann") << c.name;
    EXPECT_EQ(password(kAnn), "a1") << c.name;
    EXPECT_EQ(chart.defeats[kAnn][kBob], 6) << c.name;
    // The saved files hold the slot as it was.
    chart = Chart{};
    ASSERT_EQ(loadSettings(*machine_), 0);
    ASSERT_EQ(loadChart(*machine_), 0);
    EXPECT_EQ(name(kAnn), "Ann") << c.name;
    EXPECT_EQ(password(kAnn), "a1") << c.name;
    EXPECT_EQ(chart.defeats[kAnn][kBob], 6) << c.name;
  }
}

TEST_F(ChartScreenTest, MusicKeysStepTheMidiProgramOnlyForMidiAndAdlib) {
  const struct {
    std::int16_t device, from;
    std::function<void(KeyFeed&)> keys;
    std::int16_t to;
  } cases[] = {
      {0, 5, [](KeyFeed& k) { k.text(",<..>"); }, 5},
      {1, 5, [](KeyFeed& k) { k.text(",<"); }, 5},
      {2, 0, [](KeyFeed& k) { k.text(","); }, 29},
      {3, 29, [](KeyFeed& k) { k.text("."); }, 0},
      {2, 10, [](KeyFeed& k) { k.text("<<>"); }, 9},
      // The second code of an extended key is never taken for a character.
      {3, 10, [](KeyFeed& k) { k.ext(0x3C).ext(0x3E).ext(0x3E); }, 10},
  };
  for (const auto& c : cases) {
    SetUp();
    // For devices 0 and 1 the keys change nothing. For 2 and 3, "," or "<" steps down and "." or
    // ">" steps up, wrapping between 0 and 29: from 10, "<<>" gives 9.
    settings.musicDevice = c.device;
    musicPlayer.midiProgram = c.from;
    EXPECT_EQ(run([&](KeyFeed& k) {
                c.keys(k);
                k.named(pc::Key::Esc);
              }),
              0);
    EXPECT_EQ(musicPlayer.midiProgram, c.to) << c.device << " " << c.from;
  }
}

TEST(ChartCells, CountsAlwaysFitTheirThreeColumns) {
  const struct {
    std::int16_t count;
    const char* shown;
  } cases[] = {
      {0, "0"}, {7, "7"}, {42, "42"}, {999, "999"}, {1000, "1k+"}, {32767, "1k+"}, {-1, "-"}, {-32768, "-"},
  };
  for (const auto& c : cases) {
    // Three characters plus the terminator.
    char text[4];
    chartCellText(c.count, text);
    EXPECT_STREQ(text, c.shown) << c.count;
  }
}

TEST(ChartLayout, FrameLinesAndPromptsCoverTheirRows) {
  // Every frame line is one full 80-column screen row.
  for (const ChartLine* line : {&chartFrameTop, &chartFrameHeader, &chartFrameSeparator, &chartFrameRow, &chartFrameBottom})
    EXPECT_EQ(std::strlen(line->c_str()), 80u);
  // Each player's cells start at column 20 + 3q, in the row frame's space.
  const std::string header = chartFrameHeader.c_str();
  // Offset 19 + 3q counts from 0, so player q's number sits at screen column 20 + 3q counting from
  // 1.
  for (int q = 0; q < kPlayers; ++q) EXPECT_EQ(header.substr(19 + 3 * q, std::to_string(q + 1).size()), std::to_string(q + 1));
  EXPECT_EQ(std::string(chartFrameRow.c_str()).substr(15, 4), "\xB3  \xB3");
  EXPECT_EQ(std::strlen(chartKeyLine.c_str()), 78u);
  // Each prompt is padded to 79 characters, so it covers the whole prompt row, as the test's name
  // says.
  for (const ChartPrompt* p : {&promptPassword, &promptNewName, &promptNewPassword, &promptOldPassword,
                               &promptChangedPassword})
    EXPECT_EQ(std::strlen(p->c_str()), 79u);
  EXPECT_STREQ(promptOldPassword.c_str(),
               "Please type in old password of the highlighted name.                           ");
}

}  // namespace
