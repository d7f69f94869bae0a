/*
 * Picks and prepares the directory the program plays in, and makes sure only one process uses it.
 * chooseGameDir tries the option, then the current directory, then the user's data directory. For
 * the data directory it creates it and copies in missing files from shippedDataDir through
 * fillFromShipped. GameDirLock then takes an exclusive flock on that directory for as long as the
 * object lives. When another process holds the lock, lockHolder reads /proc/locks to name that
 * process in the error.
 */
#include "host/gamedir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace host {

namespace fs = std::filesystem;

// Tried in order, and the first directory holding stackle.set wins. The order is
// STACKLE_SHIPPED_DIR, then share/stackle beside the executable, then one level up, then the
// install directory. For /opt/s/bin/stackle that is /opt/s/bin/share/stackle, then
// /opt/s/share/stackle.
fs::path shippedDataDir(const fs::path& executable) {
  std::error_code ec;
  fs::path exe = fs::weakly_canonical(executable, ec);
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("STACKLE_SHIPPED_DIR")) candidates.emplace_back(env);
  if (!exe.empty()) {
    candidates.push_back(exe.parent_path() / "share" / "stackle");
    candidates.push_back(exe.parent_path().parent_path() / "share" / "stackle");
  }
  candidates.emplace_back(STACKLE_DATA_INSTALL_DIR);
  for (const fs::path& c : candidates)
    if (fs::exists(c / "stackle.set", ec)) return c;
  return {};
}

// A missing or unreadable shipped directory leaves the iterator empty, so nothing is copied. Only
// regular files are copied, and subdirectories are skipped.
void fillFromShipped(const fs::path& dir, const fs::path& shipped) {
  std::error_code ec;
  if (shipped.empty()) return;
  for (const auto& entry : fs::directory_iterator(shipped, ec)) {
    if (!entry.is_regular_file()) continue;
    fs::path target = dir / entry.path().filename();
    // exists follows symlinks, so is_symlink also catches a dangling link. Such a name is left
    // alone rather than written through.
    if (fs::exists(target, ec) || fs::is_symlink(target, ec)) continue;
    fs::copy_file(entry.path(), target, ec);
    // The settings file holds the players' passwords.
    if (!ec && entry.path().extension() == ".set")
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
}

// An option that is not a directory is an error rather than a fallback. The current directory
// counts only when it already holds stackle.set.
fs::path chooseGameDir(const std::string& option, const fs::path& executable) {
  std::error_code ec;
  if (!option.empty()) {
    if (!fs::is_directory(option, ec)) throw std::runtime_error("--game-dir: not a directory: " + option);
    return fs::absolute(option, ec);
  }
  fs::path cwd = fs::current_path(ec);
  if (!ec && fs::exists(cwd / "stackle.set", ec)) return cwd;

  fs::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    data = fs::path(xdg) / "stackle";
  else if (const char* home = std::getenv("HOME"); home && *home)
    data = fs::path(home) / ".local" / "share" / "stackle";
  else
    throw std::runtime_error("no game directory: set HOME or XDG_DATA_HOME, or use --game-dir");
  fs::create_directories(data, ec);
  if (!fs::is_directory(data, ec)) throw std::runtime_error("cannot create " + data.string());
  fillFromShipped(data, shippedDataDir(executable));
  return data;
}

// Returns 0 when the directory cannot be stat'ed or /proc/locks cannot be read, since no line then
// matches.
long lockHolder(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return 0;
  // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF".
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, access, device;
    long pid = 0;
    if (!(words >> number >> kind)) continue;
    // Waiting requests carry an extra "->" field before the lock kind, so that field is skipped.
    if (kind == "->") words >> kind;  // a waiter
    if (kind != "FLOCK" || !(words >> advisory >> access >> pid >> device)) continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    // The device field is major and minor in hex, then the inode in decimal. It must match the
    // directory's own device and inode.
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
    if (inode == st.st_ino && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev)) return pid;
  }
  return 0;
}

// Only a lock held elsewhere (EWOULDBLOCK) throws. A directory that cannot be opened, or a file
// system without flock, leaves fd_ at -1 and the run goes on without a lock.
GameDirLock::GameDirLock(const fs::path& dir) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;  // nothing to lock: the run will find out what is wrong
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  int error = errno;
  ::close(fd_);
  fd_ = -1;
  if (error != EWOULDBLOCK) return;  // a file system without locks
  long pid = lockHolder(dir);
  throw std::runtime_error("the game directory " + dir.string() + " is in use by another copy of Stackle" +
                           (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                           "; only one copy at a time may play in it (see --game-dir)");
}

// Closing the descriptor releases the flock.
GameDirLock::~GameDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace host
