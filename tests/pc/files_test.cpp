/*
 * Tests the layer through which the emulated program opens, reads and saves files in one host game
 * directory. Names match without regard to case and must stay inside that directory. Text mode
 * translates line ends both ways. A save's outcome shows only at close: a failed or refused save
 * leaves the old file whole, while a successful one keeps its permissions and owner. Saves held
 * together go through a journal that finishInterruptedSaves completes or drops. Refusals reach the
 * user through a callback or a Machine's host.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pc/files.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// Reads with getc until a negative result, so the string is the contents after any text-mode
// translation; the handle stays open for the caller to close.
std::string readAll(pc::GameDirectory& d, int h) {
  std::string s;
  for (int c; (c = d.getc(h)) >= 0;) s.push_back(static_cast<char>(c));
  return s;
}

// Only a plain name of a regular file in the directory itself opens: paths into a subdirectory,
// parent references, an empty name, a backslash or a colon all give -1, and "r+" never creates a
// missing file.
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
  // The literal is split because a hex escape would otherwise swallow the following "af". Length
  // 11 keeps a, CR, LF, b, CR, c, LF, d, 1A, a, f. Text mode folds only CR LF pairs into LF, keeps
  // the lone CR and stops at 1A, while binary mode returns all 11 bytes.
  dir.write("t.txt", std::string("a\r\nb\rc\nd\x1A" "after", 11));
  pc::GameDirectory d(dir.path());
  int h = d.open("t.txt", "r");
  EXPECT_EQ(readAll(d, h), "a\nb\rc\nd");
  d.close(h);
  h = d.open("t.txt", "rb");
  EXPECT_EQ(readAll(d, h).size(), 11u);
  d.close(h);
  // On writing in text mode each LF becomes CR LF, so 4 bytes reach the disk as 6.
  h = d.open("new.txt", "w+");
  d.write(h, "1\n2\n", 4);
  ASSERT_EQ(d.close(h), 0);
  EXPECT_EQ(dir.read("new.txt"), "1\r\n2\r\n");
}

TEST(GameDirectory, UpdateModeWritesInPlaceKeepingTheRest) {
  TempDir dir;
  dir.write("c.dat", "0123456789");
  pc::GameDirectory d(dir.path());
  // Update mode overwrites only the bytes written: two bytes turn "0123456789" into "ab23456789",
  // and the name matches c.dat despite its case.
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
  // With saves made to fail, close returns -1. The check below counts regular files to show that
  // neither new content nor any extra file remains.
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

// Keeps only the nine permission bits.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Success is judged by close, not by the write, because a save is only put in place when the
// handle closes.
bool saveText(pc::GameDirectory& d, const std::string& name, const std::string& text) {
  int h = d.open(name, "w+");
  if (h < 0) return false;
  d.write(h, text.data(), text.size());
  return d.close(h) == 0;
}

// An ordinary file keeps its 0640 mode across a save, but a .set file ends at 0600 whatever it had
// before, and it keeps its on-disk spelling Mixed.Set.
TEST(GameDirectory, SaveKeepsPermissionsButLeavesSettingsToTheirOwnerAlone) {
  TempDir dir;
  dir.write("c.dat", "old");
  dir.write("Mixed.Set", "old");
  ::chmod((dir / "c.dat").c_str(), 0640);
  ::chmod((dir / "Mixed.Set").c_str(), 0644);
  pc::GameDirectory d(dir.path());
  ASSERT_TRUE(saveText(d, "c.dat", "new"));
  ASSERT_TRUE(saveText(d, "mixed.set", "new"));
  EXPECT_EQ(modeOf(dir / "c.dat"), 0640u);
  EXPECT_EQ(modeOf(dir / "Mixed.Set"), 0600u) << "the passwords are for the owner's eyes only";
  EXPECT_EQ(dir.read("Mixed.Set"), "new");
}

TEST(GameDirectory, SaveKeepsTheFilesOwnerAndGroup) {
  // Only root may give a file to another user, so without root there is nothing to check.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file another user's";
  TempDir dir;
  dir.write("s.set", "old");
  ASSERT_EQ(::chown((dir / "s.set").c_str(), 1234, 5678), 0);
  pc::GameDirectory d(dir.path());
  ASSERT_TRUE(saveText(d, "s.set", "new"));
  struct stat st {};
  ::stat((dir / "s.set").c_str(), &st);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(dir.read("s.set"), "new");
}

// What a file's place holds, and whether a save goes through it.
TEST(GameDirectory, SavesGoOnlyToRegularFilesInsideTheDirectory) {
  // Five places: a link to a file inside the directory tree, a link leading outside, a link to a
  // device, a link to a pipe, and the pipe itself. Only the inside link saves; its target gets the
  // content and the link stays a link.
  TempDir dir;
  fs::create_directories(dir / "game/real");
  dir.write("outside.txt", "the user's own file");
  dir.write("game/real/in.set", "old");
  ::mkfifo((dir / "game/pipe").c_str(), 0600);
  fs::create_symlink(dir / "outside.txt", dir / "game/out.set");
  fs::create_symlink(dir / "game/real/in.set", dir / "game/in.set");
  fs::create_symlink("/dev/null", dir / "game/dev.set");
  fs::create_symlink(dir / "game/pipe", dir / "game/pipe.set");
  std::vector<std::string> told;
  pc::GameDirectory d(dir / "game", [&told](const std::string& m) { told.push_back(m); });
  struct Case {
    const char* name;
    bool saved;
  } cases[] = {{"in.set", true}, {"out.set", false}, {"dev.set", false}, {"pipe.set", false}, {"pipe", false}};
  for (const Case& c : cases) {
    int h = d.open(c.name, "w+");
    if (h >= 0) {
      d.write(h, "new", 3);
      EXPECT_EQ(d.close(h) == 0, c.saved) << c.name;
    } else {
      EXPECT_FALSE(c.saved) << c.name;
    }
    // Read: a pipe or a device is no file (and never blocks the program).
    if (!c.saved && std::string(c.name) != "out.set") {
      EXPECT_EQ(d.open(c.name, "r"), -1) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir / "game/in.set"));
  EXPECT_EQ(dir.read("game/real/in.set"), "new");
  EXPECT_EQ(dir.read("outside.txt"), "the user's own file");
  EXPECT_TRUE(fs::is_symlink(dir / "game/out.set"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(dir / "game/pipe"));
  // A refused save tells the user why (a device or a pipe is refused
  // already when it is opened).
  EXPECT_EQ(told, std::vector<std::string>{
                      "cannot save out.set: it is a symbolic link leading out of the game directory"});
}

// What the machine has for the user, a device's message or the program's
// standard output, goes to its host and nowhere else.
TEST(GameDirectory, TheMachineHandsItsMessagesToItsHost) {
  // Collects what the machine hands its host, so the test can show that standard output and the
  // refusal message both arrive there.
  struct Listener : pc::MachineHost {
    void standardOutput(const std::string& text) override { out += text; }
    void tellUser(const std::string& message) override { told.push_back(message); }
    std::string out;
    std::vector<std::string> told;
  } host;
  TempDir dir;
  dir.write("outside.txt", "x");
  fs::create_directory(dir / "game");
  fs::create_symlink(dir / "outside.txt", dir / "game/out.set");
  pc::Machine::Config config;
  config.gameDir = dir / "game";
  pc::Machine machine(config, nullptr);
  machine.setHost(&host);
  machine.writeStdout("Play me\n");
  int h = machine.files().open("out.set", "w");
  ASSERT_GE(h, 0);
  EXPECT_EQ(machine.files().close(h), -1);
  EXPECT_EQ(host.out, "Play me\n");
  EXPECT_EQ(host.told, std::vector<std::string>{
                           "cannot save out.set: it is a symbolic link leading out of the game directory"});
}

TEST(GameDirectory, HugeFileIsReadOnlyAsFarAsAnyFormatGoesAndNeverWritten) {
  TempDir dir;
  // Three times the largest size, made by resizing an empty file so that hardly any disk is
  // written. Update mode is refused, a read returns no more than kLargestFile bytes however large
  // the buffer is, the size stays unchanged and one message explains why.
  const std::size_t size = 3 * pc::GameDirectory::kLargestFile;
  {
    std::ofstream(dir / "c.dat", std::ios::binary);
  }
  fs::resize_file(dir / "c.dat", size);  // sparse
  std::vector<std::string> told;
  pc::GameDirectory d(dir.path(), [&told](const std::string& m) { told.push_back(m); });
  EXPECT_EQ(d.open("c.dat", "r+b"), -1);
  int h = d.open("c.dat", "rb");
  ASSERT_GE(h, 0);
  std::vector<char> buffer(size);
  EXPECT_EQ(d.read(h, buffer.data(), buffer.size()), pc::GameDirectory::kLargestFile);
  d.close(h);
  EXPECT_EQ(fs::file_size(dir / "c.dat"), size);
  EXPECT_EQ(told, std::vector<std::string>{"c.dat is longer than any file of the game; it is left as it is"});
}

TEST(GameDirectory, LeftoverFilesOfCrashedSavesNeverBlockASave) {
  TempDir dir;
  dir.write("s.set", "old");
  // What a kill left: the name earlier saves gave their new file (this
  // process's ID, as after a restart in a container), one of ours, and a
  // journal cut short.
  dir.write("s.set.tmp-" + std::to_string(::getpid()), "half");
  // After a save and finishInterruptedSaves, every leftover of ours is gone, the journal without
  // an end line has put nothing in place, and the stranger notes.tmp-1 stays.
  dir.write(".stackle-tmp-s.set-AbC123", "half");
  dir.write(".stackle-journal", "stackle journal 1\n.stackle-tmp-s.set-AbC123\ts.set\n");
  dir.write("notes.tmp-1", "not ours");
  pc::GameDirectory d(dir.path());
  EXPECT_TRUE(saveText(d, "s.set", "new"));
  d.finishInterruptedSaves();
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"s.set", "notes.tmp-1"}));
  EXPECT_EQ(dir.read("s.set"), "new");
}

// Two files saved together: a crash before the journal is whole leaves both
// old; after it, the next start puts both new ones in place.
TEST(GameDirectory, FilesSavedTogetherAreAllNewOrAllOldAfterACrash) {
  for (bool journalWhole : {false, true}) {
    TempDir dir;
    dir.write("s.set", "old set");
    dir.write("s.dat", "old dat");
    {
      pc::GameDirectory d(dir.path());
      // Holding saves lets each close succeed while the new files wait out of place; destroying d
      // at the block's end stands for the crash before commitSaves.
      d.holdSaves();
      ASSERT_TRUE(saveText(d, "s.set", "new set"));
      ASSERT_TRUE(saveText(d, "s.dat", "new dat"));
      // The crash: commitSaves never comes. Both new files are written and
      // neither is in its place.
    }
    EXPECT_EQ(dir.read("s.set"), "old set");
    std::string journal = "stackle journal 1\n";
    for (const auto& e : fs::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      // ".stackle-tmp-" is 13 characters long, and both target names are 5 long, so substr(13, 5)
      // takes the target from the temporary name, e.g. "s.set".
      if (name.rfind(".stackle-tmp-", 0) == 0)
        journal += name + "\t" + name.substr(13, 5) + "\n";
    }
    // The end line makes the journal whole. Without it the old files stay; with it both new ones
    // go in place. Either way exactly two regular files remain.
    if (journalWhole) journal += "end\n";
    dir.write(".stackle-journal", journal);
    pc::GameDirectory(dir.path()).finishInterruptedSaves();
    EXPECT_EQ(dir.read("s.set"), journalWhole ? "new set" : "old set");
    EXPECT_EQ(dir.read("s.dat"), journalWhole ? "new dat" : "old dat");
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
  }
}

TEST(GameDirectory, DirectoryWithoutRoomForANewFileIsWrittenInPlace) {
  // Root ignores the directory's missing write permission, so the case cannot arise. With the
  // directory at 0555 no new file can be made, yet the save still succeeds by writing the existing
  // file in place.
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
  // Odd opens are b.wav and even ones a.wav. Since opens minus kOpenedKept is 45, the oldest name
  // kept is from open 45, so it is b.wav, while the newest depends on the parity of opens - 1.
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
