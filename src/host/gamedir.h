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

// One copy of the game plays in a game directory at a time: the lock is held
// on the directory itself while the run lasts and goes with the process,
// however it ends (a kill -9 leaves nothing behind).
class GameDirLock {
 public:
  // Throws std::runtime_error saying which process holds the directory.
  explicit GameDirLock(const std::filesystem::path& dir);
  ~GameDirLock();
  GameDirLock(const GameDirLock&) = delete;
  GameDirLock& operator=(const GameDirLock&) = delete;

 private:
  int fd_ = -1;
};

// The process holding the lock on `dir`, or 0 when it cannot be told.
long lockHolder(const std::filesystem::path& dir);

}  // namespace host
