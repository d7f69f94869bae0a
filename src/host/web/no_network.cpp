// The web page plays on one machine: no network game.
#include <stdexcept>

#include "host/net/network_game.h"

namespace host {

std::unique_ptr<NetworkGame> joinNetworkGame(Options&, pc::Machine::Config&, const std::filesystem::path&) {
  throw std::runtime_error("network games are not part of this build");
}

std::unique_ptr<NetworkGame> hostNetworkGame(const Options&, pc::Machine::Config&) {
  throw std::runtime_error("network games are not part of this build");
}

}  // namespace host
