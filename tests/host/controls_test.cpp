// The controls file: written with the commented defaults on first run,
// read over the defaults, a bad line reported by its number while the rest
// applies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SDL.h>

#include <cstdlib>
#include <sstream>

#include "host/controls.h"
#include "support/game_files.h"
#include "support/run_stackle.h"
#include "support/temp_dir.h"

namespace {

using namespace host;
using testing_support::TempDir;

// gamePad is indexed first by side, then by controller button, both cast to size_t.
GameAction padGame(const Controls& c, Side side, SDL_GameControllerButton b) {
  return c.gamePad[static_cast<std::size_t>(side)][static_cast<std::size_t>(b)];
}

// The path lies under directories that do not exist yet, so the first load must create them before
// writing the default text, and it reports nothing.
TEST(ControlsFile, FirstRunWritesTheCommentedDefaultsWhichAreTheDefaults) {
  TempDir dir;
  auto path = dir / "config" / "stackle" / "controls.conf";
  std::ostringstream report;
  Controls c = loadControls(path, report);
  EXPECT_EQ(report.str(), "");
  std::string text = TempDir::readFile(path);
  EXPECT_EQ(text, defaultControlsText());
  // Nothing else left beside it (no temporary file).
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1);
  EXPECT_EQ(c.gamePad, defaultControls().gamePad);

  // Every binding line it lists, uncommented, is what applies without it.
  std::istringstream in(text);
  std::string uncommented, line;
  int bindings = 0;
  while (std::getline(in, line)) {
    if (line.rfind("# left ", 0) == 0 || line.rfind("# right ", 0) == 0 || line.rfind("# menu ", 0) == 0) {
      // Dropping the leading "# " turns each listed left, right or menu binding into a live line,
      // which is then parsed on its own and must equal the built-in defaults.
      uncommented += line.substr(2) + "\n";
      ++bindings;
    }
  }
  EXPECT_GT(bindings, 40);
  std::vector<std::string> problems;
  Controls listed = parseControls(uncommented, problems);
  // gtest builds the message only when the expectation fails, so front() is reached only when
  // problems is non-empty.
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(listed.gamePad, defaultControls().gamePad);
  EXPECT_EQ(listed.menuPad, defaultControls().menuPad);
  // The keyboard lines name the game's own keys: each presses what the key
  // types by itself.
  EXPECT_EQ(listed.gameKeys.size(), 20u);
  // programKey turns a stored pair into the key the program sees: the J key types 'J', keypad plus
  // types '+'.
  EXPECT_EQ(programKey(listed.gameKeys.at(SDLK_j).first, listed.gameKeys.at(SDLK_j).second), pc::Key::character('J'));
  EXPECT_EQ(programKey(listed.gameKeys.at(SDLK_KP_PLUS).first, listed.gameKeys.at(SDLK_KP_PLUS).second),
            pc::Key::character('+'));

  // A file the player has changed is not written again.
  std::ofstream(path) << "left pad a = drop\n";
  Controls changed = loadControls(path, report);
  EXPECT_EQ(padGame(changed, Side::Left, SDL_CONTROLLER_BUTTON_A), GameAction::Drop);
  EXPECT_EQ(TempDir::readFile(path), "left pad a = drop\n");
}

TEST(ControlsFile, ABadLineIsReportedWithItsNumberAndTheRestApplies) {
  TempDir dir;
  dir.write("controls.conf",
            "# my controls\n"
            "left pad a = drop\n"
            "left pad a = jump\n"            // 3: unknown action
            "\n"
            "right pad b = bar\n"
            "middle pad x = drop\n"          // 6: unknown side
            "right pad trigger = drop\n"     // 7: unknown input
            "left key Q = move-left\n"
            "left key NoSuchKey = drop\n"    // 9: unknown key
            "menu key Q = enter\n"           // 10: keys type as they are in menus
            "left pad x\n"                   // 11: no '='
            "menu pad x = rotate-clockwise\n"  // 12: not a menu action
            "right key Keypad 7 = none\n"
            "menu pad back = esc\n");
  std::ostringstream report;
  Controls c = loadControls(dir / "controls.conf", report);
  // Each message is expected as the file path, a space, then the line number and problem; the
  // seven newlines counted below mean one report line per bad line.
  for (const char* expected : {"line 3: unknown game action 'jump'", "line 6: expected left, right or menu",
                               "line 7: unknown controller input 'trigger'", "line 9: unknown key 'NoSuchKey'",
                               "line 10: keyboard keys type as they are", "line 11: expected SIDE DEVICE INPUT",
                               "line 12: unknown menu action 'rotate-clockwise'"})
    EXPECT_NE(report.str().find((dir / "controls.conf").string() + " " + expected), std::string::npos)
        << expected << "\n"
        << report.str();
  const std::string reported = report.str();
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 7);

  // A bad line leaves the earlier binding for the same input (left A stays drop); inputs no good
  // line names keep their defaults, such as right A and left B.
  EXPECT_EQ(padGame(c, Side::Left, SDL_CONTROLLER_BUTTON_A), GameAction::Drop);
  EXPECT_EQ(padGame(c, Side::Right, SDL_CONTROLLER_BUTTON_A), GameAction::RotateClockwise);
  EXPECT_EQ(padGame(c, Side::Right, SDL_CONTROLLER_BUTTON_B), GameAction::Bar);
  EXPECT_EQ(padGame(c, Side::Left, SDL_CONTROLLER_BUTTON_B), GameAction::RotateAnticlockwise);
  EXPECT_EQ(padGame(c, Side::Right, SDL_CONTROLLER_BUTTON_X), GameAction::Drop);
  EXPECT_EQ(c.menuPad[SDL_CONTROLLER_BUTTON_BACK], MenuAction::Esc);
  ASSERT_EQ(c.gameKeys.count(SDLK_q), 1u);
  // A keyboard line binds the key to the game's own key for that action: Q now types 'J', the key
  // the left side moves left with.
  EXPECT_EQ(programKey(c.gameKeys[SDLK_q].first, c.gameKeys[SDLK_q].second), pc::Key::character('J'));
  ASSERT_EQ(c.gameKeys.count(SDLK_KP_7), 1u);
  // "none" still makes an entry for keypad 7, but one that yields no key at all.
  EXPECT_EQ(programKey(c.gameKeys[SDLK_KP_7].first, c.gameKeys[SDLK_KP_7].second), std::nullopt);
}

TEST(ControlsFile, WhatIsNoControlsFileLeavesTheDefaults) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a directory");
  // The explicit length 20 keeps the leading NUL and ends just before the closing newline.
  dir.write("binary", std::string("\0\xff\x01left pad a = drop\n", 20));
  struct Case {
    std::filesystem::path path;
    const char* report;
  } cases[] = {
      {dir / "a directory", "is not a controls file"},
      {dir / "binary", "line 1:"},
  };
  for (const Case& k : cases) {
    std::ostringstream report;
    Controls c = loadControls(k.path, report);
    EXPECT_NE(report.str().find(k.report), std::string::npos) << k.path << ": " << report.str();
    EXPECT_EQ(c.menuPad, defaultControls().menuPad);
  }
  // A directory that cannot be made: reported, defaults used, nothing made.
  dir.write("file", "x");
  std::ostringstream report;
  // A plain file stands where a directory must be made, so creating the folders fails; this is
  // reported as "cannot write" and the defaults are returned.
  Controls c = loadControls(dir / "file" / "stackle" / "controls.conf", report);
  EXPECT_NE(report.str().find("cannot write"), std::string::npos) << report.str();
  EXPECT_EQ(c.gamePad, defaultControls().gamePad);
}

// The XDG directory is used only when it is set, non-empty and absolute; otherwise HOME/.config,
// and with neither set there is no path.
TEST(ControlsFile, ItsPlaceFollowsTheXdgRules) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // The values are copied because setenv may change the storage getenv's pointers refer to; they
  // are put back after the cases.
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"/cfg", "/home/p", "/cfg/stackle/controls.conf"},
      {"", "/home/p", "/home/p/.config/stackle/controls.conf"},
      {"relative/cfg", "/home/p", "/home/p/.config/stackle/controls.conf"},  // not to be used
      {nullptr, "/home/p", "/home/p/.config/stackle/controls.conf"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& k : cases) {
    k.xdg ? ::setenv("XDG_CONFIG_HOME", k.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
    k.home ? ::setenv("HOME", k.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(controlsPath(), k.expected) << (k.xdg ? k.xdg : "(unset)");
  }
  oldXdg ? ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(ControlsFile, TheWindowReportsABadLineAndHelpListsTheDefaults) {
  testing_support::GameDir dir;
  dir.write("controls.conf", "left pad a = drop\nleft pad a = fly\n");
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto r = testing_support::runStackle({"--game-dir", dir.path().string(), "--controls",
                                        (dir / "controls.conf").string(), "--run-for", "200"});
  // The bad second line is reported on stderr while the run still ends with status 0, and the good
  // first line draws no report.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("controls.conf line 2: unknown game action 'fly'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 1"), std::string::npos) << r.err;

  auto help = testing_support::runStackle({"--help"});
  for (const char* text : {"--controls FILE", "J or A, L or D", "keypad, Num Lock on", "d-pad, left stick", "X  ", "drop fast",
                           "Start, Back", "Enter, Esc", "first controller drives the menus"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

}  // namespace
