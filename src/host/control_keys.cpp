// The controls' defaults and what each binding presses: no SDL here, so
// every host (the window, the web page) shares them.
#include "host/controls.h"

namespace host {

namespace {

// The game's own keys of each side, in the order of GameAction from
// MoveLeft: the right side's are the keypad digits as characters, so they
// work whatever the state of Num Lock.
pc::Key sideKey(Side side, GameAction action) {
  using K = pc::Key;
  // Six keys per side, one for each GameAction from MoveLeft through Bar. Enter, Esc and None
  // never index here because programKey handles them itself.
  static const K left[] = {K::character('J'), K::character('L'), K::character('I'),
                           K::character('K'), K::named(K::Space), K::character(';')};
  static const K right[] = {K::character('4'), K::character('6'), K::character('8'),
                            K::character('5'), K::character('0'), K::character('+')};
  // The offset from MoveLeft picks the key: RotateClockwise is two past MoveLeft, so the left side
  // gets 'I' and the right side '8'.
  auto i = static_cast<std::size_t>(action) - static_cast<std::size_t>(GameAction::MoveLeft);
  return side == Side::Left ? left[i] : right[i];
}

// Rows of input, game action and menu action. defaultControls copies each row to both sides, and a
// None menu action leaves that input idle outside a game.
const DefaultPad kDefaultPad[] = {
    {kPadLeft, GameAction::MoveLeft, MenuAction::Left},
    {kPadRight, GameAction::MoveRight, MenuAction::Right},
    {kPadUp, GameAction::RotateClockwise, MenuAction::Up},
    {kPadDown, GameAction::RotateAnticlockwise, MenuAction::Down},
    {kStickLeft, GameAction::MoveLeft, MenuAction::Left},
    {kStickRight, GameAction::MoveRight, MenuAction::Right},
    {kStickUp, GameAction::RotateClockwise, MenuAction::Up},
    {kStickDown, GameAction::RotateAnticlockwise, MenuAction::Down},
    {kPadA, GameAction::RotateClockwise, MenuAction::Enter},
    {kPadB, GameAction::RotateAnticlockwise, MenuAction::Esc},
    {kPadX, GameAction::Drop, MenuAction::None},
    {kPadY, GameAction::Bar, MenuAction::None},
    {kPadStart, GameAction::Enter, MenuAction::Enter},
    {kPadBack, GameAction::Esc, MenuAction::None},
};

}  // namespace

// Gives hosts the default rows to list or apply.
std::span<const DefaultPad> defaultPad() { return kDefaultPad; }

// Any screen other than "game" or "chart", including an empty or unknown name, counts as the
// menus.
InputContext contextOfScreen(std::string_view screen) {
  if (screen == "game") return InputContext::Game;
  if (screen == "chart") return InputContext::Chart;
  return InputContext::Menus;
}

// Inputs with no row keep the zero value that Controls starts with, which is None.
Controls defaultControls() {
  Controls c;
  for (const DefaultPad& d : kDefaultPad) {
    auto i = static_cast<std::size_t>(d.input);
    c.gamePad[0][i] = c.gamePad[1][i] = d.game;
    c.menuPad[i] = d.menu;
  }
  return c;
}

// Enter and Esc are the same for both sides; the rest depend on the side.
std::optional<pc::Key> programKey(Side side, GameAction action) {
  switch (action) {
    case GameAction::None: return std::nullopt;
    case GameAction::Enter: return pc::Key::named(pc::Key::Enter);
    case GameAction::Esc: return pc::Key::named(pc::Key::Esc);
    default: return sideKey(side, action);
  }
}

// On the chart each side keeps one axis. The left player's Up and Down become J and L, and the
// right player's Left and Right become 4 and 6. The other directions press nothing, and everything
// else maps to the key of the same name.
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

}  // namespace host
