#include "pc/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace pc {

namespace fs = std::filesystem;

namespace {

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A file without its owner's write bit is read-only, as the DOS attribute
// made it, whoever runs the program.
bool readOnly(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// All of data at the file's start.
bool writeAll(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool readWhole(int fd, std::vector<std::uint8_t>& data, std::size_t limit = GameDirectory::kLargestFile) {
  std::uint8_t buffer[4096];
  while (data.size() < limit) {
    std::size_t want = std::min(sizeof buffer, limit - data.size());
    ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    data.insert(data.end(), buffer, buffer + n);
  }
  return true;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The settings file holds the players' passwords.
bool holdsPasswords(const fs::path& name) { return lower(name.extension().string()) == ".set"; }

bool inside(const fs::path& p, const fs::path& dir) {
  auto rel = p.lexically_relative(dir);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

void syncDirectory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

constexpr const char* kTempPrefix = ".stackle-tmp-";
constexpr const char* kJournalHeader = "stackle journal 1\n";
constexpr const char* kJournalEnd = "end\n";

// Where the directory takes no new file: the new bytes go over the old ones
// and the file is cut to their length. Should that fail part way (a full
// disk), the old bytes are put back, which needs no room the file did not
// already have.
bool overwriteInPlace(const fs::path& target, const std::vector<std::uint8_t>& data, mode_t perms) {
  int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > GameDirectory::kLargestFile) {
    ::close(fd);
    return false;
  }
  std::vector<std::uint8_t> old;
  bool ok = readWhole(fd, old);
  if ((st.st_mode & 07777) != perms) (void)::fchmod(fd, perms);
  if (ok) {
    ok = writeAll(fd, data) && ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 && ::fsync(fd) == 0;
    if (!ok) {
      writeAll(fd, old);
      (void)::ftruncate(fd, static_cast<off_t>(old.size()));
      (void)::fsync(fd);
    }
  }
  return (::close(fd) == 0) && ok;
}

}  // namespace

GameDirectory::GameDirectory(fs::path dir, UserMessage tell) : dir_(std::move(dir)), tell_(std::move(tell)) {}

bool GameDirectory::acceptable(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  if (name.find('\0') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return true;
}

fs::path GameDirectory::resolve(const std::string& name) const {
  if (!acceptable(name)) return {};
  std::error_code ec;
  fs::path exact = dir_ / name;
  if (fs::exists(exact, ec)) return exact;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (equalNoCase(entry.path().filename().string(), name)) return entry.path();
  }
  return {};
}

int GameDirectory::open(const std::string& name, const std::string& mode) {
  if (!acceptable(name) || mode.empty()) return -1;
  bool update = mode.find('+') != std::string::npos;
  bool create = mode[0] == 'w';
  bool binary = mode.find('b') != std::string::npos;
  if (mode[0] != 'r' && mode[0] != 'w') return -1;

  auto f = std::make_unique<OpenFile>();
  f->text = !binary;
  f->writable = create || update;
  fs::path found = resolve(name);
  std::error_code ec;
  if (!found.empty() && fs::is_directory(found, ec)) return -1;
  struct stat st {};
  if (create) {
    f->path = found.empty() ? dir_ / name : found;
    if (!found.empty() && ::stat(found.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return -1;
      if (readOnly(found) || ::access(found.c_str(), W_OK) != 0) return -1;
    }
    f->dirty = true;  // created or truncated even if nothing is written
  } else {
    if (found.empty()) return -1;
    if (update && readOnly(found)) return -1;
    if (::access(found.c_str(), update ? (R_OK | W_OK) : R_OK) != 0) return -1;
    // Not blocking: a pipe in a file's place must not stop the program.
    int fd = ::open(found.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && update && static_cast<std::uint64_t>(st.st_size) > kLargestFile) {
      tell(found.filename().string() + " is longer than any file of the game; it is left as it is");
      ok = false;
    }
    ok = ok && readWhole(fd, f->data);
    ::close(fd);
    if (!ok) return -1;
    f->path = found;
  }
  // Only the latest names are kept: a long session opens files without end.
  if (opened_.size() >= kOpenedKept) opened_.erase(opened_.begin());
  opened_.push_back(f->path.filename().string());
  if (openObserver_) openObserver_(f->path.filename().string(), create ? nullptr : &f->data);
  int handle = nextHandle_++;
  files_[handle] = std::move(f);
  return handle;
}

int GameDirectory::getc(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return -1;
  OpenFile& f = *it->second;
  if (f.atEnd || f.position >= f.data.size()) return -1;
  std::uint8_t c = f.data[f.position++];
  if (f.text) {
    if (c == 0x1A) {
      f.atEnd = true;
      return -1;
    }
    if (c == '\r' && f.position < f.data.size() && f.data[f.position] == '\n') {
      ++f.position;
      return '\n';
    }
  }
  return c;
}

std::size_t GameDirectory::read(int handle, void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t n = 0;
  while (n < size) {
    int c = getc(handle);
    if (c < 0) break;
    out[n++] = static_cast<std::uint8_t>(c);
  }
  return n;
}

char* GameDirectory::gets(int handle, char* buffer, int size) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = getc(handle);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n == 0 ? nullptr : buffer;
}

std::size_t GameDirectory::write(int handle, const void* data, std::size_t size) {
  auto it = files_.find(handle);
  if (it == files_.end() || !it->second->writable) return 0;
  OpenFile& f = *it->second;
  const auto* in = static_cast<const std::uint8_t*>(data);
  auto put = [&f](std::uint8_t c) {
    if (f.position < f.data.size())
      f.data[f.position] = c;
    else
      f.data.push_back(c);
    ++f.position;
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (f.text && in[i] == '\n') put('\r');
    put(in[i]);
  }
  f.dirty = true;
  return size;
}

int GameDirectory::close(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return -1;
  std::unique_ptr<OpenFile> f = std::move(it->second);
  files_.erase(it);
  if (!f->dirty) return 0;
  return save(*f) ? 0 : -1;
}

bool GameDirectory::save(const OpenFile& f) {
  if (failSaves_) return false;
  std::error_code ec;
  const fs::path home = fs::weakly_canonical(dir_, ec);
  // A link is followed only to a file inside the directory: a directory
  // unpacked from elsewhere must not make a save rewrite any other file.
  fs::path target = fs::weakly_canonical(f.path, ec);
  if (ec) return false;
  struct stat lst {};
  if (::lstat(f.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && !inside(target, home)) {
    tell("cannot save " + f.path.filename().string() + ": it is a symbolic link leading out of the game directory");
    return false;
  }
  struct stat st {};
  bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    tell("cannot save " + f.path.filename().string() + ": it is not a regular file");
    return false;
  }
  if (f.data.size() > kLargestFile) return false;
  mode_t perms = existed ? (st.st_mode & 07777) : 0600;
  if (holdsPasswords(f.path)) perms = S_IRUSR | S_IWUSR;

  std::string pattern = (target.parent_path() / (kTempPrefix + target.filename().string() + "-XXXXXX")).string();
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno != EACCES && errno != EROFS && errno != EPERM) return false;
    return existed && overwriteInPlace(target, f.data, perms);
  }
  // The new file belongs to whoever owned the old one: a run as root in a
  // user's directory must not take the user's files. Where that cannot be
  // done, the old file is overwritten in place, which keeps its owner.
  bool owned = !existed || (st.st_uid == ::geteuid() && st.st_gid == ::getegid()) ||
               ::fchown(fd, st.st_uid, st.st_gid) == 0;
  bool ok = owned && writeAll(fd, f.data) && ::fchmod(fd, perms) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.data());
    return !owned && overwriteInPlace(target, f.data, perms);
  }
  Staged staged{temp.data(), target};
  if (holding_) {
    staged_.push_back(staged);
    return true;
  }
  return renameStaged({staged});
}

bool GameDirectory::renameStaged(const std::vector<Staged>& staged) {
  bool ok = true;
  for (const Staged& s : staged) {
    if (ok && ::rename(s.temp.c_str(), s.target.c_str()) == 0) continue;
    ok = false;
    ::unlink(s.temp.c_str());
  }
  for (const Staged& s : staged) syncDirectory(s.target.parent_path());
  return ok;
}

void GameDirectory::holdSaves() { holding_ = true; }

bool GameDirectory::commitSaves() {
  holding_ = false;
  std::vector<Staged> staged = std::move(staged_);
  staged_.clear();
  if (staged.size() < 2) return renameStaged(staged);
  // The journal names every new file and its place, relative to the
  // directory; its last line shows it was written whole.
  std::error_code ec;
  const fs::path home = fs::weakly_canonical(dir_, ec);
  std::string text = kJournalHeader;
  for (const Staged& s : staged)
    text += s.temp.lexically_relative(home).string() + "\t" + s.target.lexically_relative(home).string() + "\n";
  text += kJournalEnd;
  const fs::path journal = home / kJournal;
  int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool journalled = fd >= 0 && writeAll(fd, std::vector<std::uint8_t>(text.begin(), text.end())) && ::fsync(fd) == 0;
  if (fd >= 0) journalled = (::close(fd) == 0) && journalled;
  // Without a journal (no room for it) the files still take their places,
  // one after the other.
  if (journalled) syncDirectory(home);
  bool ok = renameStaged(staged);
  ::unlink(journal.c_str());
  syncDirectory(home);
  return ok;
}

bool GameDirectory::ownWorkFile(const std::string& name) {
  if (name.rfind(kTempPrefix, 0) == 0 || name == kJournal) return true;
  // What saves of earlier versions left: NAME.set.tmp-PID, NAME.dat.tmp-PID.
  auto tmp = name.rfind(".tmp-");
  if (tmp == std::string::npos || tmp < 4 || tmp + 5 == name.size()) return false;
  if (name.find_first_not_of("0123456789", tmp + 5) != std::string::npos) return false;
  std::string ext = lower(name.substr(tmp - 4, 4));
  return ext == ".set" || ext == ".dat";
}

void GameDirectory::finishInterruptedSaves() {
  std::error_code ec;
  const fs::path home = fs::weakly_canonical(dir_, ec);
  const fs::path journal = home / kJournal;
  struct stat st {};
  if (::lstat(journal.c_str(), &st) == 0) {
    std::vector<std::uint8_t> bytes;
    int fd = S_ISREG(st.st_mode) ? ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
      readWhole(fd, bytes, 64 * 1024);
      ::close(fd);
    }
    std::string text(bytes.begin(), bytes.end());
    const std::string header = kJournalHeader, end = kJournalEnd;
    // A journal written whole is carried out; one cut short is dropped, and
    // its new files with it (below).
    if (text.size() >= header.size() + end.size() && text.compare(0, header.size(), header) == 0 &&
        text.compare(text.size() - end.size(), end.size(), end) == 0) {
      std::vector<Staged> entries;
      bool valid = true;
      std::size_t at = header.size();
      while (at < text.size() - end.size()) {
        std::size_t nl = text.find('\n', at), tab = text.find('\t', at);
        if (nl == std::string::npos || tab == std::string::npos || tab > nl) {
          valid = false;
          break;
        }
        fs::path temp = home / text.substr(at, tab - at), target = home / text.substr(tab + 1, nl - tab - 1);
        at = nl + 1;
        // Only our own new files, and only into places inside the directory.
        bool ours = temp.filename().string().rfind(kTempPrefix, 0) == 0 &&
                    inside(temp.lexically_normal(), home) && inside(target.lexically_normal(), home);
        if (!ours) valid = false;
        entries.push_back({temp, target});
      }
      for (const Staged& s : entries) {
        struct stat ts {};
        if (valid && ::lstat(s.temp.c_str(), &ts) == 0 && S_ISREG(ts.st_mode)) ::rename(s.temp.c_str(), s.target.c_str());
      }
      syncDirectory(home);
    }
    ::unlink(journal.c_str());
  }
  for (const auto& entry : fs::directory_iterator(home, ec)) {
    std::string name = entry.path().filename().string();
    if (ownWorkFile(name) && entry.is_regular_file(ec) && !entry.is_symlink(ec)) fs::remove(entry.path(), ec);
  }
  syncDirectory(home);
}

}  // namespace pc
