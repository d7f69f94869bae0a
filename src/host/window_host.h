// The host a run without --headless gets: the SDL2 window in the desktop
// build; a build without a window (the web build's command-line runner)
// links its own definition, which refuses.
#pragma once
#include <memory>

#include "host/host_base.h"
#include "host/options.h"

namespace host {

// Throws std::runtime_error with the message to show when no window can
// be opened.
std::unique_ptr<HostBase> makeWindowHost(const Options& options, bool userKeys);

}  // namespace host
