// Where the program's files live: --game-dir, else the current directory
// when it holds "stackle.set", else the user's data directory, created and
// filled with the shipped defaults on first run.
#pragma once
#include <filesystem>
#include <string>

namespace host {

// The directory of the shipped defaults, found beside the executable or at
// the installed location; empty when none is found.
std::filesystem::path shippedDataDir(const std::filesystem::path& executable);

// Throws std::runtime_error with a message when no directory can be had.
std::filesystem::path chooseGameDir(const std::string& option, const std::filesystem::path& executable);

// Copies every shipped file that `dir` lacks; never overwrites one.
void fillFromShipped(const std::filesystem::path& dir, const std::filesystem::path& shipped);

}  // namespace host
