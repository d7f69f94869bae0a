// Network games: two instances of the program on this machine, each
// headless with its own key script, play through the network layer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "chart/chart.h"
#include "host/netplay.h"
#include "host/netplay_channel.h"
#include "host/netplay_wire.h"
#include "host/replay.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;
namespace net = host::net;

// A process of the program, its output in files.
class Process {
 public:
  Process(const std::vector<std::string>& args, const fs::path& out, const std::vector<std::string>& env = {})
      : out_(out) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::FILE* o = std::freopen((out.string() + ".out").c_str(), "w", stdout);
      std::FILE* e = std::freopen((out.string() + ".err").c_str(), "w", stderr);
      if (!o || !e) ::_exit(127);
      std::vector<char*> argv;
      std::string exe = STACKLE_BINARY;
      argv.push_back(exe.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::string err() const { return TempDir::readFile(out_.string() + ".err"); }
  // The exit status, or -1 when it has not ended within `seconds` (it is
  // then killed: a test never hangs).
  int wait(int seconds = 120) {
    if (status_ >= 0) return status_;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        status_ = 999;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits for a line of the standard error that holds `text`.
  bool waitForErr(const std::string& text, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// A game directory with the shipped files, and passwords for the first two
// players.
struct GameDir : TempDir {
  explicit GameDir(bool passwords = true) {
    for (const auto& e : fs::directory_iterator(STACKLE_SHIPPED_DIR)) fs::copy_file(e.path(), path() / e.path().filename());
    if (!passwords) return;
    pc::Machine::Config config;
    config.gameDir = path();
    pc::Machine machine(config, nullptr);
    std::strcpy(stackle::baseName, "stackle");
    EXPECT_EQ(stackle::loadSettings(machine), 0);
    std::strcpy(stackle::chart.playerPasswords[0], "zqy");
    std::strcpy(stackle::chart.playerPasswords[1], "vvw");
    EXPECT_EQ(stackle::saveSettings(machine), 0);
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(path())) files[e.path().filename().string()] = readFile(e.path());
    return files;
  }
  // Games Player Two has won against Player One, as saved.
  int winsOfPlayerTwo() const {
    pc::Machine::Config config;
    config.gameDir = path();
    pc::Machine machine(config, nullptr);
    std::strcpy(stackle::baseName, "stackle");
    if (stackle::loadSettings(machine) != 0 || stackle::loadChart(machine) != 0) return -1;
    return stackle::chart.defeats[0][1];
  }
};

// A host and its guest, each with its own game directory.
struct Game {
  GameDir hostDir, guestDir;
  TempDir out;
  std::unique_ptr<Process> host, guest;
  std::string port, code;

  void startHost(const std::string& keys, const std::vector<std::string>& extra = {}) {
    out.write("host.keys", keys);
    std::vector<std::string> args = {"--headless", "--game-dir", hostDir.path().string(), "--host", "0",
                                     "--seed", "7", "--keys", (out / "host.keys").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    host = std::make_unique<Process>(args, out / "host");
    ASSERT_TRUE(host->waitForErr("join code")) << host->err();
    std::string err = host->err();
    auto p = err.find("on port ") + 8;
    port = err.substr(p, err.find(',', p) - p);
    auto c = err.find("join code ") + 10;
    code = err.substr(c, 9);
  }
  void startGuest(const std::string& keys, const std::vector<std::string>& extra = {},
                  const std::vector<std::string>& env = {}, const std::string& withCode = "") {
    out.write("guest.keys", keys);
    std::vector<std::string> args = {"--headless", "--game-dir", guestDir.path().string(), "--join",
                                     "127.0.0.1:" + port, withCode.empty() ? code : withCode,
                                     "--keys", (out / "guest.keys").string(), "--net-log",
                                     (out / "guest.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    guest = std::make_unique<Process>(args, out / "guest", env);
  }
  // Every message the guest received.
  std::vector<net::Message> received() const {
    std::string log = out.read("guest.log");
    std::vector<net::Message> all;
    for (std::size_t at = 0; at + 4 <= log.size();) {
      std::uint32_t n = 0;
      std::memcpy(&n, log.data() + at, 4);
      auto m = net::decode(std::string_view(log).substr(at + 4, n));
      EXPECT_TRUE(m.has_value());
      if (m) all.push_back(*m);
      at += 4 + n;
    }
    return all;
  }
};

// The host chooses the pairing and types the left password (once wrong);
// the guest types the right player's password. In the game the left side
// drops every piece and loses; then the host leaves the chart and the title.
std::string hostKeys() {
  std::string k =
      "1000 Enter\n"
      "2000 6\n"
      "2500 Enter\n"
      "3000 type kkg\n"
      "3200 Enter\n"
      "4000 Enter\n"
      "4500 type zqy\n"
      "4700 Enter\n";
  for (int ms = 9000; ms < 30000; ms += 300) k += std::to_string(ms) + " Space\n";
  // The end of the game waits for Enter; then the chart and the title.
  k += "35000 Enter\n37000 Esc\n38000 Esc\n";
  return k;
}
const char* kGuestKeys =
    "5500 type vvw\n"
    "5700 Enter\n"
    "9500 a\n"
    "10500 Left\n";

TEST(Netplay, HeadToHeadGameEndsAlikeOnBothAndTheHostChartRecordsIt) {
  Game g;
  auto guestBefore = g.guestDir.snapshot();
  int before = g.hostDir.winsOfPlayerTwo();
  std::vector<std::string> states;
  for (int ms : {8000, 20000, 36000}) states.push_back(std::to_string(ms));
  auto stateArgs = [&](const std::string& who) {
    std::vector<std::string> a;
    for (const std::string& ms : states) {
      a.push_back("--state");
      a.push_back(ms + ":" + (g.out / (who + ms + ".json")).string());
    }
    return a;
  };
  g.startHost(hostKeys(), stateArgs("host"));
  g.startGuest(kGuestKeys, stateArgs("guest"));
  ASSERT_EQ(g.guest->wait(), 0) << g.guest->err();
  ASSERT_EQ(g.host->wait(), 0) << g.host->err();
  for (const std::string& ms : states) {
    std::string h = g.out.read("host" + ms + ".json");
    EXPECT_FALSE(h.empty());
    EXPECT_EQ(g.out.read("guest" + ms + ".json"), h) << "at " << ms;
  }
  EXPECT_NE(g.out.read("host8000.json").find("\"currentScreen\":\"game\""), std::string::npos)
      << "both passwords were accepted";
  EXPECT_EQ(g.hostDir.winsOfPlayerTwo(), before + 1) << "the right player won one game";
  EXPECT_EQ(g.guestDir.snapshot(), guestBefore) << "the guest's own files are untouched";

  // Nothing the guest received holds a password or a character typed at a
  // password prompt.
  std::string log = g.out.read("guest.log");
  for (const char* secret : {"zqy", "vvw", "kkg"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  auto messages = g.received();
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages[0].type, net::MessageType::Setup);
  host::Replay setup = host::Replay::parse(messages[0].text);
  EXPECT_EQ(setup.embedded.at("stackle.set"), stackle::settingsWithoutPasswords(setup.embedded.at("stackle.set")));
  bool sawGuestKeyTurned = false, sawPlaceholder = false;
  for (const net::Message& m : messages)
    for (const net::StampedKey& k : m.keys) {
      if (k.key.kind != pc::Key::Kind::Char) continue;
      EXPECT_EQ(std::string("kgzqyvwKGZQYVW").find(static_cast<char>(k.key.value)), std::string::npos)
          << "a typed password character reached the guest: " << k.key.value;
      sawGuestKeyTurned = sawGuestKeyTurned || k.key.value == '4';
      sawPlaceholder = sawPlaceholder || k.key.value == 'x';
    }
  EXPECT_TRUE(sawGuestKeyTurned) << "the guest's 'a' and Left were turned into the right side's '4'";
  EXPECT_TRUE(sawPlaceholder) << "the refused entry reached the guest as a placeholder";
}

}  // namespace
