// The players' controls in the window: which program key each controller
// input and each remapped keyboard key presses, for each side, read from a
// plain text file the player can edit.
//
// The program knows only its keyboard; a controller button is a key held
// down on the machine's keyboard for as long as the button is, so the
// machine's own typematic repeat applies. Keyboard keys that the file does
// not name type as they are.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace host {

// Where the player is, as far as the controls care: in a game (each side
// plays with its own bindings), on the chart (each controller moves its
// own player's cursor), or on another screen (the first controller drives
// the menus).
enum class InputContext : std::uint8_t { Menus, Chart, Game };

// The context of the program's current screen, as its state report names it.
InputContext contextOfScreen(std::string_view screen);

enum class Side : std::uint8_t { Left, Right };

// What a binding does in a game, for its side.
enum class GameAction : std::uint8_t {
  None, MoveLeft, MoveRight, RotateClockwise, RotateAnticlockwise, Drop, Bar, Enter, Esc,
};
// What a controller binding does outside a game.
enum class MenuAction : std::uint8_t { None, Up, Down, Left, Right, Enter, Esc, Space, F1 };

// A controller's inputs: its buttons by SDL's numbering, then the four
// directions of the left stick.
using PadInput = int;
constexpr int kPadButtons = 21;  // SDL_CONTROLLER_BUTTON_MAX of SDL 2.26
constexpr PadInput kStickLeft = kPadButtons, kStickRight = kPadButtons + 1, kStickUp = kPadButtons + 2,
                   kStickDown = kPadButtons + 3;
constexpr int kPadInputs = kPadButtons + 4;

struct Controls {
  // In a game: each side's controller (index: Side).
  std::array<std::array<GameAction, kPadInputs>, 2> gamePad{};
  // In a game: remapped keys of the window's keyboard, by SDL key code, to
  // a side's action; a key not here types as it is.
  std::map<std::int32_t, std::pair<Side, GameAction>> gameKeys;
  // Outside a game: every controller.
  std::array<MenuAction, kPadInputs> menuPad{};
};

Controls defaultControls();

// The program key of a side's game action, or none.
std::optional<pc::Key> programKey(Side side, GameAction action);
// The program key of a menu action; on the chart, the directions become
// the keys of the side's own cursor (the left player's runs down the rows,
// the right player's across the columns).
std::optional<pc::Key> programKey(InputContext context, Side side, MenuAction action);

// The name of a controller input in the controls file, and back.
std::string padInputName(PadInput input);
std::optional<PadInput> padInputFromName(std::string_view name);

// The controls file as first written: every default, commented out, with
// the rules of the file.
std::string defaultControlsText();

// Reads a controls file over the defaults: each line replaces the binding
// of its input. A bad line is reported in `problems` ("line N: why") and
// left out; the rest applies.
Controls parseControls(std::string_view text, std::vector<std::string>& problems);

// $XDG_CONFIG_HOME/stackle/controls.conf, else ~/.config/stackle/...; none
// when neither is set.
std::optional<std::filesystem::path> controlsPath();

// The controls of the file at `path`. A missing file is written with the
// commented defaults (whole or not at all, never over a file that appeared
// meanwhile); an unreadable one leaves the defaults. Problems go to
// `report`, one a line, naming the file.
Controls loadControls(const std::filesystem::path& path, std::ostream& report);

// The player's controls: the file given on the command line (`option`),
// else the one at controlsPath(), else the defaults.
Controls playerControls(const std::string& option, std::ostream& report);

}  // namespace host
