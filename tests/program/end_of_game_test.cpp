// The end of a side and of a game: the cover, the winner's announcement,
// the wait for the players and the result in the chart.
#include "program/game_fixture.h"

namespace {

using namespace game_testing;
using pc::Key;

class EndOfGame : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    graphicsLevel = 3;  // no closing effect: the end waits for nothing but keys
    settings.playMode = 0;
    leftPlayer = 4;
    rightPlayer = 9;
  }
  int defeats() const {
    int sum = 0;
    for (const auto& row : chart.defeats)
      for (std::int16_t d : row) sum += d;
    return sum;
  }
};

TEST_F(EndOfGame, TheLoserIsChargedWithADefeatAgainstTheWinner) {
  struct Case {
    const char* what;
    int playMode, lost0, lost1;
    std::uint8_t key;
    int left4Right9, right9Left4;
  };
  const Case cases[] = {
      {"left lost", 0, 1, 0, 13, 1, 0},
      {"right lost", 0, 0, 1, 13, 0, 1},
      {"both lost in one pass", 0, 1, 1, 13, 1, 1},
      {"Esc before anyone lost", 0, 0, 0, 27, 0, 0},
      {"practice", 1, 1, 1, 13, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    settings.playMode = static_cast<std::int16_t>(c.playMode);
    chart.defeats[4][9] = 6;
    sideState.lost[0] = static_cast<std::int16_t>(c.lost0);
    sideState.lost[1] = static_cast<std::int16_t>(c.lost1);
    endOfGame(pc(), c.key);
    EXPECT_EQ(chart.defeats[4][9], 6 + c.left4Right9) << c.what;
    EXPECT_EQ(chart.defeats[9][4], c.right9Left4) << c.what;
    EXPECT_EQ(defeats(), 6 + c.left4Right9 + c.right9Left4) << c.what;
  }
}

TEST_F(EndOfGame, APairingWithoutValidPlayersRecordsNothing) {
  sideState.lost[0] = 1;
  rightPlayer = 20;
  endOfGame(pc(), 13);
  leftPlayer = -3;
  rightPlayer = 9;
  endOfGame(pc(), 13);
  EXPECT_EQ(defeats(), 0);
}

TEST_F(EndOfGame, RestoresTheTimerAndWaitsForEnterOrEsc) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  pc().bus().observeWrites([&](pc::Clocks, std::uint16_t port, std::uint8_t v) { writes.push_back({port, v}); });
  timerDivisor = 30000;
  pc().outPort(0x40, 0x30);
  pc().outPort(0x40, 0x75);
  writes.clear();
  // Other keys are ignored; an extended key's scan code (27 here) is no key
  // of its own.
  for (auto [ms, key] : {std::pair{100, Key::character('x')}, {200, Key::extended(27)}, {250, Key::code(0)},
                         {300, Key::named(Key::Enter)}})
    pc().schedule(
        pc::msToClocks(static_cast<std::uint64_t>(ms)),
        [this, key] {
          pc().press(key);
          pc().release(key);
        },
        true);
  endOfGame(pc(), 'J');
  EXPECT_EQ(pc().now(), pc::msToClocks(300));
  EXPECT_EQ(timerDivisor, 65535);
  EXPECT_EQ(pc().timer().channel0Period(), 65536u);
  EXPECT_EQ(writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x40, 0}, {0x40, 0}}));
  // Ended by Esc or Enter, it does not wait (nothing is left to read: a
  // read would end the program).
  for (std::uint8_t key : {27, 13}) EXPECT_NO_THROW(endOfGame(pc(), key));
  EXPECT_THROW(endOfGame(pc(), 0), pc::ProgramExit);
}

// The window closed (or a hang-up) on the game-over screen: the decided game
// counts, as Enter would have counted it, and the close-down goes on.
TEST_F(EndOfGame, ClosingOnTheGameOverScreenStillRecordsTheResult) {
  sideState.lost[1] = 1;
  pc().schedule(pc::msToClocks(500), [] { throw pc::HostQuit{}; });
  EXPECT_THROW(endOfGame(pc(), 'J'), pc::HostQuit);
  EXPECT_EQ(chart.defeats[9][4], 1);
  EXPECT_EQ(defeats(), 1);
}

TEST(WinnerRecording, IsTheNameCutToEightCharactersUnlessThatIsUnsafeAsAFileName) {
  const std::pair<const char*, const char*> cases[] = {
      // Names a file name may hold, spaces and punctuation included.
      {"computer", "computer.wav"},
      {"Computer", "Computer.wav"},
      {"Alexandria", "Alexandr.wav"},
      {"Bo", "Bo.wav"},
      {"x-ray_9", "x-ray_9.wav"},
      {"abcdefgh.", "abcdefgh.wav"},
      {"Player One", "Player O.wav"},
      {"J.R. Ewing", "J.R. Ewi.wav"},
      {"O'Neil & co", "O'Neil &.wav"},
      {"a*", "a*.wav"},
      // Names that are no file name of the game directory, or lead out of it.
      {"", nullptr},
      {"../stackle", nullptr},
      {"a/b", nullptr},
      {"a\\b", nullptr},
      {"c:x", nullptr},
      {".wav", nullptr},
      {".hidden", nullptr},
      {"con.", nullptr},
      {"a..b", nullptr},
      {"tab\there", nullptr},
      {"del\x7f", nullptr},
      {"\xe9t\xe9", nullptr},
  };
  for (auto [name, expected] : cases) {
    char file[13] = "unchanged";
    bool ok = winnerRecording(name, file);
    EXPECT_EQ(ok, expected != nullptr) << name;
    if (expected) {
      EXPECT_STREQ(file, expected) << name;
    }
  }
}

TEST_F(EndOfGame, TheWinnerIsGreetedByNameOrWithTheGeneralCue) {
  struct Case {
    const char* winner;
    int speechLevel, playMode;
    std::vector<std::string> present;
    std::vector<std::string> spoken;
  };
  const Case cases[] = {
      {"Computer", 1, 0, {"computer.wav", "congrats.wav"}, {"computer.wav"}},
      {"Alexandria", 2, 0, {"alexandr.wav", "congrats.wav"}, {"alexandr.wav"}},
      {"Zed", 1, 0, {"congrats.wav"}, {"congrats.wav"}},
      {"Player One", 1, 0, {"Player O.wav", "congrats.wav"}, {"Player O.wav"}},
      {"..", 1, 0, {"congrats.wav"}, {"congrats.wav"}},
      {"Zed", 1, 0, {}, {}},
      {"Computer", 0, 0, {"computer.wav", "congrats.wav"}, {}},
      {"Computer", 2, 1, {"computer.wav", "congrats.wav"}, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    testing_support::TempDir game;
    for (const std::string& f : c.present) game.write(f, std::string(60, '\x80'));
    pc::Machine::Config config;
    config.gameDir = game.path();
    pc::Machine m(config, gameAdapter());
    settings.speechLevel = static_cast<std::int16_t>(c.speechLevel);
    settings.playMode = static_cast<std::int16_t>(c.playMode);
    std::strcpy(chart.playerNames[9], c.winner);
    topOut(m, 0);
    EXPECT_EQ(sideState.lost[0], 1);
    EXPECT_EQ(m.files().filesOpened(), c.spoken) << c.winner << " speech " << c.speechLevel;
  }
}

TEST_F(EndOfGame, TheCoverDrawsTwoValuesOrThreeAtTheTopLevel) {
  for (int level : {0, 1, 2, 3}) {
    SetUp();
    graphicsLevel = static_cast<std::int16_t>(level);
    sideState.surfaceSum[1] = 120;
    auto twin = makeMachine();
    for (int k = 0; k < (level == 0 ? 3 : 2); ++k) twin->rand();
    topOut(pc(), 1);
    EXPECT_EQ(sideState.lost[1], 1);
    EXPECT_EQ(sideState.surfaceSum[1], 0);
    EXPECT_EQ(pc().rand(), twin->rand()) << "level " << level;
  }
}

}  // namespace
