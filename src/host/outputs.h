// The files a run writes besides the game's own: checked before the run.
#pragma once
#include <filesystem>

#include "host/options.h"

namespace host {

// Every file the run is to write (--audio, --trace, --record, --state,
// --shot, --text) can be written, and none of them is one of the game's own
// files in `gameDir`, which the output would destroy. Throws
// std::invalid_argument saying which and why.
void checkOutputs(const Options& options, const std::filesystem::path& gameDir);

}  // namespace host
