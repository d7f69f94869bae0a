// The game directory in hostile conditions: a second copy, signals that end
// processes, outputs naming the game's own files or places that cannot be
// written, scripts far too long.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/gamedir.h"
#include "support/game_files.h"
#include "support/quit_run.h"
#include "support/run_stackle.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The program started in the background, headless, kept busy on the title
// screen by a key far in the future.
struct Background {
  pid_t pid = -1;
  Background(const GameDir& dir, const std::vector<std::string>& more = {}) {
    dir.write("far.keys", "100000000 a\n");
    pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<std::string> args = {STACKLE_BINARY, "--headless", "--game-dir", dir.path().string(), "--keys",
                                       (dir / "far.keys").string()};
      args.insert(args.end(), more.begin(), more.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(STACKLE_BINARY, argv.data());
      ::_exit(127);
    }
  }
  int wait() {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// Until the background run holds its game directory (so it has started),
// and a little more, so that the program runs.
void settle(const GameDir& dir) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && host::lockHolder(dir.path()) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(OneWriter, ASecondCopyIsRefusedSayingWhichProcessHoldsTheDirectory) {
  GameDir dir;
  Background first(dir);
  settle(dir);
  auto second = runStackle({"--headless", "--game-dir", dir.path().string(), "--run-for", "100"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("process " + std::to_string(first.pid)), std::string::npos) << second.err;
  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait(), 0);
}

TEST(OneWriter, TheLockDiesWithAKilledProcess) {
  GameDir dir;
  Background first(dir);
  settle(dir);
  ::kill(first.pid, SIGKILL);
  EXPECT_EQ(first.wait(), 128 + SIGKILL);
  auto next = runStackle({"--headless", "--game-dir", dir.path().string(), "--run-for", "100"});
  EXPECT_EQ(next.status, 0) << next.err;
}

// Every signal that would end the process closes it down like SIGTERM: both
// files saved whole.
TEST(Signals, EndingSignalsCloseDownAndSaveBothFiles) {
  for (int signal : {SIGHUP, SIGUSR1, SIGPIPE, SIGALRM, SIGTERM, SIGINT}) {
    GameDir dir;
    const ino_t set = inodeOf(dir / "stackle.set"), dat = inodeOf(dir / "stackle.dat");
    Background run(dir);
    settle(dir);
    ::kill(run.pid, signal);
    EXPECT_EQ(run.wait(), 0) << strsignal(signal);
    EXPECT_NE(inodeOf(dir / "stackle.set"), set) << strsignal(signal) << ": the settings were not saved";
    EXPECT_NE(inodeOf(dir / "stackle.dat"), dat) << strsignal(signal) << ": the chart was not saved";
    EXPECT_EQ(settingsFileProblem(dir.read("stackle.set")), "");
    EXPECT_EQ(dir.read("stackle.dat").size(), 800u);
  }
}

// Outputs are checked before the run: none may be one of the game's own
// files, and each must be writable. Nothing of the game's is touched.
TEST(Outputs, GamesOwnFilesAndUnwritablePlacesAreRefusedBeforeTheRun) {
  GameDir dir;
  TempDir out;
  const std::string set = dir.read("stackle.set");
  const std::string game = dir.path().string();
  const std::string cases[][2] = {
      {"--audio", game + "/stackle.set"},
      {"--trace", game + "/STACKLE.DAT"},
      {"--record", game + "/insts.dat"},
      {"--audio", game + "/other.set"},
      {"--state", "0:" + game + "/Stackle.Set"},
      {"--shot", "0:" + out.path().string() + "/missing/x.png"},
      {"--text", "0:" + out.path().string()},
      {"--state", "0:/proc/no/such.json"},
      {"--record", out.path().string() + "/missing/r.rec"},
  };
  for (const auto& c : cases) {
    auto r = runStackle({"--headless", "--game-dir", game, "--run-for", "100", c[0], c[1]});
    EXPECT_EQ(r.status, 2) << c[0] << " " << c[1] << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.read("stackle.set"), set);
  EXPECT_EQ(dir.read("insts.dat"), shipped("insts.dat"));
}

TEST(Inputs, KeyScriptsAndReplaysThatAreDirectoriesOrFarTooLongAreRefused) {
  GameDir dir;
  TempDir out;
  {
    std::ofstream many(out / "many.keys");
    for (int i = 0; i < 500001; ++i) many << "1 a\n";  // two events a line
    std::ofstream replay(out / "many.rec");
    replay << "version 1\nseed 1\n";
    for (int i = 0; i < 1000001; ++i) replay << "1 down char 97\n";
  }
  const std::string cases[][3] = {
      {"--keys", out.path().string(), "key script"},
      {"--keys", (out / "many.keys").string(), "at most"},
      {"--replay", (out / "many.rec").string(), "at most"},
  };
  for (const auto& c : cases) {
    auto r = runStackle({"--headless", "--game-dir", dir.path().string(), c[0], c[1]});
    EXPECT_EQ(r.status, 2) << c[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c[2]), std::string::npos) << r.err;
  }
}

}  // namespace
