// A head-to-head game across two machines, as the run sees it: started
// before the machine exists (the guest joins and gets the host's game
// directory, the host prepares what it sends), then wrapped around the
// run's own host once that exists. Builds without networking define the
// two starts to refuse.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "host/headless.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "pc/machine.h"

namespace host {

inline bool isHost(const Options& options) { return options.hostPort.has_value(); }
inline bool isGuest(const Options& options) { return !options.joinAddress.empty(); }

class NetworkGame {
 public:
  virtual ~NetworkGame() = default;
  // The host the run goes on with: `window` (or the headless host) under
  // the network game, which takes the key script's keys as its player's.
  virtual std::unique_ptr<HostBase> play(std::unique_ptr<HostBase> window, std::vector<KeyEvent>& keys) = 0;
};

// The guest: joins the game the options name, makes the host's game
// directory in `scratch` and points `config` (and the adapter and program
// arguments in `options`) at it, as a replay does. Throws
// std::invalid_argument for a malformed join code, std::runtime_error with
// the message to show for anything else.
std::unique_ptr<NetworkGame> joinNetworkGame(Options& options, pc::Machine::Config& config,
                                             const std::filesystem::path& scratch);
// The host: plays in its own game directory, `config` as it stands.
std::unique_ptr<NetworkGame> hostNetworkGame(const Options& options, pc::Machine::Config& config);

}  // namespace host
