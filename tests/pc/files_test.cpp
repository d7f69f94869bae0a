#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

std::string readAll(pc::GameDirectory& d, int h) {
  std::string s;
  for (int c; (c = d.getc(h)) >= 0;) s.push_back(static_cast<char>(c));
  return s;
}

TEST(GameDirectory, NamesMatchWithoutRegardToCaseAndNeverLeaveTheDirectory) {
  TempDir dir;
  dir.write("STACKLE.SET", "x");
  fs::create_directory(dir / "sub");
  dir.write("sub/inner.wav", "y");
  pc::GameDirectory d(dir.path());
  int h = d.open("stackle.set", "r");
  ASSERT_GE(h, 0);
  EXPECT_EQ(readAll(d, h), "x");
  d.close(h);
  for (const char* bad : {"sub/inner.wav", "../stackle.set", "..", "", "sub\\inner.wav", "a:b"})
    EXPECT_EQ(d.open(bad, "r"), -1) << bad;
  EXPECT_EQ(d.open("sub", "r"), -1);  // a directory is no file
  EXPECT_EQ(d.open("missing.set", "r+"), -1);
}

TEST(GameDirectory, TextModeTranslatesLineEndsAndStopsAtEndOfFileByte) {
  TempDir dir;
  dir.write("t.txt", std::string("a\r\nb\rc\nd\x1A" "after", 11));
  pc::GameDirectory d(dir.path());
  int h = d.open("t.txt", "r");
  EXPECT_EQ(readAll(d, h), "a\nb\rc\nd");
  d.close(h);
  h = d.open("t.txt", "rb");
  EXPECT_EQ(readAll(d, h).size(), 11u);
  d.close(h);
  h = d.open("new.txt", "w+");
  d.write(h, "1\n2\n", 4);
  ASSERT_EQ(d.close(h), 0);
  EXPECT_EQ(dir.read("new.txt"), "1\r\n2\r\n");
}

TEST(GameDirectory, UpdateModeWritesInPlaceKeepingTheRest) {
  TempDir dir;
  dir.write("c.dat", "0123456789");
  pc::GameDirectory d(dir.path());
  int h = d.open("C.DAT", "r+b");
  ASSERT_GE(h, 0);
  d.write(h, "ab", 2);
  ASSERT_EQ(d.close(h), 0);
  EXPECT_EQ(dir.read("c.dat"), "ab23456789");
}

TEST(GameDirectory, FailedSaveLeavesThePreviousFileWhole) {
  TempDir dir;
  dir.write("s.set", "old contents");
  pc::GameDirectory d(dir.path());
  d.failSaves(true);
  int h = d.open("s.set", "w+");
  ASSERT_GE(h, 0);
  d.write(h, "new", 3);
  EXPECT_EQ(d.close(h), -1);
  EXPECT_EQ(dir.read("s.set"), "old contents");
  // No temporary file is left behind either.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(GameDirectory, SaveKeepsPermissionsAndWritesThroughLinks) {
  TempDir dir;
  fs::create_directory(dir / "real");
  dir.write("real/s.set", "old");
  ::chmod((dir / "real/s.set").c_str(), 0640);
  fs::create_directory(dir / "game");
  fs::create_symlink(dir / "real/s.set", dir / "game/s.set");
  pc::GameDirectory d(dir / "game");
  int h = d.open("s.set", "w+");
  d.write(h, "new", 3);
  ASSERT_EQ(d.close(h), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "game/s.set"));
  EXPECT_EQ(dir.read("real/s.set"), "new");
  struct stat st {};
  ::stat((dir / "real/s.set").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(GameDirectory, DirectoryWithoutRoomForANewFileIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDir dir;
  dir.write("s.set", "old");
  ::chmod(dir.path().c_str(), 0555);
  pc::GameDirectory d(dir.path());
  int h = d.open("s.set", "w+");
  ASSERT_GE(h, 0);
  d.write(h, "new", 3);
  EXPECT_EQ(d.close(h), 0);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(dir.read("s.set"), "new");
}

TEST(GameDirectory, ReadOnlyFileCannotBeOpenedForUpdate) {
  TempDir dir;
  dir.write("s.set", "x");
  ::chmod((dir / "s.set").c_str(), 0444);
  pc::GameDirectory d(dir.path());
  EXPECT_EQ(d.open("s.set", "r+"), -1);
  EXPECT_EQ(d.open("s.set", "w+"), -1);
  EXPECT_GE(d.open("s.set", "r"), 0);
}

// A long session opens its music and speech files again and again: the
// names kept for inspection stay a bounded list of the latest.
TEST(GameDirectory, KeepsOnlyTheLatestNamesOfTheFilesOpened) {
  TempDir dir;
  dir.write("a.wav", "a");
  dir.write("b.wav", "b");
  pc::GameDirectory d(dir.path());
  const std::size_t opens = pc::GameDirectory::kOpenedKept + 45;
  for (std::size_t i = 0; i < opens; ++i) {
    int h = d.open(i % 2 ? "b.wav" : "a.wav", "rb");
    ASSERT_GE(h, 0);
    d.close(h);
  }
  ASSERT_EQ(d.filesOpened().size(), pc::GameDirectory::kOpenedKept);
  EXPECT_EQ(d.filesOpened().back(), (opens - 1) % 2 ? "b.wav" : "a.wav");
  EXPECT_EQ(d.filesOpened().front(), (opens - pc::GameDirectory::kOpenedKept) % 2 ? "b.wav" : "a.wav");
}

}  // namespace
