#include "host/window_host.h"

#include "host/realtime.h"

namespace host {

std::unique_ptr<HostBase> makeWindowHost(const Options& options, bool userKeys) {
  return std::make_unique<RealtimeHost>(options, userKeys);
}

}  // namespace host
