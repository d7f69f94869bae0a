// Quitting when the settings or the chart file cannot be saved: each real
// way a save can fail is reported with the program's message, and the
// previous file is left exactly as it was, with nothing left beside it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <set>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "shell/title.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The files as they were before the run: names without passwords, so that
// a save that goes through is 14 bytes longer (the new name below).
std::string previousSettings() {
  std::string s;
  for (int k = 0; k < 11; ++k) s += "1\r\n";
  for (int p = 0; p < 20; ++p) s += "\r\n";
  for (int p = 0; p < 20; ++p)
    for (int j = 0; j <= 14; ++j) s += j < 14 ? static_cast<char>(0x60 - j - p) : '\r';
  for (std::size_t at = 0; (at = s.find('\r', at)) != std::string::npos; at += 2)
    if (s[at + 1] != '\n') s.insert(at + 1, 1, '\n');
  return s;
}
const std::string kPreviousChart(800, '\x03');

// The immutable flag of a file or directory, which stops even root; false
// when the file system or the process cannot set it.
bool setImmutable(const fs::path& p, bool on) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Files beyond this size cannot be written: a write that fails part way,
// as on a full disk. The signal that would end the process is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// A directory that takes no new file: without write permission, or, for
// root, whom permissions do not stop, immutable. Empty when neither works.
std::string makeDirectoryReadOnly(const fs::path& dir, std::function<void()>& undo) {
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    undo = [dir] { fs::permissions(dir, fs::perms::owner_all); };
    return "";
  }
  if (!setImmutable(dir, true)) return "the file system here cannot make a directory read-only to root";
  undo = [dir] { setImmutable(dir, false); };
  return "";
}

struct Fault {
  const char* name;
  // Makes the fault; returns why it cannot be made here, or "". Sets what
  // undoes it.
  std::function<std::string(TempDir&, pc::Machine&, std::function<void()>& undo)> make;
  bool settingsSaved, chartSaved;
  // The file size limit in force while quitting (0: none).
  rlim_t sizeLimit = 0;
};

// A file taken away and a directory with something in it put in its place.
std::string replaceWithDirectory(TempDir& dir, const std::string& name) {
  fs::remove(dir / name);
  fs::create_directory(dir / name);
  dir.write(name + "/inside", "kept");
  return std::string();
}

const Fault kFaults[] = {
    {"InjectedFullDisk",
     [](TempDir&, pc::Machine& m, std::function<void()>&) {
       m.files().failSaves(true);
       return std::string();
     },
     false, false},
    {"WritesFailingPartWay", [](TempDir&, pc::Machine&, std::function<void()>&) { return std::string(); }, false,
     false, 300},
    {"SettingsFileReplacedByADirectory",
     [](TempDir& dir, pc::Machine&, std::function<void()>&) { return replaceWithDirectory(dir, "s.set"); },
     false, true},
    {"ChartFileReplacedByADirectory",
     [](TempDir& dir, pc::Machine&, std::function<void()>&) { return replaceWithDirectory(dir, "s.dat"); },
     true, false},
    {"FilesWithoutWritePermission",
     [](TempDir& dir, pc::Machine&, std::function<void()>&) {
       for (const char* f : {"s.set", "s.dat"}) fs::permissions(dir / f, fs::perms::owner_read);
       return std::string();
     },
     false, false},
    {"ImmutableFiles",
     [](TempDir& dir, pc::Machine&, std::function<void()>& undo) {
       if (!setImmutable(dir / "s.set", true)) return std::string("the immutable flag cannot be set here");
       setImmutable(dir / "s.dat", true);
       undo = [&dir] {
         setImmutable(dir / "s.set", false);
         setImmutable(dir / "s.dat", false);
       };
       return std::string();
     },
     false, false},
    {"ReadOnlyDirectory",
     [](TempDir& dir, pc::Machine&, std::function<void()>& undo) { return makeDirectoryReadOnly(dir.path(), undo); },
     true, true},
    {"ReadOnlyDirectoryAndWritesFailingPartWay",
     [](TempDir& dir, pc::Machine&, std::function<void()>& undo) { return makeDirectoryReadOnly(dir.path(), undo); },
     false, false, 400},
};

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().lexically_relative(dir).string());
  return names;
}

class SaveFault : public ::testing::TestWithParam<Fault> {};

TEST_P(SaveFault, IsReportedAndLeavesThePreviousFileAsItWas) {
  const Fault& fault = GetParam();
  TempDir dir;
  dir.write("s.set", previousSettings());
  dir.write("s.dat", kPreviousChart);
  resetProgram();
  std::strcpy(baseName, "s");
  pc::Machine::Config config;
  config.gameDir = dir.path();
  pc::Machine machine(config, nullptr);
  ASSERT_EQ(loadSettings(machine), 0);
  ASSERT_EQ(loadChart(machine), 0);
  // What the run changed: a save that goes through shows it.
  std::strcpy(chart.playerNames[0], "A New Name 14!");
  chart.defeats[1][2] = 0x4142;

  std::function<void()> undo = [] {};
  const std::string unavailable = fault.make(dir, machine, undo);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const std::set<std::string> before = namesIn(dir.path());
  std::string out;
  machine.setStdoutSink([&out](const std::string& s) { out += s; });
  int status = -1;
  {
    std::unique_ptr<FileSizeLimit> limit;
    if (fault.sizeLimit) limit = std::make_unique<FileSizeLimit>(fault.sizeLimit);
    try {
      quitProgram(machine);
    } catch (const pc::ProgramExit& e) {
      status = e.status;
    }
  }
  undo();

  std::string expected;
  if (!fault.settingsSaved) expected += "Cannot save .SET file.\n";
  if (!fault.chartSaved) expected += "Cannot save .DAT file.\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(status, expected.empty() ? 0 : 1);
  EXPECT_EQ(namesIn(dir.path()), before) << "a file was left beside the old ones, or one went";

  if (fs::is_directory(dir / "s.set")) {
    EXPECT_EQ(dir.read("s.set/inside"), "kept");
  } else if (fault.settingsSaved) {
    EXPECT_EQ(dir.read("s.set").size(), previousSettings().size() + 14);
  } else {
    EXPECT_EQ(dir.read("s.set"), previousSettings());
  }
  if (fs::is_directory(dir / "s.dat")) {
    EXPECT_EQ(dir.read("s.dat/inside"), "kept");
  } else if (fault.chartSaved) {
    EXPECT_EQ(dir.read("s.dat").substr(2 * 22, 2), "BA");
  } else {
    EXPECT_EQ(dir.read("s.dat"), kPreviousChart);
  }
}

INSTANTIATE_TEST_SUITE_P(Quit, SaveFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
