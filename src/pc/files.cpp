#include "pc/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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

bool readWhole(int fd, std::vector<std::uint8_t>& data) {
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    data.insert(data.end(), buffer, buffer + n);
  }
}

// Where the directory takes no new file: the new bytes go over the old ones
// and the file is cut to their length. Should that fail part way (a full
// disk), the old bytes are put back, which needs no room the file did not
// already have.
bool overwriteInPlace(const fs::path& target, const std::vector<std::uint8_t>& data) {
  int fd = ::open(target.c_str(), O_RDWR);
  if (fd < 0) return false;
  std::vector<std::uint8_t> old;
  bool ok = readWhole(fd, old);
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

GameDirectory::GameDirectory(fs::path dir) : dir_(std::move(dir)) {}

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
  if (create) {
    f->path = found.empty() ? dir_ / name : found;
    if (!found.empty() && (readOnly(found) || ::access(found.c_str(), W_OK) != 0)) return -1;
    f->dirty = true;  // created or truncated even if nothing is written
  } else {
    if (found.empty()) return -1;
    if (update && readOnly(found)) return -1;
    if (::access(found.c_str(), update ? (R_OK | W_OK) : R_OK) != 0) return -1;
    std::ifstream in(found, std::ios::binary);
    if (!in) return -1;
    f->data.assign(std::istreambuf_iterator<char>(in), {});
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
  // Write beside the real file a link points to, with its permissions.
  std::error_code ec;
  fs::path target = f.path;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat st {};
  bool existed = ::stat(target.c_str(), &st) == 0;
  mode_t perms = existed ? (st.st_mode & 07777) : 0600;

  fs::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (errno != EACCES && errno != EROFS && errno != EPERM) return false;
    return existed && overwriteInPlace(target, f.data);
  }
  bool ok = writeAll(fd, f.data) && ::fchmod(fd, perms) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace pc
