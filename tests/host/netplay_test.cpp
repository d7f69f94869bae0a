// Network games: two instances of the program on this machine, each
// headless with its own key script, play through the network layer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "chart/chart.h"
#include "host/net/netplay.h"
#include "host/net/channel.h"
#include "host/net/wire.h"
#include "host/replay.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "base/records.h"
#include "support/password_dir.h"
#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;
namespace net = host::net;

// A process of the program, its output in files.
class Process {
 public:
  // Forks; the child sets the given environment, sends its standard output and error to out.out
  // and out.err, and runs the program. The parent only records the pid. putenv keeps a pointer to
  // the string rather than a copy, and the strings stay alive in the child until the exec replaces
  // it.
  Process(const std::vector<std::string>& args, const fs::path& out, const std::vector<std::string>& env = {})
      : out_(out) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::FILE* o = std::freopen((out.string() + ".out").c_str(), "w", stdout);
      std::FILE* e = std::freopen((out.string() + ".err").c_str(), "w", stderr);
      // _exit leaves at once, without running the exit handlers and buffer flushes the child
      // inherited from the test process.
      if (!o || !e) ::_exit(127);
      testing_support::execOrExit(STACKLE_BINARY, args);
    }
  }
  // Only a child whose status is still unknown is killed and reaped, so no test leaves a running
  // process or a zombie behind. After wait has reported, the status is set and nothing is done
  // here.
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
    // The status is kept, so a second wait returns it without calling waitpid on a child that has
    // already been reaped.
    if (status_ >= 0) return status_;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // A normal exit gives its own code; a process ended by a signal gives 128 plus the signal,
        // so SIGKILL (9) gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // 999 marks the child as reaped, so the destructor leaves it alone. This call returns -1,
        // but any later call returns 999.
        status_ = 999;
        return -1;
      }
      // WNOHANG makes waitpid return at once, so the loop checks the child and the deadline every
      // 20 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits for a line of the standard error that holds `text`.
  bool waitForErr(const std::string& text, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      // The whole .err file is read again each turn, because the child is still writing it, and
      // the text may be anywhere in it.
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

// A game directory with passwords for the first two players.
struct GameDir : testing_support::PasswordDir {
  using PasswordDir::PasswordDir;
  // Games Player Two has won against Player One, as saved.
  int winsOfPlayerTwo() const {
    // A machine with no display is used only to load the directory's saved files. A failure to
    // load either the settings or the chart gives -1.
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
  // Each side has its own game directory, and `out` holds the key scripts, each process's output
  // and the guest's message log.
  GameDir hostDir, guestDir;
  TempDir out;
  std::unique_ptr<Process> host, guest;
  // startHost fills these from the host's standard error; startGuest connects with them.
  std::string port, code;
  fs::path guestGameDir;  // the guest's --game-dir when not its own

  // Port 0 lets the system choose. The real port and the join code are then read back from the
  // host's standard error: for "on port 40123," the port is "40123". The offsets 8 and 10 are the
  // lengths of the texts being searched for, and the code is the 9 characters that follow.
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
  // A code given in withCode replaces the host's. --net-log writes every message the guest
  // receives to guest.log, which received() reads.
  void startGuest(const std::string& keys, const std::vector<std::string>& extra = {},
                  const std::vector<std::string>& env = {}, const std::string& withCode = "") {
    out.write("guest.keys", keys);
    // The join-code test points this at the host's directory; otherwise each guest uses its own.
    fs::path dir = guestGameDir.empty() ? guestDir.path() : guestGameDir;
    std::vector<std::string> args = {"--headless", "--game-dir", dir.string(), "--join",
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

// The host chooses the pairing and types the left password (once wrong,
// then typed ahead of its prompt);
// the guest types the right player's password. In the game the left side
// drops every piece and loses; then the host leaves the chart and the title.
std::string hostKeys() {
  // Times are in virtual milliseconds. Entries that share a time, such as the two at 4000, are
  // both listed.
  std::string k =
      "1000 Enter\n"
      "2000 6\n"
      "2500 Enter\n"
      "3000 type kkg\n"
      "3200 Enter\n"
      "4000 Enter\n"
      "4000 type zqy\n"  // typed ahead: in the keyboard buffer as the prompt opens
      "4700 Enter\n";
  // This gives 70 Spaces, at 9000, 9300, … 29700 ms.
  for (int ms = 9000; ms < 30000; ms += 300) k += std::to_string(ms) + " Space\n";
  // The end of the game waits for Enter; then the chart and the title.
  k += "35000 Enter\n37000 Esc\n38000 Esc\n";
  return k;
}
// The guest types the right player's password, then presses 'a' and Left in the game.
const char* kGuestKeys =
    "5500 type vvw\n"
    "5700 Enter\n"
    "9500 a\n"
    "10500 Left\n";

// Both sides save their state at 8, 20 and 36 seconds, and the files must be byte for byte the
// same. The host's chart gains one win for the right player, and the guest's directory does not
// change.
TEST(Netplay, HeadToHeadGameEndsAlikeOnBothAndTheHostChartRecordsIt) {
  Game g;
  auto guestBefore = g.guestDir.snapshot();
  int before = g.hostDir.winsOfPlayerTwo();
  std::vector<std::string> states;
  for (int ms : {8000, 20000, 36000}) states.push_back(std::to_string(ms));
  // For each time this adds a pair such as "--state" "8000:<out>/host8000.json".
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
  // The guest is waited for first. Each process must exit with 0.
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
  // Each password is searched for in the raw log bytes as well as in the decoded messages below.
  for (const char* secret : {"zqy", "vvw", "kkg"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  auto messages = g.received();
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages[0].type, net::MessageType::Setup);
  host::Replay setup = host::Replay::parse(messages[0].text);
  // The settings file in the Setup message must equal itself with its passwords taken out, so it
  // carries none.
  EXPECT_EQ(setup.embedded.at("stackle.set"), stackle::settingsWithoutPasswords(setup.embedded.at("stackle.set")));
  bool sawGuestKeyTurned = false, sawPlaceholder = false;
  for (const net::Message& m : messages)
    for (const net::StampedKey& k : m.keys) {
      // Only character keys are checked. The string holds the letters of the three typed passwords
      // in lower and upper case.
      if (k.key.kind != pc::Key::Kind::Char) continue;
      EXPECT_EQ(std::string("kgzqyvwKGZQYVW").find(static_cast<char>(k.key.value)), std::string::npos)
          << "a typed password character reached the guest: " << k.key.value;
      sawGuestKeyTurned = sawGuestKeyTurned || k.key.value == '4';
      sawPlaceholder = sawPlaceholder || k.key.value == 'x';
    }
  EXPECT_TRUE(sawGuestKeyTurned) << "the guest's 'a' and Left were turned into the right side's '4'";
  EXPECT_TRUE(sawPlaceholder) << "the refused entry reached the guest as a placeholder";
}

// A refused code makes the guest exit with 1, and a malformed one with 2, while the host keeps
// waiting.
TEST(Netplay, WrongJoinCodeIsRefusedAndTheHostWaitsForTheRightOne) {
  Game g;
  g.startHost("1000 Esc\n");
  // A code the host never gave: refused, with a message on both sides.
  std::string wrong = g.code == "2222-2222" ? "3333-3333" : "2222-2222";
  g.startGuest("", {}, {}, wrong);
  EXPECT_EQ(g.guest->wait(), 1);
  EXPECT_NE(g.guest->err().find("refused the join code"), std::string::npos) << g.guest->err();
  EXPECT_TRUE(g.host->waitForErr("wrong join code")) << g.host->err();
  // Something that is no join code at all is refused before connecting.
  g.startGuest("", {}, {}, "hello");
  EXPECT_EQ(g.guest->wait(), 2);
  EXPECT_NE(g.guest->err().find("not a join code"), std::string::npos) << g.guest->err();
  // The host still waits; the right code plays (the host quits at the
  // title). The guest starts from the host's own game directory, as two
  // copies on one machine may: it plays in a scratch copy and leaves the
  // directory's lock to the host.
  g.guestGameDir = g.hostDir.path();
  g.startGuest("");
  EXPECT_EQ(g.guest->wait(), 0) << g.guest->err();
  EXPECT_EQ(g.host->wait(), 0) << g.host->err();
}

// Files of a game directory but the replays a desync leaves there.
std::map<std::string, std::string> withoutReplays(std::map<std::string, std::string> files) {
  for (auto it = files.begin(); it != files.end();)
    it = it->first.rfind("desync-", 0) == 0 ? files.erase(it) : std::next(it);
  return files;
}

// The environment variable makes only the guest's machine see an extra key. Both sides must exit
// with 3. Each directory must hold exactly one desync replay that parses, and the host's other
// files must not change.
TEST(Netplay, DesyncIsFoundWithinASecondAndBothSaveAReplay) {
  Game g;
  auto hostBefore = g.hostDir.snapshot();
  g.startHost("");
  // Only the guest's machine gets a Space at 2.5 s: it opens the options.
  g.startGuest("", {}, {"STACKLE_TEST_DESYNC_MS=2500"});
  EXPECT_EQ(g.guest->wait(), 3) << g.guest->err();
  EXPECT_EQ(g.host->wait(), 3) << g.host->err();
  EXPECT_NE(g.host->err().find("desync at 3 s"), std::string::npos) << g.host->err();
  EXPECT_NE(g.guest->err().find("desync"), std::string::npos) << g.guest->err();
  for (const auto* dir : {&g.hostDir, &g.guestDir}) {
    int replays = 0;
    for (const auto& [name, bytes] : dir->snapshot())
      if (name.rfind("desync-", 0) == 0) {
        ++replays;
        EXPECT_NO_THROW(host::Replay::parse(bytes));
      }
    EXPECT_EQ(replays, 1);
  }
  EXPECT_EQ(withoutReplays(g.hostDir.snapshot()), hostBefore) << "the host's files are whole";
}

// SIGKILL closes the process's connection at once. SIGSTOP leaves the connection open, so the
// other side can only find out when the peer stops answering. wait(40) stops the test from hanging
// in either case.
TEST(Netplay, APeerThatVanishesOrStallsEndsTheGameOnTheOtherSide) {
  struct Case {
    const char* name;
    bool killHost;
    int signal;
    const char* message;
  };
  const Case cases[] = {
      {"guest killed", false, SIGKILL, "connection"},
      {"host killed", true, SIGKILL, "connection"},
      {"guest stalled", false, SIGSTOP, "stopped responding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    auto hostBefore = g.hostDir.snapshot();
    g.startHost("");
    g.startGuest("");
    ASSERT_TRUE(g.guest->waitForErr("joined")) << g.guest->err();
    // Gives the game half a second to run past the join before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Process& gone = c.killHost ? *g.host : *g.guest;
    Process& left = c.killHost ? *g.guest : *g.host;
    ::kill(gone.pid(), c.signal);
    EXPECT_EQ(left.wait(40), 3) << left.err();
    EXPECT_NE(left.err().find(c.message), std::string::npos) << left.err();
    // The stopped process is killed here; the destructor then reaps it.
    if (c.signal == SIGSTOP) ::kill(gone.pid(), SIGKILL);
    // The host's files are compared only when the host is the one that survives.
    if (!c.killHost) {
      EXPECT_EQ(g.hostDir.snapshot(), hostBefore) << "the host's files are whole";
    }
  }
}

// Passes the bytes between a guest and the host, and spoils the guest's
// stream once `after` bytes of it have passed: one byte changed, or the
// connection cut in the middle of a message.
class Meddler {
 public:
  // Listens on a loopback port the system chooses and reads that port back with getsockname. The
  // relay thread starts at once and waits there for the guest.
  Meddler(std::uint16_t hostPort, std::size_t after, bool cut) : after_(after), cut_(cut) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, hostPort] { run(hostPort); });
  }
  // stop_ is set and the thread joined before the listening socket is closed, so the thread never
  // polls a closed descriptor.
  ~Meddler() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }
  bool spoiled() const { return spoiled_; }

 private:
  // Polls for 50 ms at a time, so a stop is noticed both before and after the guest connects. It
  // accepts one guest, connects to the host and passes bytes both ways. Bytes from the host always
  // pass unchanged.
  void run(std::uint16_t hostPort) {
    pollfd l{listen_, POLLIN, 0};
    while (!stop_ && ::poll(&l, 1, 50) == 0) {
    }
    if (stop_) return;
    int guest = ::accept(listen_, nullptr, nullptr);
    int host = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(hostPort);
    ::connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::size_t passed = 0;
    char buf[8192];
    while (!stop_) {
      pollfd p[2] = {{guest, POLLIN, 0}, {host, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[1].revents) {
        ssize_t n = ::recv(host, buf, sizeof buf, 0);
        if (n <= 0) break;
        ::send(guest, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      if (p[0].revents) {
        ssize_t n = ::recv(guest, buf, sizeof buf, 0);
        if (n <= 0) break;
        auto size = static_cast<std::size_t>(n);
        // Only the first guest chunk that takes the count past `after_` is spoiled. With after
        // 4000 and 3990 bytes passed, a 30-byte chunk reaches 4020, and its byte 27 is changed.
        // Chunks of 8 bytes or fewer pass unchanged even past the mark.
        if (!spoiled_ && passed + size > after_ && size > 8) {
          spoiled_ = true;
          if (cut_) {
            ::send(host, buf, size / 2, MSG_NOSIGNAL);
            // Half the chunk is sent, then both sockets are closed, so the host sees the
            // connection end in the middle of a message.
            break;
          }
          buf[size - 3] = static_cast<char>(buf[size - 3] ^ 0x20);
        }
        passed += size;
        ::send(host, buf, size, MSG_NOSIGNAL);
      }
    }
    ::close(guest);
    ::close(host);
  }

  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::size_t after_;
  bool cut_;
  // Atomic because the test thread and the relay thread both use them.
  std::atomic<bool> stop_{false}, spoiled_{false};
  std::thread thread_;
};

// The guest connects through the Meddler instead of straight to the host. Both sides must exit
// with 3, the host must name the cause, and its files must not change.
TEST(Netplay, ATamperedOrCutMessageEndsTheGameCleanly) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "tampered");
    Game g;
    auto hostBefore = g.hostDir.snapshot();
    g.startHost("");
    // Well past the handshake and the start: the game is running.
    Meddler meddler(static_cast<std::uint16_t>(std::stoi(g.port)), 4000, cut);
    g.port = std::to_string(meddler.port());
    g.startGuest("");
    EXPECT_EQ(g.host->wait(60), 3) << g.host->err();
    EXPECT_EQ(g.guest->wait(60), 3) << g.guest->err();
    EXPECT_TRUE(meddler.spoiled());
    EXPECT_NE(g.host->err().find(cut ? "closed the connection" : "damaged or forged"), std::string::npos)
        << g.host->err();
    EXPECT_EQ(g.hostDir.snapshot(), hostBefore) << "the host's files are whole";
  }
}

// ---- the wire format ---------------------------------------------------------

std::vector<net::Message> sampleMessages() {
  std::vector<net::Message> all;
  net::Message m(net::MessageType::Confirm);
  m.digest[0] = 9;
  all.push_back(m);
  m = net::Message(net::MessageType::Setup);
  m.text = "version 4.3.0\n";
  all.push_back(m);
  all.push_back(net::Message(net::MessageType::Ready));
  m = net::Message(net::MessageType::Stream);
  m.time = 5000;
  m.hostTime = 6000;
  m.keys = {{4000, true, pc::Key::character('4')}, {5000, false, pc::Key::named(pc::Key::KPPlus)}};
  all.push_back(m);
  m = net::Message(net::MessageType::Input);
  m.down = true;
  m.key = pc::Key::extended(0x4B);
  all.push_back(m);
  m = net::Message(net::MessageType::Progress);
  m.time = 7;
  m.hostTime = 8;
  all.push_back(m);
  m = net::Message(net::MessageType::Check);
  m.time = 1193182;
  m.digest[31] = 1;
  all.push_back(m);
  m = net::Message(net::MessageType::End);
  m.reason = net::EndReason::Desync;
  m.time = 3;
  all.push_back(m);
  return all;
}

// Each message must read back equal to itself. Every shorter prefix, including the empty one, must
// be refused, and so must the bytes with one extra zero byte at the end.
TEST(NetplayWire, EveryMessageReadsBackAndEveryCutOrLongerOneIsRefused) {
  for (const net::Message& m : sampleMessages()) {
    std::string bytes = net::encode(m);
    auto back = net::decode(bytes);
    ASSERT_TRUE(back.has_value()) << int(m.type);
    EXPECT_EQ(*back, m);
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(net::decode(bytes.substr(0, n))) << int(m.type) << " cut at " << n;
    EXPECT_FALSE(net::decode(bytes + '\0')) << int(m.type);
  }
}

// The sample Stream has keys at 4000 and 5000, with time 5000 and hostTime 6000. Each change below
// breaks one rule: keys swapped, a key at 5001, hostTime 4999. Keys with equal times count as in
// order, so the full list of time-0 keys is accepted.
TEST(NetplayWire, ValuesOutsideTheRulesAreRefused) {
  net::Message stream = sampleMessages()[3];
  auto refused = [](net::Message m) { return !net::decode(net::encode(m)); };
  net::Message m = stream;
  std::swap(m.keys[0], m.keys[1]);
  EXPECT_TRUE(refused(m)) << "keys out of time order";
  m = stream;
  m.keys[1].time = m.time + 1;
  EXPECT_TRUE(refused(m)) << "a key past the time declared complete";
  m = stream;
  m.hostTime = m.time - 1;
  EXPECT_TRUE(refused(m)) << "complete past the host's own time";
  m = stream;
  m.keys.assign(net::kMaxStreamKeys + 1, {0, true, pc::Key::character('a')});
  EXPECT_TRUE(refused(m)) << "too many keys";
  m = stream;
  m.keys.assign(net::kMaxStreamKeys, {0, true, pc::Key::character('a')});
  EXPECT_FALSE(refused(m)) << "as many keys as allowed";

  // As the next case shows, bytes 2 and 3 of the encoded Input hold the key's kind and value.
  // Setting byte 1 to 2, or byte 2 to 4, must also be refused.
  std::string input = net::encode(sampleMessages()[4]);
  for (auto [at, value] : {std::pair{1, 2}, {2, 4}}) {
    std::string bad = input;
    bad[static_cast<std::size_t>(at)] = static_cast<char>(value);
    EXPECT_FALSE(net::decode(bad)) << "byte " << at;
  }
  std::string named = input;
  named[2] = static_cast<char>(pc::Key::Kind::Named);
  // One past KPPlus, which this test treats as a key name that does not exist.
  named[3] = static_cast<char>(pc::Key::KPPlus + 1);
  EXPECT_FALSE(net::decode(named)) << "a key name that does not exist";
  std::string end = net::encode(sampleMessages()[7]);
  // An end reason one past the last allowed must be refused.
  end[1] = static_cast<char>(net::kLastEndReason + 1);
  EXPECT_FALSE(net::decode(end));
  EXPECT_FALSE(net::decode(std::string(1, '\x63')));
  EXPECT_FALSE(net::decode(std::string(1, '\0')));
}

// The code must be 9 characters long. Its canonical form stays the same when the code is typed in
// upper case or written with a space after its fourth character. Codes of 8 or 10 characters are
// refused, and so are codes ending in '0' or '!'.
TEST(NetplayWire, JoinCodesAreReadAsTyped) {
  std::string code = net::newJoinCode();
  ASSERT_EQ(code.size(), 9u);
  auto canonical = net::canonicalJoinCode(code);
  ASSERT_TRUE(canonical);
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(net::canonicalJoinCode(upper), canonical);
  EXPECT_EQ(net::canonicalJoinCode(canonical->substr(0, 4) + " " + canonical->substr(4)), canonical);
  for (const char* bad : {"", "abcd-efg", "abcd-efghj", "abcd-efg0", "abcd-efg!"})
    EXPECT_FALSE(net::canonicalJoinCode(bad)) << bad;
}

}  // namespace
