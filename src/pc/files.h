// Files of the game directory as DOS gives them to the program: names
// matched without regard to letter case, text mode (CR LF to LF, a 1Ah byte
// ends the file) or binary mode, and no way out of the directory.
//
// A file opened for writing is kept in memory and written back when it is
// closed: into a new file beside the old one (a name of its own, never one
// another save could hold) that then replaces it, so a failed save never
// leaves a half-written file. Where the directory takes no new file, the old
// one is overwritten in place, and gets its old contents back if the new ones
// do not go in whole. A save keeps the file's owner and group, and leaves a
// settings file (".set", which holds the passwords) readable by its owner
// only.
//
// Saves held together (holdSaves ... commitSaves) replace their files as one:
// a journal names the new files before any of them takes its place, and the
// next start completes a journal that was written whole and throws away one
// that was not, so after a crash at any moment either all of them are new or
// none is.
//
// Only regular files are opened (never a pipe or a device, which could hang
// the program or never end), and only their first kLargestFile bytes are
// read: more than any of the program's formats can use. A file longer than
// that is never written. A save follows a symbolic link only to a file
// inside the directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/user_message.h"

namespace pc {

class GameDirectory {
 public:
  // `tell` hears of a save refused (a link or a device in a file's place)
  // and of a file too long to take.
  explicit GameDirectory(std::filesystem::path dir, UserMessage tell = {});
  const std::filesystem::path& path() const { return dir_; }

  // Mode as the C library takes it: "r", "r+", "w", "w+", each optionally
  // with "b" (binary) or "t". Returns a handle, or -1 when the file cannot be
  // opened (missing for "r" and "r+", read-only for "r+", a bad name).
  int open(const std::string& name, const std::string& mode);
  int getc(int handle);  // -1 at the end
  std::size_t read(int handle, void* buffer, std::size_t size);
  // Like fgets: up to size - 1 characters, through the line feed.
  char* gets(int handle, char* buffer, int size);
  std::size_t write(int handle, const void* data, std::size_t size);
  // 0, or -1 when what was written could not be saved (the old file stays).
  int close(int handle);

  // The longest file read, and the longest ever written back.
  static constexpr std::size_t kLargestFile = 1 << 20;

  // From holdSaves to commitSaves, a closed file is written beside the old
  // one but takes its place only at commitSaves, together with the others.
  // commitSaves returns false when the new files could not take their places
  // (the old ones stay).
  void holdSaves();
  bool commitSaves();
  // At start, before anything is read: completes or throws away the saves
  // a crash interrupted, and removes the leftover files of saves that never
  // finished. Only one process may do this at a time (the directory's lock).
  void finishInterruptedSaves();
  // Names of the files this directory keeps for its own saves.
  static bool ownWorkFile(const std::string& name);
  static constexpr const char* kJournal = ".stackle-journal";

  // The real file a name stands for, or empty when the name is refused or
  // no such file exists.
  std::filesystem::path resolve(const std::string& name) const;
  // Names of the files opened so far (as found in the directory), the
  // latest kOpenedKept of them.
  static constexpr std::size_t kOpenedKept = 256;
  const std::vector<std::string>& filesOpened() const { return opened_; }

  // Called when a file is opened, with its name as found in the directory
  // and, when it existed, its contents at that moment (replay recording).
  using OpenObserver = std::function<void(const std::string&, const std::vector<std::uint8_t>*)>;
  void observeOpens(OpenObserver observer) { openObserver_ = std::move(observer); }

  // For tests of failed saves: every save from now on fails as a full disk.
  void failSaves(bool fail) { failSaves_ = fail; }

 private:
  struct OpenFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> data;
    std::size_t position = 0;
    bool text = false;
    bool writable = false;
    bool dirty = false;
    bool atEnd = false;  // a 1Ah byte was met in text mode
  };
  static bool acceptable(const std::string& name);
  void tell(const std::string& message) const {
    if (tell_) tell_(message);
  }
  bool save(const OpenFile& f);
  // A file written whole beside its target, not yet in its place.
  struct Staged {
    std::filesystem::path temp, target;
  };
  bool renameStaged(const std::vector<Staged>& staged);

  bool holding_ = false;
  std::vector<Staged> staged_;

  std::filesystem::path dir_;
  UserMessage tell_;
  std::map<int, std::unique_ptr<OpenFile>> files_;
  int nextHandle_ = 5;  // after the standard handles
  std::vector<std::string> opened_;
  bool failSaves_ = false;
  OpenObserver openObserver_;
};

}  // namespace pc
