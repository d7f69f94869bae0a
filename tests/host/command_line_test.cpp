/*
 * Runs the built program as a child process through runStackle and checks how it treats its
 * command line: the usage text for a question mark, the base name that picks the settings and
 * chart files, missing default files, refused options, and debugging options such as the port
 * trace, state captures and denied buffers. Most tests build a GameDir of copied shipped files,
 * run headless for a fixed virtual time and read the JSON state capture. Which settings file was
 * loaded shows in the capture's speech speed, which addPair sets to a distinct value for each base
 * name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/game_files.h"
#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using testing_support::jsonField;
using testing_support::runStackle;
using testing_support::shipped;
using testing_support::TempDir;

// The exact standard output expected for the usage; it is compared whole, so any change to the
// program's wording must be made here too.
const std::string kUsage =
    "Stackle 4.3: a falling-block game for two players, side by side.\n"
    "Usage: STACKLE [filename]\n"
    "  filename  base name of the settings (.set) and chart (.dat) files; default STACKLE\n";

// A game directory with the default pair, and optionally others.
struct GameDir : TempDir {
  // Each directory starts with the default pair, so a run with no base name, or one that falls
  // back, always finds both files.
  GameDir() {
    write("stackle.set", shipped("stackle.set"));
    write("stackle.dat", shipped("stackle.dat"));
  }
  // Writes a settings and chart pair under base; the settings differ from the shipped ones only in
  // the speech speed, so a capture showing speechSpeed tells which .set was read.
  void addPair(const std::string& base, int speechSpeed) {
    std::string set = shipped("stackle.set");
    // Line 3 is the speech speed: mark which file was read.
    auto first = set.find('\n'), second = set.find('\n', first + 1), third = set.find('\n', second + 1);
    // Keeps the text through the second newline, puts the new value plus a carriage return in
    // place of the old third line, and resumes at the third newline; with 12 that line becomes
    // "12\r\n".
    set = set.substr(0, second + 1) + std::to_string(speechSpeed) + "\r" + set.substr(third);
    write(base + ".set", set);
    write(base + ".dat", shipped("stackle.dat"));
  }
};

// Runs headless for 200 virtual ms with the given key script and a state capture at 100 ms
// ("time:path"), and returns the capture text; args go last, so they reach the game as its own
// arguments.
std::string stateAfter(const GameDir& dir, std::vector<std::string> args, const std::string& keys = "") {
  dir.write("keys.txt", keys);
  std::string state = (dir / "state.json").string();
  std::vector<std::string> all = {"--headless", "--game-dir", dir.path().string(), "--keys",
                                  (dir / "keys.txt").string(), "--state", "100:" + state,
                                  "--run-for", "200"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = runStackle(all);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return dir.read("state.json");
}

// Each case puts a question-mark form first, or "/?" second after a name; the port options are
// prepended so the game sees only the case, and args.back() names the case in a failure.
TEST(CommandLine, QuestionMarkInFirstOrSecondPlacePrintsTheUsage) {
  GameDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{"?"}, {"/?"}, {"-?"}, {"FOO", "/?"}, {"?x", "BAR"}}) {
    args.insert(args.begin(), {"--headless", "--game-dir", dir.path().string()});
    auto r = runStackle(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage) << args.back();
  }
}

// Neither the usage text nor --help opens a window or a sound device: with
// no video driver that works, they still print and end with status 0.
TEST(CommandLine, UsageAndHelpNeedNoWindowNorSound) {
  GameDir dir;
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // The child processes inherit the unusable drivers set just above; they are unset right after
  // the three runs so later tests use the usual drivers.
  auto usage = runStackle({"--game-dir", dir.path().string(), "?"});
  auto help = runStackle({"--help"});
  auto window = runStackle({"--game-dir", dir.path().string(), "--run-for", "100"});
  ::unsetenv("SDL_VIDEODRIVER");
  ::unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, kUsage);
  EXPECT_EQ(usage.err, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // A run that does want the window fails, as it says.
  EXPECT_EQ(window.status, 2);
  // Status 2 is also what refused options give; the message is matched as a substring of stderr.
  EXPECT_NE(window.err.find("cannot open a window"), std::string::npos) << window.err;
}

// In the window (here SDL's dummy video and audio drivers) the captures are
// taken as they are headless: the picture, the text screen, the state and
// the sound heard.
TEST(CommandLine, CapturesAreTakenInTheWindowToo) {
  GameDir dir;
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto r = runStackle({"--game-dir", dir.path().string(), "--run-for", "1500", "--shot",
                       "1000:" + (dir / "a.png").string(), "--text", "1000:" + (dir / "a.txt").string(), "--state",
                       "1000:" + (dir / "a.json").string(), "--audio", (dir / "a.wav").string()});
  ::unsetenv("SDL_VIDEODRIVER");
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_EQ(r.status, 0) << r.err;
  // A PNG file begins with one non-text byte followed by "PNG", hence the offset of 1.
  EXPECT_EQ(dir.read("a.png").substr(1, 3), "PNG");
  EXPECT_FALSE(dir.read("a.txt").empty());
  EXPECT_EQ(jsonField(dir.read("a.json"), "virtualMs"), "1000");
  const std::string wav = dir.read("a.wav");
  // The canonical WAV header is 44 bytes, with "RIFF" at offset 0 and "WAVE" at offset 8 after the
  // size field.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
}

// A trailing ".SET" is cut (FOOTBALL.SET reads speed 12, not FOO's 13), names over eight letters
// are cut to eight (VERYLONGNAME reads 14), only the first argument counts, and "foo" matches
// FOO's files while keeping its own spelling. An unknown name, an empty one like ".SET", or none
// falls back to stackle with the shipped speed 200.
TEST(CommandLine, BaseNameIsCutAndFallsBackToStackle) {
  GameDir dir;
  dir.addPair("AB?", 11);
  dir.addPair("FOOTBALL", 12);
  dir.addPair("FOO", 13);
  dir.addPair("VERYLONG", 14);
  dir.addPair("ONE", 15);
  struct Case {
    std::vector<std::string> args;
    std::string base;
    std::string speechSpeed;
  };
  const Case cases[] = {
      {{"AB?"}, "\"AB?\"", "11"},
      {{"FOOTBALL.SET"}, "\"FOOTBALL\"", "12"},
      {{"FOO.SET"}, "\"FOO\"", "13"},
      {{".SET"}, "\"stackle\"", "200"},
      {{"VERYLONGNAME"}, "\"VERYLONG\"", "14"},
      {{"ONE", "TWO"}, "\"ONE\"", "15"},
      {{"foo"}, "\"foo\"", "13"},  // names match whatever their case
      {{"NOSUCH"}, "\"stackle\"", "200"},
      {{}, "\"stackle\"", "200"},
  };
  for (const Case& c : cases) {
    std::string state = stateAfter(dir, c.args);
    // The JSON field comes back with its quotes, which is why the expected names carry escaped
    // quotes.
    EXPECT_EQ(jsonField(state, "baseName"), c.base) << c.args.size();
    EXPECT_EQ(jsonField(state, "speechSpeed"), c.speechSpeed) << c.base;
  }
}

// With ONE.set present but ONE.dat removed, both files come from the default pair rather than a
// mix, and nothing is printed: speed 200 proves stackle.set was read.
TEST(CommandLine, OnlyTheChartMissingReadsBothDefaultFilesSilently) {
  GameDir dir;
  dir.addPair("ONE", 15);
  std::filesystem::remove(dir / "ONE.dat");
  dir.write("keys.txt", "");
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--state",
                       "100:" + (dir / "s.json").string(), "--run-for", "200", "ONE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string state = dir.read("s.json");
  EXPECT_EQ(jsonField(state, "baseName"), "\"stackle\"");
  EXPECT_EQ(jsonField(state, "speechSpeed"), "200");
}

// Each case uses a fresh directory; the messages go to standard output, the settings one before
// the chart one, and the exit status is 1.
TEST(CommandLine, MissingDefaultFilesAreReportedAndEndWithStatusOne) {
  struct Case {
    bool set, dat;
    std::string out;
  };
  const Case cases[] = {
      {false, false, "Cannot load .SET file.\nCannot load .DAT file.\n"},
      {false, true, "Cannot load .SET file.\n"},
      {true, false, "Cannot load .DAT file.\n"},
  };
  for (const Case& c : cases) {
    GameDir dir;
    if (!c.set) std::filesystem::remove(dir / "stackle.set");
    if (!c.dat) std::filesystem::remove(dir / "stackle.dat");
    auto r = runStackle({"--headless", "--game-dir", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CommandLine, TraceShowsTheStartUpTimerWrites) {
  GameDir dir;
  std::string trace = (dir / "trace.txt").string();
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--trace", trace, "--trace-ports", "40-43",
                       "--run-for", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = dir.read("trace.txt");
  // Trace lines read "time out port value" in hex; each "0 out 40 00\n" is 12 characters, so the
  // first 24 hold exactly two writes of zero to port 40 at time 0.
  EXPECT_EQ(text.substr(0, 24), "0 out 40 00\n0 out 40 00\n");
}

// --deny-buffers takes a comma list. Denying all three gives memoryFeatures 0; denying music alone
// takes 4 off the full 7, giving 3, and zeroes musicDevice while speechLevel stays 2.
TEST(CommandLine, DeniedBuffersSwitchTheirFeaturesOff) {
  GameDir dir;
  std::string all = stateAfter(dir, {"--deny-buffers", "blocks,music,speech"});
  EXPECT_EQ(jsonField(all, "memoryFeatures"), "0");
  EXPECT_EQ(jsonField(all, "musicDevice"), "0");
  EXPECT_EQ(jsonField(all, "speechLevel"), "0");
  std::string some = stateAfter(dir, {"--deny-buffers", "music"});
  EXPECT_EQ(jsonField(some, "memoryFeatures"), "3");
  EXPECT_EQ(jsonField(some, "musicDevice"), "0");
  EXPECT_EQ(jsonField(some, "speechLevel"), "2");
  EXPECT_EQ(jsonField(stateAfter(dir, {}), "memoryFeatures"), "7");
}

// Options starting with "--" are taken out wherever they stand, leaving FOO and BAR as the game's
// arguments, the first of which picks the base name.
TEST(CommandLine, PortOptionsAreTakenOutWhereverTheyStand) {
  GameDir dir;
  dir.addPair("FOO", 13);
  dir.write("keys.txt", "");
  auto r = runStackle({"FOO", "--headless", "--state", "50:" + (dir / "s.json").string(), "BAR", "--game-dir",
                       dir.path().string(), "--run-for", "100"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(jsonField(dir.read("s.json"), "baseName"), "\"FOO\"");
}

TEST(CommandLine, BadOptionsAreRefusedWithAMessage) {
  GameDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{"--seed", "x"}, {"--adapter", "hercules"},
                                        {"--nonsense"}, {"--deny-buffers", "fonts"}, {"--shot", "12"},
                                        {"--run-for"}}) {
    args.insert(args.begin(), {"--headless", "--game-dir", dir.path().string()});
    auto r = runStackle(args);
    // args[3] is the first argument of the case, just after the three prepended options.
    EXPECT_EQ(r.status, 2) << args[3];
    EXPECT_NE(r.err.find("stackle: "), std::string::npos);
  }
  // The second line's time is not a number, and the error must name that line.
  dir.write("bad.keys", "100 Enter\nabc Enter\n");
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--keys", (dir / "bad.keys").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

TEST(CommandLine, HelpListsTheOptions) {
  auto r = runStackle({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* o : {"--headless", "--seed", "--keys", "--run-for", "--shot", "--state", "--audio", "--trace",
                        "--trace-ports", "--adapter", "--game-dir", "--deny-buffers"})
    EXPECT_NE(r.out.find(o), std::string::npos) << o;
  // And the names a key script may use.
  for (const char* k : {"Enter", "Esc", "Space", "Backspace", "Tab", "Up", "Down", "Left", "Right", "F1-F12",
                        "KP0-KP9", "KP+", "any case"})
    EXPECT_NE(r.out.find(k), std::string::npos) << k;
}

TEST(CommandLine, RunForEndsTheRunWithStatusZero) {
  GameDir dir;
  auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--run-for", "5000", "--state",
                       "4000:" + (dir / "s.json").string()});
  EXPECT_EQ(r.status, 0);
  // The capture time counts virtual milliseconds, and a run cut short by --run-for still ends with
  // status 0.
  EXPECT_EQ(jsonField(dir.read("s.json"), "virtualMs"), "4000");
}

}  // namespace
