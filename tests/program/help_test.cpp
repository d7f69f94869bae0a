/*
 * Checks the three help pages' text and the help screen's key handling. The page tests read
 * helpPages directly through row and at, checking the frame of code page 437 box bytes, where the
 * controls and the sample chart stand, that each overlay's text matches page two, and that no row
 * holds anything like an address. The screen test feeds keys to a machine without a display, runs
 * helpScreen under exitStatusOf and checks whether it returned and which page it left shown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/machine.h"
#include "screen_keys.h"
#include "shell/entry.h"
#include "shell/help.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using screen_test::exitStatusOf;
using screen_test::KeyFeed;

// Rows count from 1, so row r is index r - 1 of the page.
std::string row(int page, int r) { return helpPages[page][r - 1].c_str(); }

// The bytes of a page at (row, column), both from 1.
std::string at(int page, int r, int column, std::size_t n) { return row(page, r).substr(column - 1, n); }

constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

// Each row must be 80 bytes, each byte printable ASCII or one of the listed box bytes, and rows 2
// to 23 must begin and end with the vertical bar.
TEST(HelpPages, EveryRowIsEightyCodePage437CharactersInAFrame) {
  const std::string boxBytes = "\xC4\xB3\xDA\xBF\xC0\xD9\xC3\xB4\xC2\xC1\xC5";
  for (int p = 0; p < kHelpPages; ++p) {
    for (int r = 1; r <= kHelpRows; ++r) {
      const std::string line = row(p, r);
      ASSERT_EQ(line.size(), 80u) << p << " " << r;
      for (char c : line)
        EXPECT_TRUE((c >= ' ' && c <= '~') || boxBytes.find(c) != std::string::npos) << p << " " << r;
      if (r >= 2 && r <= 23) {
        EXPECT_EQ(line.front(), kVertical) << p << " " << r;
        EXPECT_EQ(line.back(), kVertical) << p << " " << r;
      }
    }
    // The top edge with the title box in columns 26 to 57, the box closed
    // in row 3, and the bottom edge.
    EXPECT_EQ(row(p, 1), std::string("\xDA") + std::string(24, kHorizontal) + "\xC2" + std::string(30, kHorizontal) + "\xC2" +
                             std::string(22, kHorizontal) + "\xBF");
    // The 32-byte title box spans columns 26 to 57, under the two top junctions at 1 + 24 + 1 = 26
    // and 26 + 30 + 1 = 57.
    EXPECT_EQ(at(p, 2, 26, 32), std::string("\xB3 Stackle Help Screen (") + std::to_string(p + 1) + " of 3) \xB3");
    EXPECT_EQ(at(p, 3, 26, 32), std::string("\xC0") + std::string(30, kHorizontal) + "\xD9");
    // The top edge adds up to 1 + 24 + 1 + 30 + 1 + 22 + 1 = 80 bytes, and the bottom edge to 1 +
    // 78 + 1.
    EXPECT_EQ(row(p, 24), std::string("\xC0") + std::string(78, kHorizontal) + "\xD9");
  }
  EXPECT_EQ(at(2, 2, 3, 20), "(Note: OUT OF DATE!)");
}

TEST(HelpPages, TheControlsAndTheSampleChartStandWhereTheyBelong) {
  EXPECT_EQ(at(0, 10, 30, 22), "Stackle Game Controls:");
  EXPECT_EQ(at(0, 10, 15, 12), "Left Player:");
  EXPECT_EQ(at(0, 10, 55, 13), "Right Player:");
  std::string page1;
  for (int r = 9; r <= 20; ++r) page1 += row(0, r) + "\n";
  for (const char* text : {"J,A", "K,S", "L,D", "Space", " 4 ", " 5 ", " 6 ", " 0 ", "left", "rotate", "right",
                           "drop fast"})
    EXPECT_NE(page1.find(text), std::string::npos) << text;

  // The sample chart on page two fills columns 55 to 79 of rows 10 to 17; row 12 is not checked
  // here.
  const char* sample[] = {
      "\xB3        \xB3 \xB3" "1  2  3  4  \xB3",
      "\xB3Harrowby\xB3" "1\xB3" "56 13 0  7  \xB3",
      "\xB3Grute   \xB3" "2\xB3" "11 48 0  4  \xB3",
      "\xB3" "Computer\xB3" "3\xB3" "0  0  0  0  \xB3",
      "\xB3" "Computer\xB3" "4\xB3" "5  3  0  42 \xB3",
  };
  const int sampleRows[] = {11, 13, 14, 15, 16};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at(1, sampleRows[i], 55, 25), sample[i]) << sampleRows[i];
  EXPECT_EQ(at(1, 10, 55, 25), std::string("\xDA") + std::string(8, kHorizontal) + "\xC2\xC4\xC2" + std::string(12, kHorizontal) + "\xBF");
  EXPECT_EQ(at(1, 17, 55, 25), std::string("\xC0") + std::string(8, kHorizontal) + "\xC1\xC4\xC1" + std::string(12, kHorizontal) + "\xD9");
}

TEST(HelpPages, TheOverlayOnlyRecoloursWhatPageTwoShows) {
  const std::int16_t colours[] = {11, 11, 11, 11, 15, 15, 13, 13};
  for (int i = 0; i < kHelpOverlays; ++i) {
    const HelpOverlay& o = helpOverlay[i];
    EXPECT_EQ(o.colour, colours[i]) << i;
    // Each overlay's text must already be on page two at its row and column, so the overlay
    // changes only the colour of text shown there.
    EXPECT_EQ(at(1, o.row, o.column, std::strlen(o.text)), o.text) << o.text;
  }
}

TEST(HelpPages, CarryNoAddressOfAnyKind) {
  for (int p = 0; p < kHelpPages; ++p) {
    for (int r = 1; r <= kHelpRows; ++r) {
      std::string line = row(p, r);
      // Rows are lowercased first, so each mark is found whatever its case.
      std::transform(line.begin(), line.end(), line.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
      for (const char* mark : {"@", "www", "http", ".com", ".org", ".net", "street", "p.o.", "box ", "road",
                               "avenue", "phone", "fax", "bbs"})
        EXPECT_EQ(line.find(mark), std::string::npos) << p << " " << r << ": " << mark;
    }
  }
}

TEST(HelpScreen, AnyKeyTurnsOnePageAndAnExtendedKeyCountsOnce) {
  struct Case {
    const char* name;
    void (*type)(KeyFeed&);
    bool returns;
    int pageShown;
  };
  // An extended key (ext) is typed as two bytes but counts as one key: two keys leave page 3
  // shown, one leaves page 2, and three keys make helpScreen return.
  const Case cases[] = {
      {"two keys", [](KeyFeed& k) { k.text("x").ext(72); }, false, 3},
      {"an arrow, a function key, a letter", [](KeyFeed& k) { k.ext(80).ext(0x3B).text("q"); }, true, 0},
      {"Enter, Esc, Space", [](KeyFeed& k) { k.text("\r").named(pc::Key::Esc).named(pc::Key::Space); }, true, 0},
      {"one key", [](KeyFeed& k) { k.ext(75); }, false, 2},
  };
  for (const Case& c : cases) {
    stackle::resetProgram();
    testing_support::TempDir dir;
    pc::Machine::Config config;
    config.gameDir = dir.path();
    pc::Machine machine(config, nullptr);
    KeyFeed keys(machine);
    c.type(keys);
    keys.end();
    const int status = exitStatusOf([&] { helpScreen(machine); });
    // exitStatusOf gives -1 only in the cases that return; the cases whose keys run out before the
    // third key give some other status.
    EXPECT_EQ(status == -1, c.returns) << c.name;
    EXPECT_EQ(helpPageShown, c.pageShown) << c.name;
    if (c.returns) {
      // After a return no byte of the fed keys is left waiting.
      EXPECT_FALSE(machine.keyWaiting()) << c.name << ": both bytes of each key were taken";
    }
  }
}

}  // namespace
