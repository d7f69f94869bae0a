/*
 * Holds the three 80-by-24 help pages and shows them in text mode, one at a time, each waiting for
 * a key. The second page is drawn and then recoloured in place by the overlay table, so its sample
 * chart shows the chart screen's colours. While the pages are up, helpPageShown reads 1 to 3, and
 * it goes back to 0 when the last key is read.
 */
#include "shell/help.h"

#include "base/records.h"
#include "gfx/graphlib.h"
#include "pc/machine.h"

namespace stackle {

// Read outside this file to learn which page is up; only showPage and helpScreen change it.
std::int16_t helpPageShown = 0;

// Makes a fresh run in the same process start with no page shown, as resetProgram needs.
void resetHelp() { helpPageShown = 0; }

// Every string is exactly 80 columns wide, so printing the 24 rows one after another from row 1,
// column 1 fills the screen without any explicit line breaks. The sample chart on page 2 must stay
// at the places named in helpOverlay; moving its box means changing those rows and columns too.
const HelpLine helpPages[kHelpPages][kHelpRows] = {
  {
      cp437<80>("┌────────────────────────┬──────────────────────────────┬──────────────────────┐"),
      cp437<80>("│                        │ Stackle Help Screen (1 of 3) │                      │"),
      cp437<80>("│                        └──────────────────────────────┘                      │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ Stackle is a competition game for two players on one PC: two wells side by   │"),
      cp437<80>("│ side, pieces of four blocks falling into each, and full rows that vanish and │"),
      cp437<80>("│ push garbage into the other well. It grew out of long evenings of arguing    │"),
      cp437<80>("│ over who really was the faster stacker, and a wish to settle it in numbers.  │"),
      cp437<80>("│                          ┌────────────────────────┐                          │"),
      cp437<80>("│             Left Player: │ Stackle Game Controls: │ Right Player:            │"),
      cp437<80>("│                          └────────────────────────┘                          │"),
      cp437<80>("│   ┌────────────────────────────────┐    ┌────────────────────────────────┐   │"),
      cp437<80>("│   │  ┌─────┐ ┌─────┐ ┌─────┐       │    │  ┌─────┐ ┌─────┐ ┌─────┐       │   │"),
      cp437<80>("│   │  │ J,A │ │ K,S │ │ L,D │       │    │  │  4  │ │  5  │ │  6  │       │   │"),
      cp437<80>("│   │  └─────┘ └─────┘ └─────┘       │    │  └─────┘ └─────┘ └─────┘       │   │"),
      cp437<80>("│   │  left    rotate   right        │    │  left    rotate   right        │   │"),
      cp437<80>("│   │  ┌───────┐                     │    │  ┌─────┐                       │   │"),
      cp437<80>("│   │  │ Space │  drop fast          │    │  │  0  │  drop fast            │   │"),
      cp437<80>("│   │  └───────┘                     │    │  └─────┘                       │   │"),
      cp437<80>("│   └────────────────────────────────┘    └────────────────────────────────┘   │"),
      cp437<80>("│ Found a fault, or have an idea for a new version? Tell the person who gave   │"),
      cp437<80>("│ you this copy, or whoever looks after the game on your machine.              │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("└──────────────────────────────────────────────────────────────────────────────┘"),
  },
  {
      cp437<80>("┌────────────────────────┬──────────────────────────────┬──────────────────────┐"),
      cp437<80>("│                        │ Stackle Help Screen (2 of 3) │                      │"),
      cp437<80>("│                        └──────────────────────────────┘                      │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ THE COMPETITION CHART. In head-to-head play a chart comes up before every    │"),
      cp437<80>("│ game. Up to 20 players put in their names and passwords, and the chart keeps │"),
      cp437<80>("│ their wins and losses against each other and each one's overall winning      │"),
      cp437<80>("│ percentage. Here is a small sample, with four players:                       │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│To read it, find the left player's name, say         ┌────────┬─┬────────────┐│"),
      cp437<80>("│Harrowby. The number in his row under column 2       │        │ │1  2  3  4  ││"),
      cp437<80>("│(13) is how many games Harrowby has won against      ├────────┼─┼────────────┤│"),
      cp437<80>("│player 2, Grute. Grute's own row shows his wins      │Harrowby│1│56 13 0  7  ││"),
      cp437<80>("│over Harrowby (11). The bright number where a        │Grute   │2│11 48 0  4  ││"),
      cp437<80>("│player's row meets his own column is his overall     │Computer│3│0  0  0  0  ││"),
      cp437<80>("│winning percentage. On the chart screen the name     │Computer│4│5  3  0  42 ││"),
      cp437<80>("│in white is always the left player, and the name     └────────┴─┴────────────┘│"),
      cp437<80>("│in pink the right player.                                                     │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ Found a fault, or have an idea for a new version? Tell the person who gave   │"),
      cp437<80>("│ you this copy, or whoever looks after the game on your machine.              │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("└──────────────────────────────────────────────────────────────────────────────┘"),
  },
  {
      cp437<80>("┌────────────────────────┬──────────────────────────────┬──────────────────────┐"),
      cp437<80>("│ (Note: OUT OF DATE!)   │ Stackle Help Screen (3 of 3) │                      │"),
      cp437<80>("│                        └──────────────────────────────┘                      │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ A WORD ABOUT THESE PAGES. They were written for an earlier version of        │"),
      cp437<80>("│ Stackle and have not kept up with every change since. Where they and the     │"),
      cp437<80>("│ game disagree, the game is right: the options menu (Space on the title       │"),
      cp437<80>("│ screen) shows every setting as it really is.                                 │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ The game keeps its settings, chart, music and voice files beside it. Keep    │"),
      cp437<80>("│ them together when you move the game: without its settings and chart         │"),
      cp437<80>("│ files it will not start.                                                     │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ Some reminders:                                                              │"),
      cp437<80>("│   - The chart and the settings are saved only when you quit from the title   │"),
      cp437<80>("│     screen with Esc or Q.                                                    │"),
      cp437<80>("│   - A player named \"computer\" needs no password; the computer plays him.     │"),
      cp437<80>("│   - Each player's password guards his name and his place on the chart:       │"),
      cp437<80>("│     choose one the others will not guess.                                    │"),
      cp437<80>("│   - The left player steers with the letter keys, the right player with the   │"),
      cp437<80>("│     number pad; the title screen switches Num Lock on for it.                │"),
      cp437<80>("│                                                                              │"),
      cp437<80>("│ Enjoy the game, and may your wells stay low.                                 │"),
      cp437<80>("└──────────────────────────────────────────────────────────────────────────────┘"),
  },
};

// Each entry is colour, row and column (1-based, as showPage starts at 1,1) and text, and each
// text must match what the page already shows at that spot. For example, page row 13 holds
// Harrowby's chart line: his name starts at column 56, just inside the box border. "56" starts at
// column 67, right after the "│1│" cells, and "13" three columns on at 70. The next three diagonal
// entries step down one row and three columns each time.
const HelpOverlay helpOverlay[kHelpOverlays] = {
    // The diagonal: each player's winning percentage.
    {11, 13, 67, "56"},
    {11, 14, 70, "48"},
    {11, 15, 73, "0"},
    {11, 16, 76, "42"},
    // The left player, in white.
    {15, 13, 56, "Harrowby"},
    {15, 13, 70, "13"},
    // The right player, in pink.
    {13, 14, 56, "Grute"},
    {13, 14, 67, "11"},
};

namespace {

// Resets the colour and position each time, so the colour left by the last overlay entry does not
// carry into page 3.
void showPage(pc::Machine& pc, int page) {
  helpPageShown = static_cast<std::int16_t>(page + 1);
  setTextColour(pc, 7);
  setTextPosition(pc, 1, 1);
  // Each string fills a row, so the text runs on to the next row by itself.
  for (const HelpLine& line : helpPages[page]) outputText(pc, line.c_str());
}

// Any key turns the page; an extended key counts once, by its second byte.
void waitForKey(pc::Machine& pc) {
  // Polls without sleeping until it reads a non-zero byte.
  std::uint8_t key = 0;
  while (key == 0)
    if (pc.keyWaiting()) key = pc.readKey();
}

}  // namespace

// Runs the pages in a fixed order with no way back and no way to leave early: three keys are
// needed to return.
void helpScreen(pc::Machine& pc) {
  currentScreen = "help";
  // Switches to a text mode and hides the cursor before drawing, so the pages print on a cleared
  // screen.
  setVideoMode(pc, 3);
  showCursor(pc, 0);
  showPage(pc, 0);
  waitForKey(pc);
  showPage(pc, 1);
  // Drawn after the whole page is printed, so each coloured string overwrites the grey text at its
  // place.
  for (const HelpOverlay& o : helpOverlay) {
    setTextColour(pc, o.colour);
    setTextPosition(pc, o.row, o.column);
    outputText(pc, o.text);
  }
  waitForKey(pc);
  // The cursor position set by the last overlay does not matter here, because showPage moves back
  // to row 1, column 1.
  showPage(pc, 2);
  waitForKey(pc);
  // Set only after the third key, so the page number is still readable during every wait.
  helpPageShown = 0;
}

}  // namespace stackle
