// The web build's command-line runner has no window and no PNG writer: it
// runs headless only and says so when asked for more.
#include <stdexcept>

#include "host/png.h"
#include "host/window_host.h"

namespace host {

std::unique_ptr<HostBase> makeWindowHost(const Options&, bool) {
  throw std::runtime_error("this build has no window: use --headless");
}

bool writePng(const pc::Frame&, const std::string&) { return false; }

}  // namespace host
