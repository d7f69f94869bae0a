// Head-to-head across two machines: both run the same program from the same
// start and take the same keys at the same virtual times, so both show the
// same game. The host orders one stream of keys: its own player's and the
// guest's, each stamped with the host's virtual time plus a small input
// delay, and sends the guest every key once its recorder has settled it
// (no password prompt can read it any more), with the time up to which the
// stream is complete. Neither machine lets its virtual time pass a point it
// does not hold the stream for: the guest waits for the host's marks, the
// host for the guest's progress.
//
// Passwords stay on the host. The guest plays in a scratch copy of the
// host's game directory whose settings have every password blanked; the
// host checks every password entry itself, and the stream is the host's
// replay record as it is made, so it carries each entry as a replay does
// (an accepted entry as an empty one, a refused one as a placeholder) and
// the blanked copy takes the same branch. The guest's typed characters
// reach only the host, over the encrypted channel.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/keyscript.h"
#include "host/net/channel.h"
#include "host/net/network_game.h"
#include "host/replay.h"

namespace host {

// The input delay: how far ahead of the host's virtual time every key is
// stamped, so that it reaches the guest before the guest's machine gets
// there (about three frames).
constexpr pc::Clocks kInputDelay = pc::kTimerHz * 50 / 1000;
// How far the host's virtual time may run ahead of the guest's, at most.
constexpr pc::Clocks kHostLead = pc::kTimerHz / 4;
// How far the guest's machine may fall behind the stream it holds before
// the host waits for it: a guest slower than the wall clock (a busy
// processor) would otherwise lag by the whole lead, and its player feel
// that lag on every key.
constexpr pc::Clocks kGuestSlack = pc::kTimerHz * 50 / 1000;
// A peer silent this long has stalled.
constexpr int kStallMs = 10000;

// The guest's side before its machine exists: connects, proves the join
// code, receives the host's start and makes the scratch game directory from
// it. Throws net::NetError or std::runtime_error with the message to show.
struct GuestStart {
  std::unique_ptr<net::Channel> channel;
  Replay setup;
};
GuestStart joinGame(const std::string& address, std::uint16_t port, const std::string& code,
                    const std::filesystem::path& ownGameDir, const std::filesystem::path& scratch,
                    const std::string& receivedLog);

// What the host sends a guest at start: the game directory and the run's
// settings as a replay header (settings and chart files with passwords
// blanked, a hash of every other data file).
Replay hostSetup(const std::filesystem::path& gameDir, std::uint32_t seed, const std::string& adapter,
                 const std::set<std::string>& denyBuffers, const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& programArgs);

class NetplayHost : public HostBase {
 public:
  enum class Role { Host, Guest };
  // The host listens on `port` at once (0: any free port); the guest comes
  // with its channel already open. `localKeys` are the key script's, taken
  // as the local player's keys.
  NetplayHost(Role role, std::unique_ptr<HostBase> inner, std::vector<KeyEvent> localKeys, Replay setup,
              std::unique_ptr<net::Channel> channel, std::uint16_t port);

  bool beforeAdvance(pc::Machine& machine, pc::Clocks next) override;
  void verticalRetrace(pc::Machine& machine) override { inner_->verticalRetrace(machine); }
  bool liveInput() const override { return !ended_; }
  // The host waits for its guest here.
  void begin(pc::Machine& machine) override;
  void finish(pc::Machine& machine) override;
  void setTitle(const std::string& title) override { inner_->setTitle(title); }
  // A network game that ended for another reason than the program ending:
  // status 3.
  int failureStatus() const override;

  // Where a replay is saved when the two machines disagree.
  void setReplayDir(const std::filesystem::path& dir) { replayDir_ = dir; }
  std::uint16_t port() const;

 private:
  void localKey(pc::Machine& machine, bool down, pc::Key key);
  void stamp(pc::Machine& machine, bool down, const pc::Key& key);
  void pressAt(pc::Machine& machine, pc::Clocks t, bool down, const pc::Key& key);
  void arrived(pc::Machine& machine, bool down, const pc::Key& key);
  void reportDelays();  // once
  void handle(pc::Machine& machine, const net::Message& m);
  void poll(pc::Machine& machine, int timeoutMs);
  void sendStream(pc::Machine& machine, bool force);
  void sendProgress(pc::Machine& machine, bool force);
  void scheduleCheck(pc::Machine& machine, pc::Clocks at);
  // Ends the network game: tells the peer (unless it told us), says why,
  // and closes the program down.
  [[noreturn]] void end(pc::Machine& machine, net::EndReason reason, bool fromPeer, const std::string& detail = "");

  Role role_;
  std::unique_ptr<HostBase> inner_;
  std::vector<KeyEvent> localKeys_;
  std::size_t nextLocalKey_ = 0;
  std::vector<std::pair<bool, pc::Key>> typed_;  // from the window
  // Keys held down, as pressed and as passed on (turned to this side).
  std::vector<std::pair<pc::Key, pc::Key>> held_;
  std::filesystem::path replayDir_ = ".";
  Replay setup_;
  std::unique_ptr<net::Listener> listener_;
  std::string code_;
  std::unique_ptr<net::Channel> channel_;
  // The run's recorder (--record) when it has one, else this side's own:
  // the stream is what it records.
  Recorder* recorder_ = nullptr;
  std::unique_ptr<Recorder> ownRecorder_;
  bool ended_ = false;
  bool failed_ = false;
  std::chrono::steady_clock::time_point lastHeard_, lastSent_;
  // The host: the last stamp given, the stream sent so far, the guest's time.
  pc::Clocks lastStamp_ = 0;
  std::size_t keysAtStamp_ = 0;
  std::size_t sentKeys_ = 0;
  pc::Clocks sentMark_ = 0, sentHostTime_ = 0;
  pc::Clocks guestReached_ = 0;
  pc::Clocks guestHeard_ = 0;  // the host time the guest last heard of
  // The guest: the time up to which it holds the stream; the host's end.
  pc::Clocks mark_ = 0;
  bool hostFinished_ = false;
  pc::Clocks sentProgress_ = 0, sentHeard_ = 0;
  pc::Clocks hostTime_ = 0;  // the host's virtual time, as last heard
  // The host: its state hashes the guest has not yet answered.
  std::map<pc::Clocks, std::array<std::uint8_t, 32>> ownChecks_;
  // With STACKLE_NET_STATS set: the delay from each local key to the
  // machine taking it, reported at the end.
  bool measuring_ = false;
  struct Awaiting {
    bool down;
    pc::Key key;
    std::chrono::steady_clock::time_point typed;
    pc::Clocks typedAt;
  };
  std::deque<Awaiting> awaiting_;
  std::vector<double> delaysMs_, virtualDelaysMs_;
};

}  // namespace host
