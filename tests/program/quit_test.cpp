/*
 * quitProgram saves the settings and chart files named from baseName, prints one line for each
 * save that fails, and exits with a ProgramExit whose status is 0 or 1.
 */
#include <gtest/gtest.h>

#include <cstring>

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

struct QuitCase {
  bool setWritable, datPresent;
  std::string out;
  int status;
};

TEST(Quit, SavesBothFilesAndReportsEachFailure) {
  const QuitCase cases[] = {
      {true, true, "", 0},
      {false, true, "Cannot save .SET file.\n", 1},
      {true, false, "Cannot save .DAT file.\n", 1},
      {false, false, "Cannot save .SET file.\nCannot save .DAT file.\n", 1},
  };
  for (const QuitCase& c : cases) {
    TempDir dir;
    dir.write("q.set", "old");
    if (c.datPresent) dir.write("q.dat", std::string(800, '\0'));
    // A read-only q.set makes only the settings save fail.
    if (!c.setWritable) std::filesystem::permissions(dir / "q.set", std::filesystem::perms::owner_read);
    resetProgram();
    std::strcpy(baseName, "q");
    chart.defeats[2][3] = 4;
    pc::Machine::Config config;
    config.gameDir = dir.path();
    pc::Machine machine(config, nullptr);
    std::string out;
    machine.setStdoutSink([&out](const std::string& s) { out += s; });
    int status = -1;
    try {
      quitProgram(machine);
    } catch (const pc::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    // A saved settings file is much longer than the three bytes of "old".
    if (c.setWritable) EXPECT_EQ(dir.read("q.set").size() > 100, true);
    else EXPECT_EQ(dir.read("q.set"), "old");
    // Chart entries are two bytes in rows of 20, so defeats[2][3] lands at byte 2*(2*20+3) = 86.
    if (c.datPresent) EXPECT_EQ(dir.read("q.dat")[2 * (20 * 2 + 3)], 4);
    else EXPECT_FALSE(std::filesystem::exists(dir / "q.dat"));
  }
}

}  // namespace
