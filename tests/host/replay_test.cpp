#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/records.h"
#include "chart/chart.h"
#include "host/replay.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "support/game_files.h"
#include "support/password_dir.h"
#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::TempDir;
namespace fs = std::filesystem;

using ReplayDir = testing_support::PasswordDir;

// Title, then the chart: the right cursor to Player Two, a refused left
// password, then both right, and a game of head to head with a few keys.
const char* kKeys =
    "1000 Enter\n"
    "2000 6\n"
    "2500 Enter\n"
    "3000 type kkg\n"
    "3200 Enter\n"
    "4000 Enter\n"
    "4500 type zqy\n"
    "4700 Enter\n"
    "5000 type vvw\n"
    "5200 Enter\n"
    "9000 a\n"
    "9500 4\n"
    "12000 Space\n"
    "15000 0\n";

TEST(Replay, RecordedRunAndItsReplayEndIdentically) {
  ReplayDir dir;
  TempDir out;
  out.write("keys", kKeys);
  auto before = dir.snapshot();
  auto recorded = runStackle({"--headless", "--game-dir", dir.path().string(), "--seed", "11", "--keys",
                              (out / "keys").string(), "--record", (out / "game.rec").string(), "--trace",
                              (out / "t1").string(), "--state", "60000:" + (out / "s1.json").string(),
                              "--run-for", "61000"});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  std::string state = out.read("s1.json");
  ASSERT_NE(state.find("\"currentScreen\":\"game\""), std::string::npos) << "the pair was accepted and plays";

  auto replayed = runStackle({"--headless", "--game-dir", dir.path().string(), "--replay",
                              (out / "game.rec").string(), "--trace", (out / "t2").string(), "--state",
                              "60000:" + (out / "s2.json").string()});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(out.read("s2.json"), state);
  EXPECT_EQ(out.read("t2"), out.read("t1"));
  EXPECT_GT(out.read("t1").size(), 10000u);

  // No password and no character typed at a password prompt is in the file.
  std::string text = out.read("game.rec");
  for (char c : std::string("kgzqyvw"))
    EXPECT_EQ(text.find(" char " + std::to_string(static_cast<int>(c)) + "\n"), std::string::npos) << c;
  host::Replay parsed = host::Replay::parse(text);
  std::string set = parsed.embedded.at("stackle.set");
  EXPECT_EQ(set, stackle::settingsWithoutPasswords(set));
  EXPECT_NE(set, TempDir::readFile(dir / "stackle.set"));  // the player's file has the passwords
  // The refused entry is there as one placeholder character.
  EXPECT_NE(text.find(" down char 120\n"), std::string::npos);

  // The replay ran elsewhere: the player's directory is as it was.
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(Replay, ChangedDataFileIsRefused) {
  ReplayDir dir;
  TempDir out;
  out.write("keys", "1000 Enter\n");
  auto recorded = runStackle({"--headless", "--game-dir", dir.path().string(), "--keys", (out / "keys").string(),
                              "--record", (out / "r.rec").string(), "--run-for", "5000"});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  std::ofstream(dir / "chart.qmd", std::ios::app) << "x";
  auto replayed = runStackle({"--headless", "--game-dir", dir.path().string(), "--replay", (out / "r.rec").string()});
  EXPECT_EQ(replayed.status, 1);
  EXPECT_NE(replayed.err.find("chart.qmd"), std::string::npos) << replayed.err;
}

TEST(Replay, DamagedReplayFileIsRefusedWithTheLine) {
  TempDir out;
  out.write("bad.rec", "version 4.3.0\nseed 1\n100 down char 300\n");
  auto r = runStackle({"--headless", "--game-dir", out.path().string(), "--replay", (out / "bad.rec").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

// What is secret follows what the program read while a password entry was
// open: a key pressed at the moment of the Enter that opened it, and a
// whole password typed ahead while "wrong.wav" still played on the PC
// speaker, are left out; a settings file named in another letter case is
// blanked too. The replay still reaches the same game.
TEST(Replay, KeysReadByAPasswordEntryAreLeftOutWheneverTheyWereTyped) {
  ReplayDir dir;
  std::vector<std::string> lines = testing_support::crlfLines(TempDir::readFile(dir / "stackle.set"));
  lines.at(5) = "0";  // speech through the PC speaker, which holds the program while it plays
  fs::remove(dir / "stackle.set");
  dir.write("Stackle.Set", testing_support::crlfFile(lines));
  TempDir out;
  out.write("keys",
            "1000 Enter\n2000 6\n"
            "2500 Enter\n2500 down z\n2510 up z\n2520 type kk\n2600 Enter\n"
            "2700 Enter\n2700 type zqy\n2760 Enter\n"
            "3500 type vvw\n3700 Enter\n9000 a\n");
  auto recorded = runStackle({"--headless", "--game-dir", dir.path().string(), "--seed", "5", "--keys",
                              (out / "keys").string(), "--record", (out / "r.rec").string(), "--state",
                              "8000:" + (out / "s1.json").string(), "--run-for", "10000"});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  ASSERT_NE(out.read("s1.json").find("\"currentScreen\":\"game\""), std::string::npos);
  std::string text = out.read("r.rec");
  for (char c : std::string("zqyvwk"))
    EXPECT_EQ(text.find(" char " + std::to_string(static_cast<int>(c)) + "\n"), std::string::npos) << c;
  EXPECT_NE(text.find(" down char 120\n"), std::string::npos) << "the refused entry's placeholder";
  host::Replay parsed = host::Replay::parse(text);
  ASSERT_TRUE(parsed.embedded.count("Stackle.Set"));
  std::string set = parsed.embedded.at("Stackle.Set");
  EXPECT_EQ(set, stackle::settingsWithoutPasswords(set));

  auto replayed = runStackle({"--headless", "--game-dir", dir.path().string(), "--replay", (out / "r.rec").string(),
                              "--state", "8000:" + (out / "s2.json").string()});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(out.read("s2.json"), out.read("s1.json"));
}

// A replay carries only the settings and chart files; any other file in it
// is held to the player's own copy by its hash (replays of earlier versions
// carried the instrument bank whole, and still play).
TEST(Replay, CarriedDataFilesMustMatchThePlayersOwn) {
  ReplayDir dir;
  TempDir out;
  out.write("keys", "1000 Enter\n");
  auto recorded = runStackle({"--headless", "--game-dir", dir.path().string(), "--keys", (out / "keys").string(),
                              "--record", (out / "r.rec").string(), "--run-for", "3000"});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  auto hexOf = [](const std::string& bytes) {
    std::string h;
    char b[3];
    for (unsigned char c : bytes) {
      std::snprintf(b, sizeof b, "%02x", c);
      h += b;
    }
    return h;
  };
  const std::string insts = TempDir::readFile(dir / "insts.dat");
  struct Case {
    std::string line;
    int status;
  } cases[] = {
      {"file insts.dat " + hexOf(insts), 0},
      {"file insts.dat " + hexOf(insts + "x"), 1},
      {"file dalsign.3d " + hexOf("1 0 0 0\n"), 1},
  };
  for (const Case& c : cases) {
    std::string text = out.read("r.rec");
    text.insert(text.find("\nsha256") + 1, c.line + "\n");
    out.write("c.rec", text);
    auto r = runStackle({"--headless", "--game-dir", dir.path().string(), "--replay", (out / "c.rec").string()});
    EXPECT_EQ(r.status, c.status) << c.line.substr(0, 20) << ": " << r.err;
  }
}

// A signal while a replay is being set up still removes its scratch
// directory.
TEST(Replay, ASignalDuringSetUpLeavesNoScratchDirectory) {
  ReplayDir dir;
  TempDir out, temp;
  {
    std::ofstream rec(out / "long.rec");
    rec << "version 1\nseed 1\n";
    for (int i = 0; i < 900000; ++i) rec << (i + 1) * 1000 << (i % 2 ? " up" : " down") << " char 97\n";
  }
  const char* saved = std::getenv("TMPDIR");
  std::string savedText = saved ? saved : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::string exe = STACKLE_BINARY, a1 = "--headless", a2 = "--game-dir", a3 = dir.path().string(),
                a4 = "--replay", a5 = (out / "long.rec").string();
    char* argv[] = {exe.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    ::execv(exe.c_str(), argv);
    ::_exit(127);
  }
  if (saved) ::setenv("TMPDIR", savedText.c_str(), 1); else ::unsetenv("TMPDIR");
  bool seen = false;
  for (int i = 0; i < 120000 && !seen; ++i) {
    for (const auto& e : fs::directory_iterator(temp.path()))
      seen = seen || e.path().filename().string().rfind("stackle-replay-", 0) == 0;
    if (!seen) ::usleep(500);
  }
  ::kill(pid, SIGTERM);
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the scratch directory was left behind";
}

}  // namespace

// The recorder's keys as a stream gives them out (a network game): a key is
// final only once no password prompt can read it any more.
TEST(RecorderStream, AKeyIsSettledOnlyOnceNoPasswordPromptCanReadIt) {
  using pc::Key;
  pc::Machine::Config config;
  pc::Machine machine(config, nullptr);
  host::Recorder recorder(machine, "svga", {}, {});
  machine.setInputObserver(&recorder);
  auto chars = [&] {
    std::string s;
    for (const host::Replay::KeyRecord& k : recorder.keys())
      if (k.down && k.key.kind == Key::Kind::Char) s += static_cast<char>(k.key.value);
    return s;
  };

  // Waiting in the keyboard buffer: a prompt could still read it.
  machine.press(Key::character('a'));
  machine.release(Key::character('a'));
  EXPECT_EQ(recorder.settledKeys(), 0u);
  EXPECT_EQ(machine.readKey(), 'a');
  EXPECT_EQ(recorder.settledKeys(), 2u);

  // Typed ahead of a prompt, read by it: never settled, then left out.
  machine.press(Key::character('b'));
  machine.release(Key::character('b'));
  machine.beginSecretEntry();
  EXPECT_EQ(recorder.settledKeys(), 2u);
  EXPECT_EQ(machine.readKey(), 'b');
  machine.press(Key::character('c'));
  machine.release(Key::character('c'));
  EXPECT_EQ(machine.readKey(), 'c');
  machine.press(Key::named(Key::Enter));
  EXPECT_EQ(machine.readKey(), 13);
  EXPECT_EQ(recorder.settledKeys(), 2u) << "nothing of an open entry is final";
  machine.release(Key::named(Key::Enter));
  machine.endSecretEntry(true);
  EXPECT_EQ(chars(), "a");
  EXPECT_EQ(recorder.settledKeys(), recorder.keys().size());

  // Held and read outside a prompt: settled while it repeats, until a
  // prompt opens; its repeat read there leaves it out like any secret.
  machine.press(Key::character('j'));
  EXPECT_EQ(machine.readKey(), 'j');
  std::size_t held = recorder.keys().size();
  EXPECT_EQ(recorder.settledKeys(), held);
  machine.beginSecretEntry();
  EXPECT_EQ(recorder.settledKeys(), held - 1) << "its repeat could type into the open prompt";
  EXPECT_EQ(machine.readKey(), 'j') << "the key's repeat";
  machine.release(Key::character('j'));
  machine.press(Key::named(Key::Enter));
  EXPECT_EQ(machine.readKey(), 13);
  machine.release(Key::named(Key::Enter));
  machine.endSecretEntry(false);
  EXPECT_EQ(chars(), "ax") << "refused: a placeholder in its place";

  // Once given out, a held key stays, even when its repeat is read at a
  // prompt: what went out cannot be called back.
  machine.press(Key::character('k'));
  EXPECT_EQ(machine.readKey(), 'k');
  recorder.published(recorder.keys().size());
  machine.beginSecretEntry();
  EXPECT_EQ(machine.readKey(), 'k') << "the key's repeat";
  machine.release(Key::character('k'));
  machine.press(Key::named(Key::Enter));
  EXPECT_EQ(machine.readKey(), 13);
  machine.release(Key::named(Key::Enter));
  machine.endSecretEntry(false);
  EXPECT_EQ(chars(), "axkx");
}
