/*
 * Checks before a run that each output file named in the options can be written and would not
 * overwrite, or be taken for, one of the game's files. It lists the game directory once and keeps
 * the device and inode of every regular file whose extension or name marks it as the game's own.
 * Then it tests each output by identity, so a different path or link to such a file is still
 * caught. When the output's directory is the game directory itself, it also tests the name. The
 * first problem found throws std::invalid_argument.
 */
#include "host/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/files.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Two paths name the same file when device and inode match, however the paths are spelled.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string lowerCase(std::string s) {
  // Each byte goes through unsigned char, so tolower never gets a negative value from a non-ASCII
  // byte.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void checkOutputs(const Options& options, const fs::path& gameDir) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, file
  if (!options.audio.empty()) outputs.emplace_back("--audio", options.audio);
  if (!options.trace.empty()) outputs.emplace_back("--trace", options.trace);
  if (!options.record.empty()) outputs.emplace_back("--record", options.record);
  for (const TimedFile& f : options.states) outputs.emplace_back("--state", f.file);
  for (const TimedFile& f : options.shots) outputs.emplace_back("--shot", f.file);
  for (const TimedFile& f : options.texts) outputs.emplace_back("--text", f.file);
  // With nothing to write, the directory is not read at all.
  if (outputs.empty()) return;

  // The kinds of file the program reads or writes in its directory.
  auto gamesOwn = [](const fs::path& name) {
    const std::string ext = lowerCase(name.extension().string());
    return ext == ".set" || ext == ".dat" || ext == ".qmd" || ext == ".wav" || ext == ".3d" ||
           pc::GameDirectory::ownWorkFile(name.filename().string());
  };
  struct stat dirStat {};
  ::stat(gameDir.c_str(), &dirStat);
  std::vector<struct stat> own;
  std::vector<std::string> ownNames;
  std::error_code ec;
  // Because of ec, a missing or unreadable game directory gives no files of its own instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(gameDir, ec)) {
    struct stat st {};
    // stat follows links, so a link that points at a regular file counts with its target's
    // identity; directories and other entries are skipped.
    if (!gamesOwn(entry.path().filename()) || ::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    own.push_back(st);
    ownNames.push_back(lowerCase(entry.path().filename().string()));
  }
  for (const auto& [option, file] : outputs) {
    auto fail = [&option = option, &file = file](const std::string& why) {
      throw std::invalid_argument(option + ": cannot write " + file + ": " + why);
    };
    fs::path p(file);
    // A bare file name is checked against the current directory.
    fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    struct stat st {}, parentStat {};
    const bool exists = ::stat(p.c_str(), &st) == 0;
    if (exists) {
      for (const struct stat& o : own)
        if (sameFile(st, o)) fail("it is one of the game's own files");
      if (S_ISDIR(st.st_mode)) fail("it is a directory");
      // An existing file must be writable now; the text for errno from access gives the reason.
      if (::access(p.c_str(), W_OK) != 0) fail(std::strerror(errno));
    } else {
      // A new file needs a directory that exists and can be written and searched.
      if (::stat(parent.c_str(), &parentStat) != 0 || !S_ISDIR(parentStat.st_mode)) fail("no such directory");
      if (::access(parent.c_str(), W_OK | X_OK) != 0) fail(std::strerror(errno));
    }
    // A new file in the game directory must not be one the program would
    // take for its own (names match in any letter case).
    if (::stat(parent.c_str(), &parentStat) == 0 && sameFile(parentStat, dirStat)) {
      std::string ext = lowerCase(p.extension().string());
      // Only .set, .dat and work-file names are refused by name alone; for other kinds the next
      // check refuses a name that matches an existing file in any case, such as "OUT.WAV" when
      // "out.wav" is there.
      if (ext == ".set" || ext == ".dat" || pc::GameDirectory::ownWorkFile(p.filename().string()))
        fail("it would be one of the game's own files");
      if (std::find(ownNames.begin(), ownNames.end(), lowerCase(p.filename().string())) != ownNames.end())
        fail("it is one of the game's own files");
    }
  }
}

}  // namespace host
