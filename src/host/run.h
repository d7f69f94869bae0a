#pragma once
#include <string>
#include <vector>

namespace host {

// The whole run: options, game directory, machine, host, program. Returns
// the process's exit status.
int run(const std::vector<std::string>& args, const std::string& executable);

}  // namespace host
