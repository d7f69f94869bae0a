/*
 * Turns controller inputs and remapped keys into program keys, and reads and writes the player's
 * controls file. defaultControls fills a Controls from kDefaultPad; parseControls starts from
 * those defaults and lets each valid line overwrite one binding. loadControls ties this to the
 * disk: a missing file is first created with defaultControlsText, and a file that cannot be read
 * or is too large falls back to the defaults. playerControls picks which path loadControls gets.
 * The Named tables give the spellings the file uses for each action, and both the parser and the
 * default text use them, so they always agree.
 */
#include "host/controls.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace host {

namespace fs = std::filesystem;

// kPadButtons is written out in controls.h, where SDL is not included; this check stops the build
// if SDL counts a different number of buttons, because that would move every stick input and the
// names padInputName gives them.
static_assert(kPadButtons == SDL_CONTROLLER_BUTTON_MAX, "the controller's buttons as SDL numbers them");

namespace {

// One spelling of an action in the controls file, paired with the enum's underlying value.
struct Named {
  const char* name;
  std::uint8_t value;
};

// The file's words for GameAction. parseControls and the default text both use this table, so what
// is written out can always be read back.
constexpr Named kGameActions[] = {
    {"none", static_cast<std::uint8_t>(GameAction::None)},
    {"move-left", static_cast<std::uint8_t>(GameAction::MoveLeft)},
    {"move-right", static_cast<std::uint8_t>(GameAction::MoveRight)},
    {"rotate-clockwise", static_cast<std::uint8_t>(GameAction::RotateClockwise)},
    {"rotate-anticlockwise", static_cast<std::uint8_t>(GameAction::RotateAnticlockwise)},
    {"drop", static_cast<std::uint8_t>(GameAction::Drop)},
    {"bar", static_cast<std::uint8_t>(GameAction::Bar)},
    {"enter", static_cast<std::uint8_t>(GameAction::Enter)},
    {"esc", static_cast<std::uint8_t>(GameAction::Esc)},
};

// The file's words for MenuAction, used the same way as kGameActions.
constexpr Named kMenuActions[] = {
    {"none", static_cast<std::uint8_t>(MenuAction::None)},   {"up", static_cast<std::uint8_t>(MenuAction::Up)},
    {"down", static_cast<std::uint8_t>(MenuAction::Down)},   {"left", static_cast<std::uint8_t>(MenuAction::Left)},
    {"right", static_cast<std::uint8_t>(MenuAction::Right)}, {"enter", static_cast<std::uint8_t>(MenuAction::Enter)},
    {"esc", static_cast<std::uint8_t>(MenuAction::Esc)},     {"space", static_cast<std::uint8_t>(MenuAction::Space)},
    {"f1", static_cast<std::uint8_t>(MenuAction::F1)},
};

// In the order of kStickLeft, kStickRight, kStickUp, kStickDown, which padInputName indexes from
// kPadButtons.
constexpr const char* kStickNames[] = {"stickleft", "stickright", "stickup", "stickdown"};

// A linear, case-sensitive exact match, so "Left" is not "left"; none comes back when nothing
// matches, which the parser reports as an unknown action.
template <std::size_t N>
std::optional<std::uint8_t> lookUp(const Named (&table)[N], std::string_view name) {
  for (const Named& n : table)
    if (name == n.name) return n.value;
  return std::nullopt;
}

// A value that no row holds is shown as "none" rather than failing.
template <std::size_t N>
const char* nameOf(const Named (&table)[N], std::uint8_t value) {
  for (const Named& n : table)
    if (value == n.value) return n.name;
  return "none";
}

// The game's own keys of each side, in the order of GameAction from
// MoveLeft: the right side's are the keypad digits as characters, so they
// work whatever the state of Num Lock.
pc::Key sideKey(Side side, GameAction action) {
  using K = pc::Key;
  // Six keys per side, one for each action from MoveLeft through Bar; Enter, Esc and None never
  // reach here because programKey handles them first.
  static const K left[] = {K::character('J'), K::character('L'), K::character('I'),
                           K::character('K'), K::named(K::Space), K::character(';')};
  static const K right[] = {K::character('4'), K::character('6'), K::character('8'),
                            K::character('5'), K::character('0'), K::character('+')};
  // The offset from MoveLeft picks the key: Drop is four past MoveLeft, so the left side gets
  // Space and the right side '0'.
  auto i = static_cast<std::size_t>(action) - static_cast<std::size_t>(GameAction::MoveLeft);
  return side == Side::Left ? left[i] : right[i];
}

// Default bindings, as table rows: input, game action, menu action.
struct DefaultPad {
  PadInput input;
  GameAction game;
  MenuAction menu;
};

// Each row becomes the same game action on both sides. Rows whose menu action is None (X, Y, Back)
// do nothing outside a game.
const DefaultPad kDefaultPad[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GameAction::MoveLeft, MenuAction::Left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GameAction::MoveRight, MenuAction::Right},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, GameAction::RotateClockwise, MenuAction::Up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GameAction::RotateAnticlockwise, MenuAction::Down},
    {kStickLeft, GameAction::MoveLeft, MenuAction::Left},
    {kStickRight, GameAction::MoveRight, MenuAction::Right},
    {kStickUp, GameAction::RotateClockwise, MenuAction::Up},
    {kStickDown, GameAction::RotateAnticlockwise, MenuAction::Down},
    {SDL_CONTROLLER_BUTTON_A, GameAction::RotateClockwise, MenuAction::Enter},
    {SDL_CONTROLLER_BUTTON_B, GameAction::RotateAnticlockwise, MenuAction::Esc},
    {SDL_CONTROLLER_BUTTON_X, GameAction::Drop, MenuAction::None},
    {SDL_CONTROLLER_BUTTON_Y, GameAction::Bar, MenuAction::None},
    {SDL_CONTROLLER_BUTTON_START, GameAction::Enter, MenuAction::Enter},
    {SDL_CONTROLLER_BUTTON_BACK, GameAction::Esc, MenuAction::None},
};

// The keyboard keys of each side that the game itself reads, by SDL key
// name, for the list of defaults.
struct DefaultKey {
  Side side;
  const char* keys;  // alternatives, separated by '|'
  GameAction action;
};

// These keys are listed only in defaultControlsText, as a reminder; they are not put in
// Controls::gameKeys, because the game reads these keys itself.
const DefaultKey kDefaultKeys[] = {
    {Side::Left, "J|A|Left", GameAction::MoveLeft},
    {Side::Left, "L|D|Right", GameAction::MoveRight},
    {Side::Left, "I|W|Up", GameAction::RotateClockwise},
    {Side::Left, "K|S|Down", GameAction::RotateAnticlockwise},
    {Side::Left, "Space", GameAction::Drop},
    {Side::Left, ";", GameAction::Bar},
    {Side::Right, "Keypad 4", GameAction::MoveLeft},
    {Side::Right, "Keypad 6", GameAction::MoveRight},
    {Side::Right, "Keypad 8", GameAction::RotateClockwise},
    {Side::Right, "Keypad 5", GameAction::RotateAnticlockwise},
    {Side::Right, "Keypad 0", GameAction::Drop},
    {Side::Right, "Keypad +", GameAction::Bar},
};

// A word of the file as a report shows it: bytes that are not printable
// as '?'.
std::string shown(std::string_view s) {
  // The word is cut to 40 bytes first, so a long line of junk gives a short report.
  std::string out(s.substr(0, 40));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return out;
}

// Strips spaces, tabs and the '\r' of a file with CRLF line ends; an all-blank string becomes
// empty.
std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Any screen other than "game" or "chart", including an empty or unknown name, counts as the
// menus.
InputContext contextOfScreen(std::string_view screen) {
  if (screen == "game") return InputContext::Game;
  if (screen == "chart") return InputContext::Chart;
  return InputContext::Menus;
}

// Inputs with no row keep the zero value that Controls starts with, which is None in both enums.
Controls defaultControls() {
  Controls c;
  for (const DefaultPad& d : kDefaultPad) {
    auto i = static_cast<std::size_t>(d.input);
    c.gamePad[0][i] = c.gamePad[1][i] = d.game;
    c.menuPad[i] = d.menu;
  }
  return c;
}

// None gives no key, Enter and Esc are the same for both sides, and the rest go through the side's
// row in sideKey.
std::optional<pc::Key> programKey(Side side, GameAction action) {
  switch (action) {
    case GameAction::None: return std::nullopt;
    case GameAction::Enter: return pc::Key::named(pc::Key::Enter);
    case GameAction::Esc: return pc::Key::named(pc::Key::Esc);
    default: return sideKey(side, action);
  }
}

// On the chart each side keeps only its own axis. The left player's Up and Down become J and L,
// and the right player's Left and Right become 4 and 6. The other two directions of each player
// press nothing. Every other case falls through to the key named like the action.
std::optional<pc::Key> programKey(InputContext context, Side side, MenuAction action) {
  using K = pc::Key;
  if (context == InputContext::Chart && side == Side::Left) {
    if (action == MenuAction::Up) return K::character('J');
    if (action == MenuAction::Down) return K::character('L');
    if (action == MenuAction::Left || action == MenuAction::Right) return std::nullopt;
  }
  if (context == InputContext::Chart && side == Side::Right) {
    if (action == MenuAction::Left) return K::character('4');
    if (action == MenuAction::Right) return K::character('6');
    if (action == MenuAction::Up || action == MenuAction::Down) return std::nullopt;
  }
  switch (action) {
    case MenuAction::None: return std::nullopt;
    case MenuAction::Up: return K::named(K::Up);
    case MenuAction::Down: return K::named(K::Down);
    case MenuAction::Left: return K::named(K::Left);
    case MenuAction::Right: return K::named(K::Right);
    case MenuAction::Enter: return K::named(K::Enter);
    case MenuAction::Esc: return K::named(K::Esc);
    case MenuAction::Space: return K::named(K::Space);
    case MenuAction::F1: return K::named(K::F1);
  }
  return std::nullopt;
}

// Numbers 21 to 24 are the stick directions. Any lower number is named by SDL, and "?" stands in
// when SDL has no name for it.
std::string padInputName(PadInput input) {
  if (input >= kPadButtons && input < kPadInputs) return kStickNames[input - kPadButtons];
  const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(input));
  return name ? name : "?";
}

// Tries every input's name in turn, so it accepts exactly the spellings that padInputName writes
// in the default text.
std::optional<PadInput> padInputFromName(std::string_view name) {
  for (int i = 0; i < kPadInputs; ++i)
    if (padInputName(i) == name) return i;
  return std::nullopt;
}

// Every default line starts with "# ", so the written file changes nothing until the player
// uncomments or adds a line.
std::string defaultControlsText() {
  std::ostringstream o;
  o << "# Stackle controls: what each controller button and remapped key presses.\n"
       "# One binding a line; a line starting with '#' is a comment:\n"
       "#\n"
       "#   SIDE DEVICE INPUT = ACTION\n"
       "#\n"
       "# SIDE    left or right: in a game, for that side;\n"
       "#         menu: a controller outside a game (the first controller on the\n"
       "#         title, options and help screens; on the chart, each player's\n"
       "#         controller moves that player's cursor: the left player's with\n"
       "#         up and down, the right player's with left and right)\n"
       "# DEVICE  pad: the side's controller (the first one connected plays the\n"
       "#         left side, the second the right side);\n"
       "#         key: a key of the window's keyboard by its SDL name (J, Keypad 4,\n"
       "#         Left Shift), remapped in a game only; names and passwords are\n"
       "#         always typed as they are\n"
       "# INPUT   controller inputs:";
  // A line break goes before names 7, 15 and 23. That gives lines of 7, 8, 8 and 2 names for the
  // 25 inputs.
  for (int i = 0; i < kPadInputs; ++i) o << (i % 8 == 7 ? "\n#          " : " ") << padInputName(i);
  o << "\n"
       "# ACTION  in a game:";
  for (const Named& n : kGameActions) o << " " << n.name;
  o << "\n#         in menus:";
  for (const Named& n : kMenuActions) o << " " << n.name;
  o << "\n#\n"
       "# A line replaces the default of its input; a keyboard key no line names\n"
       "# types as it is. The defaults:\n#\n";
  // Both sides list all 14 pad rows, which makes 28 lines.
  for (int side = 0; side < 2; ++side)
    for (const DefaultPad& d : kDefaultPad)
      o << "# " << (side == 0 ? "left " : "right") << " pad " << padInputName(d.input) << " = "
        << nameOf(kGameActions, static_cast<std::uint8_t>(d.game)) << "\n";
  // Only the 11 rows with a menu action are listed.
  for (const DefaultPad& d : kDefaultPad)
    if (d.menu != MenuAction::None)
      o << "# menu  pad " << padInputName(d.input) << " = " << nameOf(kMenuActions, static_cast<std::uint8_t>(d.menu))
        << "\n";
  o << "#\n# The game's own keys, which need no line:\n";
  // Each '|' alternative gets its own line, so "J|A|Left" yields three lines for move-left.
  for (const DefaultKey& d : kDefaultKeys) {
    std::string_view keys = d.keys;
    while (!keys.empty()) {
      std::size_t bar = keys.find('|');
      o << "# " << (d.side == Side::Left ? "left " : "right") << " key " << keys.substr(0, bar) << " = "
        << nameOf(kGameActions, static_cast<std::uint8_t>(d.action)) << "\n";
      // After the last piece, find gives npos; the view is then emptied and the loop ends.
      keys = bar == std::string_view::npos ? std::string_view{} : keys.substr(bar + 1);
    }
  }
  o << "# (and Esc ends a game)\n";
  return o.str();
}

// Numbering starts at 1 so reports match an editor's line numbers. A later line for the same input
// replaces an earlier one.
Controls parseControls(std::string_view text, std::vector<std::string>& problems) {
  Controls c = defaultControls();
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto bad = [&](const std::string& why) { problems.push_back("line " + std::to_string(number) + ": " + why); };
    // A line is a comment only when '#' is its first non-blank character. A '#' later on the line
    // stays part of the binding, and usually makes the action unknown.
    if (auto hash = line.find('#'); hash != std::string::npos && line.find_first_not_of(" \t") == hash) continue;
    std::string body = trim(line);
    if (body.empty()) continue;
    auto eq = body.find('=');
    if (eq == std::string::npos) {
      bad("expected SIDE DEVICE INPUT = ACTION");
      continue;
    }
    // Side and device are single words. The rest before '=' is the input, so names with spaces
    // such as "Keypad 4" or "Left Shift" stay whole.
    std::istringstream words(body.substr(0, eq));
    std::string side, device, input;
    words >> side >> device;
    std::getline(words, input);
    input = trim(input);
    std::string action = trim(std::string_view(body).substr(eq + 1));
    if (side != "left" && side != "right" && side != "menu") {
      bad("expected left, right or menu, got '" + shown(side) + "'");
      continue;
    }
    if (device != "pad" && device != "key") {
      bad("expected pad or key, got '" + shown(device) + "'");
      continue;
    }
    if (input.empty()) {
      bad("no input named");
      continue;
    }
    // Menu bindings exist only for controllers; any key line here is refused before the input is
    // looked up.
    if (side == "menu") {
      if (device == "key") {
        bad("keyboard keys type as they are outside a game");
        continue;
      }
      auto pad = padInputFromName(input);
      auto act = lookUp(kMenuActions, action);
      if (!pad) bad("unknown controller input '" + shown(input) + "'");
      else if (!act) bad("unknown menu action '" + shown(action) + "'");
      else c.menuPad[static_cast<std::size_t>(*pad)] = static_cast<MenuAction>(*act);
      continue;
    }
    // The action is checked before the device, so a pad line and a key line both report a bad
    // action the same way.
    auto act = lookUp(kGameActions, action);
    if (!act) {
      bad("unknown game action '" + shown(action) + "'");
      continue;
    }
    Side s = side == "left" ? Side::Left : Side::Right;
    if (device == "pad") {
      auto pad = padInputFromName(input);
      if (!pad) bad("unknown controller input '" + shown(input) + "'");
      else c.gamePad[static_cast<std::size_t>(s)][static_cast<std::size_t>(*pad)] = static_cast<GameAction>(*act);
    } else {
      // SDL's key name lookup; a name it does not know gives SDLK_UNKNOWN and the line is
      // reported.
      SDL_Keycode key = SDL_GetKeyFromName(input.c_str());
      if (key == SDLK_UNKNOWN) bad("unknown key '" + shown(input) + "'");
      else c.gameKeys[key] = {s, static_cast<GameAction>(*act)};
    }
  }
  return c;
}

// A relative or empty XDG_CONFIG_HOME falls through to HOME; an empty HOME gives no path, and the
// caller then uses the defaults.
std::optional<fs::path> controlsPath() {
  // A relative XDG_CONFIG_HOME is not to be used.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "stackle" / "controls.conf";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "stackle" / "controls.conf";
  return std::nullopt;
}

namespace {

// Writes `text` as a new file at `path`, whole or not at all: into a
// temporary file beside it, then linked into place, which fails rather
// than replace a file that appeared meanwhile.
bool writeNewFile(const fs::path& path, const std::string& text, std::string& error) {
  // Errors from create_directories are not checked here; a missing directory makes mkstemp fail,
  // and that error is reported.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string pattern = (path.parent_path() / ".controls.conf.XXXXXX").string();
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  // mkstemp replaces the XXXXXX with a unique name and creates the file only for its owner. That
  // is why fchmod below widens it to 0644.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = true;
  // Writes can be partial, so the loop continues from `done`. EINTR is retried, and a write of
  // zero bytes counts as a failure.
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // fsync runs before the link, so the file that appears under `path` already holds the whole
  // text.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // close runs even after an earlier failure, so the descriptor is never left open.
  ok = ::close(fd) == 0 && ok;
  if (!ok) error = std::strerror(errno);
  // link does not replace an existing file: if `path` appeared in the meantime, it fails and that
  // file is kept.
  if (ok && ::link(temp.data(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  ::unlink(temp.data());
  // The temporary name was unlinked above in every case. On success the file remains under `path`
  // alone.
  return ok;
}

}  // namespace

// If the write fails but the file now exists, it is read anyway, because another process may have
// created it.
Controls loadControls(const fs::path& path, std::ostream& report) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    std::string error;
    if (!writeNewFile(path, defaultControlsText(), error) && !fs::exists(path, ec)) {
      report << "stackle: cannot write " << path.string() << " (" << error << "); using the default controls\n";
      return defaultControls();
    }
  }
  // A controls file is a few lines; anything far larger is not one.
  constexpr std::uintmax_t kLargest = 1 << 20;
  // file_size gives its largest value on error, and ec is checked too, so an unreadable size also
  // means defaults. The limit 1 << 20 is 1048576 bytes.
  if (fs::is_directory(path, ec) || fs::file_size(path, ec) > kLargest || ec) {
    report << "stackle: " << path.string() << " is not a controls file; using the default controls\n";
    return defaultControls();
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // A file that cannot be opened or read gives the defaults rather than a partial parse.
  if (!in.is_open() || in.bad()) {
    report << "stackle: cannot read " << path.string() << "; using the default controls\n";
    return defaultControls();
  }
  std::vector<std::string> problems;
  Controls c = parseControls(text, problems);
  // Bad lines are only reported; the controls built from the good lines are still used.
  for (const std::string& p : problems) report << "stackle: " << path.string() << " " << p << "\n";
  return c;
}

// An explicit option wins even if loading it falls back to the defaults; controlsPath is not tried
// in that case.
Controls playerControls(const std::string& option, std::ostream& report) {
  if (!option.empty()) return loadControls(option, report);
  if (auto path = controlsPath()) return loadControls(*path, report);
  return defaultControls();
}

}  // namespace host
