/*
 * Runs one side of a two-machine network game on top of a window host, and builds what the two
 * sides exchange before the game starts. The host side uses hostSetup to turn its game directory
 * into a replay header, waits in NetplayHost::begin for a guest, and sends it that header. The
 * guest side uses joinGame to receive the header, check it and build a scratch directory before
 * its machine starts. While the game runs, beforeAdvance moves local keys, incoming messages and
 * outgoing stream, progress and state-hash messages in a fixed order, and holds virtual time back
 * until the other side has caught up. end and finish close the game down for a fault or a normal
 * finish.
 */
#include "host/net/netplay.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "host/controls.h"
#include "shell/program.h"

namespace host {

namespace fs = std::filesystem;
using net::EndReason;
using net::Message;
using net::MessageType;
using SteadyClock = std::chrono::steady_clock;

namespace {

// How long, in ms, joinGame waits for the host's Setup and begin waits for the guest's Ready after
// sending it.
constexpr int kStartMs = 30000;
// Stream marks and progress go out at least this often in virtual time
// while a machine runs, and again this often in wall time while it waits.
constexpr pc::Clocks kMarkQuantum = pc::kTimerHz / 100;
// In wall time, the longest a waiting side goes without sending a stream or progress message, so
// the peer's stall check does not trip.
constexpr auto kKeepAlive = std::chrono::milliseconds(500);
// The most keys stamped with one virtual time (far below what one stream
// message carries, so that a message never splits them).
constexpr std::size_t kMaxKeysAtOnce = 256;
// The largest settings, chart and bank files the host sends together.
constexpr std::size_t kMaxCarried = 3u << 20;

// Returns the name from its last dot on, lowercased, or an empty string if there is no dot; for
// example "CHART.DAT" gives ".dat".
std::string lowerExtension(const std::string& name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Reads the file in binary mode, so the bytes and hashes sent are the same on any platform; a file
// that cannot be opened throws.
std::string readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// SHA-256 of the machine's state report; both sides hash at the same virtual time, so equal
// digests mean the two games agree.
std::array<std::uint8_t, 32> stateDigest(pc::Machine& machine) {
  std::string report = machine.reportState();
  std::array<std::uint8_t, 32> d{};
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(report.data()), report.size());
  return d;
}

// Keys are turned to this player's side only while the current screen takes game input; menus and
// prompts get the keys as typed.
bool inGame() { return contextOfScreen(program::currentScreen()) == InputContext::Game; }

// Each player may use either side's keys in a game; his own host turns
// them into the keys of his side: the host plays the left side, the guest
// the right.
pc::Key toSide(bool right, const pc::Key& k) {
  using K = pc::Key;
  struct Pair {
    const char* left;  // letters of the left side for this action
    std::uint8_t right;
    K::Name leftNamed, rightNamed;
  };
  // Rows 4 and 5 both have Space as their named left key; row 5 is there so that the keypad '+' on
  // the right side comes back to the host as ';'.
  static const Pair pairs[] = {
      {"jJaA", '4', K::Left, K::KP4},  {"lLdD", '6', K::Right, K::KP6}, {"kKsS", '5', K::Down, K::KP5},
      {"iIwW", '8', K::Up, K::KP8},    {" ", '0', K::Space, K::KP0},   {";", '+', K::Space, K::KPPlus},
  };
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    const Pair& p = pairs[i];
    // The i != 5 test makes a named Space match only row 4, so Space turns into keypad '0' and
    // never into '+'.
    bool isLeft = (k.kind == K::Kind::Char && k.value != 0 && std::string(p.left).find(static_cast<char>(k.value)) != std::string::npos) ||
                  (k.kind == K::Kind::Named && k.value == p.leftNamed && i != 5);
    bool isRight = (k.kind == K::Kind::Char && k.value == p.right) || (k.kind == K::Kind::Named && k.value == p.rightNamed);
    // On the guest side, any left-side key becomes the keypad character of the same action; for
    // example 'a' or the Left arrow becomes '4'.
    if (right && isLeft) return K::character(p.right);
    // On the host side, a keypad key becomes the first left letter of its row, except keypad '0',
    // which becomes the named Space key rather than the ' ' character.
    if (!right && isRight) return i == 4 ? K::named(K::Space) : K::character(static_cast<std::uint8_t>(p.left[0]));
  }
  return k;
}

void say(const std::string& text) { std::cerr << "stackle: " << text << std::endl; }

}  // namespace

Replay hostSetup(const fs::path& gameDir, std::uint32_t seed, const std::string& adapter,
                 const std::set<std::string>& denyBuffers, const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& programArgs) {
  Replay r;
  r.version = STACKLE_VERSION;
  r.seed = seed;
  r.adapter = adapter;
  r.denyBuffers = denyBuffers;
  r.programArgs = programArgs;
  // BLASTER is the only environment entry sent to the guest; all other variables stay on the host.
  if (auto blaster = environment.find("BLASTER"); blaster != environment.end()) r.environment["BLASTER"] = blaster->second;
  std::size_t carried = 0;
  // Only regular files directly in the game directory are looked at, and files with other
  // extensions are left out of the setup.
  for (const auto& e : fs::directory_iterator(gameDir)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    // Names with whitespace are skipped, since the replay text format could not carry them.
    if (name.find_first_of(" \t\r\n") != std::string::npos) continue;
    std::string ext = lowerExtension(name);
    if (ext == ".set" || ext == ".dat") {
      std::string bytes = readWhole(e.path());
      carried += bytes.size();
      // The size limit counts the raw bytes of all .set and .dat files together, before passwords
      // are removed; going past kMaxCarried throws instead of dropping files.
      if (carried > kMaxCarried) throw std::runtime_error("the settings and chart files are too large to send");
      // Settings files are sent with their passwords blanked, and chart files as they are.
      r.embedded[name] = ext == ".set" ? program::settingsWithoutPasswords(bytes) : bytes;
    } else if (ext == ".wav" || ext == ".qmd" || ext == ".3d") {
      std::string bytes = readWhole(e.path());
      std::array<unsigned char, crypto_hash_sha256_BYTES> d;
      crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      // Each digest byte becomes two lowercase hex digits, high half first; the whole hash is 64
      // characters.
      static const char* digits = "0123456789abcdef";
      std::string hex;
      for (unsigned char c : d) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      r.hashes[name] = hex;
    }
  }
  return r;
}

GuestStart joinGame(const std::string& address, std::uint16_t port, const std::string& code,
                    const fs::path& ownGameDir, const fs::path& scratch, const std::string& receivedLog) {
  GuestStart g;
  say("joining the network game at " + address + " port " + std::to_string(port) + " ...");
  // Connects with the join code; a refused or failed connection throws out of joinGame before
  // anything else happens.
  g.channel = net::Channel::join(address, port, code);
  if (!receivedLog.empty()) {
    // The log is shared with the callback, so it stays open as long as the channel keeps the
    // callback.
    auto log = std::make_shared<std::ofstream>(receivedLog, std::ios::binary | std::ios::trunc);
    if (!*log) throw std::runtime_error("cannot write " + receivedLog);
    g.channel->onReceived([log](const std::string& bytes) {
      // Each record in the log is a 4-byte length in native byte order, followed by that many
      // received bytes; flushing each time keeps the log whole if the run is cut short.
      std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
      log->write(reinterpret_cast<const char*>(&n), sizeof n);
      *log << bytes;
      log->flush();
    });
  }
  auto m = g.channel->receive(kStartMs);
  if (!m) throw net::NetError("the host sent nothing to start with");
  // An End from the host, for example after a join code mismatch, is shown with its reason text
  // instead of as a protocol error.
  if (m->type == MessageType::End) throw net::NetError(net::endText(m->reason, true));
  if (m->type != MessageType::Setup) throw net::NetError("the host sent something else than the game to start");
  // Tells the host why the guest is leaving before it throws; a failure to send is ignored so that
  // the real reason is still shown.
  auto refuse = [&](const std::string& why) {
    Message end{MessageType::End};
    end.reason = EndReason::Refused;
    try {
      g.channel->send(end);
    } catch (const net::NetError&) {
    }
    throw std::runtime_error("cannot join: " + why);
  };
  try {
    g.setup = Replay::parse(m->text);
  } catch (const std::invalid_argument& e) {
    refuse(std::string("the host sent a bad start (") + e.what() + ")");
  }
  // The versions must match exactly, since both machines have to run the same code to stay in
  // step.
  if (g.setup.version != STACKLE_VERSION)
    refuse("the host runs Stackle " + g.setup.version + " and this is Stackle " + STACKLE_VERSION);
  // A start header must be empty of keys and have no end time; keys only come later, through the
  // stream.
  if (!g.setup.keys.empty() || g.setup.endAt) refuse("the host sent keys before the start");
  try {
    prepareReplayDirectory(g.setup, ownGameDir, scratch);
  } catch (const std::runtime_error& e) {
    refuse(e.what());
  }
  return g;
}

NetplayHost::NetplayHost(Role role, std::unique_ptr<HostBase> inner, std::vector<KeyEvent> localKeys, Replay setup,
                         std::unique_ptr<net::Channel> channel, std::uint16_t port)
    : role_(role), inner_(std::move(inner)), localKeys_(std::move(localKeys)), setup_(std::move(setup)),
      channel_(std::move(channel)) {
  // A stable sort keeps script keys with the same ms in their written order, so a press and
  // release at one instant stay in order.
  std::stable_sort(localKeys_.begin(), localKeys_.end(), [](const KeyEvent& a, const KeyEvent& b) { return a.ms < b.ms; });
  // Keys from the window are only collected here; beforeAdvance passes them on after the script
  // keys that are due.
  inner_->setKeySink([this](bool down, const pc::Key& k) { typed_.emplace_back(down, k); });
  if (role_ == Role::Host) {
    // The host listens from construction on, so the port and join code can be shown before the
    // machine starts.
    listener_ = std::make_unique<net::Listener>(port);
    code_ = net::newJoinCode();
    say("hosting a network game on port " + std::to_string(listener_->port()) + ", join code " + code_ +
        "; the other player runs: stackle --join THIS-ADDRESS:" + std::to_string(listener_->port()) + " " + code_);
  }
}

// 0 once the listener is gone (after a guest joined) and always on the guest.
std::uint16_t NetplayHost::port() const { return listener_ ? listener_->port() : 0; }

void NetplayHost::begin(pc::Machine& machine) {
  if (role_ == Role::Host) {
    inner_->setTitle("Stackle - waiting for a guest on port " + std::to_string(listener_->port()) + ", join code " +
                     code_);
    // Each turn keeps the window responsive, checks for a stop request, and waits up to 100 ms for
    // a connection.
    while (!channel_) {
      try {
        inner_->beforeAdvance(machine, machine.now());  // the window stays alive
      } catch (const pc::HostQuit&) {
        throw std::runtime_error("stopped waiting for a guest");
      }
      if (stopRequested()) throw std::runtime_error("stopped waiting for a guest");
      int fd = listener_->accept(100);
      if (fd < 0) continue;
      try {
        // The join code is stored in canonical form, so the canonical lookup cannot come back
        // empty here.
        auto channel = net::Channel::welcome(fd, *net::canonicalJoinCode(code_));
        Message setup{MessageType::Setup};
        setup.text = setup_.text();
        channel->send(setup);
        auto answer = channel->receive(kStartMs);
        if (!answer) throw net::NetError("the guest did not answer");
        if (answer->type == MessageType::End) throw net::NetError(net::endText(answer->reason, true));
        // Only a Ready answer accepts the guest; a refusal or any other failure drops that
        // connection, logs it, and the host keeps listening.
        if (answer->type != MessageType::Ready) throw net::NetError("the guest sent something unexpected");
        channel_ = std::move(channel);
      } catch (const net::NetError& e) {
        say(std::string(e.what()) + "; still waiting for a guest");
      }
    }
    // Once a guest is in, the listener is closed, so no second guest can connect.
    listener_.reset();
    say("the guest joined: you play the left side");
    inner_->setTitle("Stackle - network game, host (left player)");
  } else {
    // Both machines start now: the host as the guest's Ready arrives, so the
    // guest is never behind it by the time it took to open its window.
    try {
      // A send failure becomes a runtime_error so that the run stops with the message, as a failed
      // join does.
      channel_->send(Message{MessageType::Ready});
    } catch (const net::NetError& e) {
      throw std::runtime_error(e.what());
    }
    say("joined: you play the right side");
    inner_->setTitle("Stackle - network game, guest (right player)");
  }
  // The stream is what this side's recorder keeps: the same rule that
  // leaves passwords out of a replay decides what the guest receives.
  recorder_ = dynamic_cast<Recorder*>(machine.inputObserver());
  // Without --record, this side makes its own recorder and sets it as the machine's input
  // observer, since the stream is read from the recorder's keys.
  if (!recorder_) {
    ownRecorder_ = std::make_unique<Recorder>(machine, setup_.adapter, setup_.denyBuffers, setup_.programArgs);
    recorder_ = ownRecorder_.get();
    machine.setInputObserver(recorder_);
  }
  // Both timers start now, so the stall and keep-alive checks count from the start of the game and
  // not from construction.
  lastHeard_ = lastSent_ = SteadyClock::now();
  measuring_ = std::getenv("STACKLE_NET_STATS") != nullptr;
  inner_->begin(machine);
  // The first state check is one second of virtual time in; each check schedules the next one.
  scheduleCheck(machine, pc::kTimerHz);
  // Tests force a difference between the two machines this way.
  if (const char* at = std::getenv("STACKLE_TEST_DESYNC_MS")) {
    // The same extra Space press and release is scheduled at the given ms on whichever side has
    // the variable set.
    pc::Clocks t = pc::msToClocks(std::strtoull(at, nullptr, 10));
    machine.schedule(t, [&machine] { machine.press(pc::Key::named(pc::Key::Space)); }, true);
    machine.schedule(t, [&machine] { machine.release(pc::Key::named(pc::Key::Space)); }, true);
  }
}

// ---- keys --------------------------------------------------------------------

void NetplayHost::localKey(pc::Machine& machine, bool down, pc::Key key) {
  // The host plays the left side and the guest the right, so only the guest turns left-side keys
  // to the right side.
  bool right = role_ == Role::Guest;
  if (down) {
    // The mapped key is stored with the key as typed, so its release maps the same way even if the
    // screen changed while it was held.
    pc::Key side = inGame() ? toSide(right, key) : key;
    held_.push_back({key, side});
    key = side;
  } else {
    auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == key; });
    // A release with no matching press is passed on unchanged.
    if (it != held_.end()) {
      key = it->second;
      held_.erase(it);
    }
  }
  // Each measured key waits in awaiting_ until its scheduled press or release runs and arrived
  // matches it.
  if (measuring_) awaiting_.push_back({down, key, SteadyClock::now(), machine.now()});
  if (role_ == Role::Host) {
    // The host stamps its own keys straight away; the guest sends them raw, and the host stamps
    // them when they arrive.
    stamp(machine, down, key);
  } else {
    Message m{MessageType::Input};
    m.down = down;
    m.key = key;
    channel_->send(m);
    lastSent_ = SteadyClock::now();
  }
}

void NetplayHost::stamp(pc::Machine& machine, bool down, const pc::Key& key) {
  // Stamps never go back in time: with an input delay of 50 ms of virtual time, a key at virtual
  // time T is taken at T plus 50 ms, or at the last stamp if that is later.
  pc::Clocks t = std::max(machine.now() + kInputDelay, lastStamp_);
  // More keys at one instant than a keyboard makes: a flooding peer.
  keysAtStamp_ = t == lastStamp_ ? keysAtStamp_ + 1 : 1;
  if (keysAtStamp_ > kMaxKeysAtOnce) throw net::NetError("the other side sent too many keys at once");
  lastStamp_ = t;
  pressAt(machine, t, down, key);
}

void NetplayHost::pressAt(pc::Machine& machine, pc::Clocks t, bool down, const pc::Key& key) {
  // The key is queued on the machine at virtual time t and pressed or released only when the
  // machine gets there, the same way on both sides.
  machine.schedule(t, [this, &machine, down, key] {
    if (down)
      machine.press(key);
    else
      machine.release(key);
    if (measuring_) arrived(machine, down, key);
  }, true);
}

// How long after this side's player typed a key the machine took it, as
// the player feels it (wall time).
void NetplayHost::arrived(pc::Machine& machine, bool down, const pc::Key& key) {
  // The first waiting entry with the same direction and key is taken as the match.
  auto it = std::find_if(awaiting_.begin(), awaiting_.end(),
                         [&](const Awaiting& a) { return a.down == down && a.key == key; });
  if (it == awaiting_.end()) return;
  delaysMs_.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - it->typed).count());
  virtualDelaysMs_.push_back(static_cast<double>(pc::clocksToUs(machine.now() - it->typedAt)) / 1000.0);
  // The matched entry and all older ones are dropped, so entries that never matched cannot pile
  // up.
  awaiting_.erase(awaiting_.begin(), std::next(it));
}

void NetplayHost::reportDelays() {
  if (!measuring_ || delaysMs_.empty()) return;
  for (bool wall : {true, false}) {
    // The wall-time list is reported first, then the virtual-time one, each sorted on a copy.
    std::vector<double> d = wall ? delaysMs_ : virtualDelaysMs_;
    std::sort(d.begin(), d.end());
    double sum = 0;
    for (double v : d) sum += v;
    char line[200];
    // The median and 95th percentile are taken by index in the sorted list; for example with 20
    // keys they are entries 10 and 19 (counting from 0), the last being also the maximum.
    std::snprintf(line, sizeof line,
                  "input delay (%s) over %zu keys: mean %.1f ms, median %.1f, 95th percentile %.1f, max %.1f",
                  wall ? "wall time" : "virtual time", d.size(), sum / static_cast<double>(d.size()), d[d.size() / 2],
                  d[d.size() * 95 / 100], d.back());
    say(line);
  }
  // Clearing both lists means a second call, from end and then finish, prints nothing.
  delaysMs_.clear();
  virtualDelaysMs_.clear();
}

// ---- the stream --------------------------------------------------------------

void NetplayHost::sendStream(pc::Machine& machine, bool waiting) {
  // Keys before settledKeys() can no longer change; keys from that point on may still be taken by
  // a password prompt.
  const std::vector<Replay::KeyRecord>& keys = recorder_->keys();
  std::size_t settled = recorder_->settledKeys();
  // The stream stops short of the first key that may yet be read at a
  // password prompt: it goes out once the recorder has settled it.
  pc::Clocks mark = machine.now();
  // For example, at time 1000 with the first unsettled key at 900, the mark is 899, so the guest
  // never holds time 900 before that key is known; a key at 0 gives a mark of 0.
  if (settled < keys.size()) mark = std::min(mark, keys[settled].time > 0 ? keys[settled].time - 1 : 0);
  // The mark never moves back, even if an unsettled key is stamped before a mark already sent.
  mark = std::max(mark, sentMark_);
  std::size_t end = sentKeys_;
  while (end < settled && keys[end].time <= mark) ++end;
  // It sends at once when there are new keys, once per kMarkQuantum of virtual time, and while
  // waiting whenever the mark moved or the keep-alive is due.
  bool due = end > sentKeys_ || machine.now() >= sentHostTime_ + kMarkQuantum ||
             (waiting && (mark > sentMark_ || SteadyClock::now() - lastSent_ >= kKeepAlive));
  if (!due) return;
  do {
    Message m{MessageType::Stream};
    m.time = mark;
    m.hostTime = machine.now();
    // Messages hold at most kMaxStreamKeys keys; the loop sends as many messages as the new keys
    // need.
    for (; sentKeys_ < end && m.keys.size() < net::kMaxStreamKeys; ++sentKeys_) {
      const Replay::KeyRecord& k = keys[sentKeys_];
      m.keys.push_back({k.time, k.down, k.key});
    }
    // A message that leaves keys for the next one claims completeness only up to its last key,
    // since the guest rejects keys at or before its mark.
    if (sentKeys_ < end) m.time = m.keys.back().time;
    // The recorder is told how many keys have gone out before the message is sent.
    recorder_->published(sentKeys_);
    channel_->send(m);
    sentMark_ = m.time;
  } while (sentKeys_ < end);
  // After the last message the full mark is kept, so the next call compares against it.
  sentMark_ = mark;
  sentHostTime_ = machine.now();
  lastSent_ = SteadyClock::now();
}

void NetplayHost::sendProgress(pc::Machine& machine, bool waiting) {
  // The host that has ended reads no more: the guest plays out the stream
  // it holds.
  if (hostFinished_) return;
  pc::Clocks now = machine.now();
  // It uses the same schedule as the stream: each quantum of its own time or of host time heard,
  // plus any change or the keep-alive while waiting.
  bool due = now >= sentProgress_ + kMarkQuantum || hostTime_ >= sentHeard_ + kMarkQuantum ||
             (waiting && (now > sentProgress_ || hostTime_ > sentHeard_ ||
                          SteadyClock::now() - lastSent_ >= kKeepAlive));
  if (!due) return;
  Message m{MessageType::Progress};
  m.time = now;
  m.hostTime = hostTime_;
  channel_->send(m);
  sentProgress_ = now;
  sentHeard_ = hostTime_;
  lastSent_ = SteadyClock::now();
}

void NetplayHost::handle(pc::Machine& machine, const Message& m) {
  // Any message at all, of any type, resets the stall timer.
  lastHeard_ = SteadyClock::now();
  auto bad = [&](const std::string& why) { throw net::NetError("the other side broke the rules: " + why); };
  switch (m.type) {
    case MessageType::Stream:
      if (role_ != Role::Guest) bad("a stream from the guest");
      if (m.time < mark_) bad("the stream went back in time");
      for (const net::StampedKey& k : m.keys) {
        // Keys must come after the mark the guest already holds; keys at time 0 are allowed only
        // while the mark is still 0.
        if (k.time <= mark_ && !(mark_ == 0 && k.time == 0)) bad("a key in the past");
        pressAt(machine, k.time, k.down, k.key);
      }
      mark_ = m.time;
      // hostTime_ only grows, even if messages carry older host times.
      hostTime_ = std::max(hostTime_, m.hostTime);
      break;
    case MessageType::Input:
      if (role_ != Role::Host) bad("a key from the host");
      stamp(machine, m.down, m.key);
      break;
    case MessageType::Progress:
      if (role_ != Role::Host) bad("progress from the host");
      // The guest can neither have reached nor have heard of more than the host has sent, so
      // anything past the sent mark or host time ends the game.
      if (m.time > sentMark_ || m.hostTime > sentHostTime_) bad("progress past the stream");
      guestReached_ = std::max(guestReached_, m.time);
      guestHeard_ = std::max(guestHeard_, m.hostTime);
      break;
    case MessageType::Check: {
      // The guest's hash of a time the host has passed: the host compares.
      if (role_ != Role::Host) bad("a state hash from the host");
      auto own = ownChecks_.find(m.time);
      // A hash for a time the host has not yet hashed, or has already compared, counts as a broken
      // rule.
      if (own == ownChecks_.end()) bad("a state hash of a time not reached");
      if (own->second != m.digest)
        end(machine, EndReason::Desync, false,
            "the two machines no longer show the same game (desync at " + std::to_string(m.time / pc::kTimerHz) +
                " s of virtual time); the game was stopped");
      // The compared hash and all older ones are dropped, so ownChecks_ holds only the times the
      // guest has yet to answer.
      ownChecks_.erase(ownChecks_.begin(), std::next(own));
      break;
    }
    case MessageType::End:
      // A guest whose host finished normally keeps running and plays out the stream it holds;
      // beforeAdvance ends it once it needs more.
      if (m.reason == EndReason::Finished && role_ == Role::Guest) {
        hostFinished_ = true;
        break;
      }
      // Any other End stops this side too; a peer's normal finish is reported here as that player
      // having left.
      end(machine, m.reason == EndReason::Finished ? EndReason::Left : m.reason, true);
    default:
      bad("an unexpected message");
  }
}

void NetplayHost::poll(pc::Machine& machine, int timeoutMs) {
  while (!hostFinished_) {
    // Only the first receive waits up to timeoutMs; after that it takes whatever is already queued
    // without blocking, and stops once the host has finished.
    auto m = channel_->receive(timeoutMs);
    if (!m) break;
    handle(machine, *m);
    timeoutMs = 0;
  }
}

// ---- state checks ------------------------------------------------------------

void NetplayHost::scheduleCheck(pc::Machine& machine, pc::Clocks at) {
  machine.schedule(at, [this, &machine, at] {
    // Checks that come due after the game has ended do nothing and schedule no further checks.
    if (ended_) return;
    if (role_ == Role::Host) {
      // Kept until the guest's hash of the same time comes (it is behind).
      ownChecks_[at] = stateDigest(machine);
    } else if (!hostFinished_) {
      Message m{MessageType::Check};
      m.time = at;
      m.digest = stateDigest(machine);
      try {
        channel_->send(m);
      } catch (const net::NetError& e) {
        // A guest that cannot send its hash ends the game as a fault; end throws HostQuit out of
        // this scheduled callback.
        end(machine, EndReason::Fault, false, e.what());
      }
    }
    // The next check is exactly one second of virtual time later, so host and guest hash the same
    // times.
    scheduleCheck(machine, at + pc::kTimerHz);
  });
}

// ---- time --------------------------------------------------------------------

bool NetplayHost::beforeAdvance(pc::Machine& machine, pc::Clocks next) {
  // After end or finish, time runs on without waiting for the peer.
  if (ended_) return true;  // closing down
  try {
    // Without a window, a guest's script key is typed when its own game or
    // the host's reaches its time: a guest held at a password entry of the
    // host still types. In real time the wall clock alone says when.
    auto takeLocalKeys = [&] {
      // As an example, a script key at 3000 ms is taken on a windowless guest once either its own
      // next time or the host's reported time reaches 3000 ms.
      const pc::Clocks scriptTime = inner_->liveInput() ? next : std::max(next, hostTime_);
      while (nextLocalKey_ < localKeys_.size() && pc::msToClocks(localKeys_[nextLocalKey_].ms) <= scriptTime) {
        const KeyEvent& e = localKeys_[nextLocalKey_++];
        localKey(machine, e.action == KeyEvent::Action::Down, e.key);
      }
      std::vector<std::pair<bool, pc::Key>> typed;
      typed.swap(typed_);
      // Window keys are taken after the script keys and in the order they were typed; the swap
      // clears typed_ before localKey runs.
      for (const auto& [down, key] : typed) localKey(machine, down, key);
    };
    auto stalled = [&] {
      // The stall check is off once the host has finished, since a finished host sends nothing
      // more.
      if (!hostFinished_ && SteadyClock::now() - lastHeard_ > std::chrono::milliseconds(kStallMs))
        throw net::NetError("the other player stopped responding");
    };
    takeLocalKeys();
    poll(machine, 0);
    if (role_ == Role::Host) {
      // Before it waits, the host sends whatever its stream has ready, so the guest can move on.
      sendStream(machine, false);
      // The guest is behind the host by the time the stream takes to reach
      // it (the host's time it last heard of, one round trip old when its
      // report arrives) and by its own lag behind that stream; the host
      // waits when that lag passes the slack, so the two run together.
      // While the stream is held back (a password being typed, a key the
      // program has yet to read) the guest cannot follow: the host goes on
      // as far ahead of the time the guest has heard of, so that the
      // guest's player can type too.
      auto behind = [&] {
        // For example, with the lead at 250 ms and the slack at 50 ms: next 10.00 s, guest heard
        // 9.90 s, guest reached 9.80 s gives a transit of 100 ms, a limit of 150 ms and a wait,
        // since 9.95 s is before 10.00 s.
        if (sentMark_ < sentHostTime_) return guestHeard_ + kHostLead < next;
        pc::Clocks inTransit = next > guestHeard_ ? next - guestHeard_ : 0;
        return guestReached_ + std::min(kHostLead, inTransit + kGuestSlack) < next;
      };
      // Each wait keeps the window alive at the current time, takes keys, waits up to 5 ms for
      // messages, and fails after kStallMs of silence.
      while (behind()) {
        sendStream(machine, true);
        inner_->beforeAdvance(machine, machine.now());
        takeLocalKeys();
        poll(machine, 5);
        stalled();
      }
    } else {
      sendProgress(machine, false);
      // The guest never runs past the time up to which it holds the stream; once the host has
      // finished, needing more ends the game.
      while (mark_ < next) {
        if (hostFinished_) end(machine, EndReason::Left, true, "the host has ended the game");
        sendProgress(machine, true);
        inner_->beforeAdvance(machine, machine.now());
        takeLocalKeys();
        poll(machine, 5);
        stalled();
      }
    }
    stalled();
  } catch (const net::NetError& e) {
    // end always throws HostQuit, so no code after a caught failure runs and HostQuit leaves
    // beforeAdvance.
    end(machine, EndReason::Fault, false, e.what());
  } catch (const pc::HostQuit&) {
    end(machine, EndReason::Left, false);
  }
  try {
    // Only after the network wait does the window host get its own turn, at the requested time.
    return inner_->beforeAdvance(machine, next);
  } catch (const pc::HostQuit&) {
    end(machine, EndReason::Left, false);
  }
}

void NetplayHost::end(pc::Machine& machine, EndReason reason, bool fromPeer, const std::string& detail) {
  if (!ended_) {
    ended_ = true;
    failed_ = true;
    // The End is sent only when this side decided to stop, the channel is open, and the host has
    // not already finished; a failed send is ignored.
    if (!fromPeer && channel_ && !hostFinished_) {
      Message m{MessageType::End};
      m.reason = reason;
      m.time = machine.now();
      try {
        channel_->send(m);
      } catch (const net::NetError&) {
      }
    }
    say(detail.empty() ? net::endText(reason, fromPeer) : detail);
    if (reason == EndReason::Desync && recorder_) {
      char stamp[32];
      std::time_t now = std::time(nullptr);
      // The file name uses the local time to the second, so separate desyncs do not overwrite each
      // other.
      std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
      fs::path file = replayDir_ / (std::string("desync-") + (role_ == Role::Host ? "host-" : "guest-") + stamp + ".rep");
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      // The recorder's replay, ended at the current time, is the file saved for comparing the two
      // sides.
      out << recorder_->finish(machine.now(), true).text();
      out.close();
      if (out)
        say("this side's replay of the game is saved as " + file.string());
      else
        say("cannot write the replay " + file.string());
    }
    if (channel_) channel_->close();
    reportDelays();
  }
  // HostQuit is thrown even when the game had already ended, so every caller of end stops the
  // program the same way.
  throw pc::HostQuit{};
}

void NetplayHost::finish(pc::Machine& machine) {
  // A normal end does not set failed_, so failureStatus falls back to the window's status.
  if (!ended_ && channel_) {
    ended_ = true;
    try {
      // The host first sends the rest of its stream, with the keep-alive rules in force, so the
      // guest can play out the keys it still needs.
      if (role_ == Role::Host) sendStream(machine, true);
      if (!hostFinished_) {
        Message m{MessageType::End};
        m.reason = EndReason::Finished;
        m.time = machine.now();
        channel_->send(m);
      }
    } catch (const net::NetError&) {
    }
    channel_->close();
  }
  reportDelays();
  inner_->finish(machine);
}

int NetplayHost::failureStatus() const {
  // 3 for any game ended through end, which includes a peer's normal finish seen as leaving;
  // otherwise the larger of the base and window statuses.
  if (failed_) return 3;
  return std::max(HostBase::failureStatus(), inner_->failureStatus());
}

// ---- the run's hook ----------------------------------------------------------

namespace {

class NetworkGameOf : public NetworkGame {
 public:
  NetworkGameOf(NetplayHost::Role role, Replay setup, std::unique_ptr<net::Channel> channel, std::uint16_t port,
                fs::path replayDir)
      : role_(role), setup_(std::move(setup)), channel_(std::move(channel)), port_(port),
        replayDir_(std::move(replayDir)) {}

  // The setup and channel are moved into the host, so channel_ is null after the first call; the
  // caller's keys are taken and its vector left empty.
  std::unique_ptr<HostBase> play(std::unique_ptr<HostBase> window, std::vector<KeyEvent>& keys) override {
    auto host = std::make_unique<NetplayHost>(role_, std::move(window), std::move(keys), std::move(setup_),
                                              std::move(channel_), port_);
    keys.clear();
    // Desync replays go to the game directory this side was started with, not to the guest's
    // scratch copy.
    host->setReplayDir(replayDir_);
    return host;
  }

 private:
  NetplayHost::Role role_;
  Replay setup_;
  std::unique_ptr<net::Channel> channel_;
  std::uint16_t port_;
  fs::path replayDir_;
};

}  // namespace

std::unique_ptr<NetworkGame> joinNetworkGame(Options& options, pc::Machine::Config& config, const fs::path& scratch) {
  auto code = net::canonicalJoinCode(options.joinCode);
  // The code is checked before any connection is made, so a mistyped code never reaches the
  // network.
  if (!code)
    throw std::invalid_argument("--join: '" + options.joinCode +
                                "' is not a join code (eight letters and digits, as the host shows it)");
  fs::path ownGameDir = config.gameDir;
  GuestStart start = joinGame(options.joinAddress, options.joinPort, *code, ownGameDir, scratch, options.netLog);
  // The guest runs in the scratch copy with the host's seed, denied buffers, environment, adapter
  // and program arguments, so that both machines start the same.
  config.gameDir = scratch;
  config.seed = start.setup.seed;
  config.deniedBuffers = start.setup.denyBuffers;
  config.environment = start.setup.environment;
  options.adapter = start.setup.adapter;
  options.programArgs = start.setup.programArgs;
  return std::make_unique<NetworkGameOf>(NetplayHost::Role::Guest, std::move(start.setup), std::move(start.channel),
                                         0, ownGameDir);
}

std::unique_ptr<NetworkGame> hostNetworkGame(const Options& options, pc::Machine::Config& config) {
  // With no seed given, the host uses the current time; it travels in the setup, so both machines
  // use the same one.
  if (!config.seed) config.seed = static_cast<std::uint32_t>(std::time(nullptr));
  Replay setup = hostSetup(config.gameDir, *config.seed, options.adapter, config.deniedBuffers, config.environment,
                           options.programArgs);
  // The host starts with no channel; begin fills it when a guest joins, on the port from the
  // options.
  return std::make_unique<NetworkGameOf>(NetplayHost::Role::Host, std::move(setup), nullptr, *options.hostPort,
                                         config.gameDir);
}

}  // namespace host
