// Text captures of the options menu, the help pages and the chart screen
// hold exactly what those screens draw, checked against the screens' own
// tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "chart/chart.h"
#include "chart/chart_screen.h"
#include "pc/cp437.h"
#include "settings/options_menu.h"
#include "shell/help.h"
#include "support/run_stackle.h"
#include "support/shipped.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::TempDir;

// A capture: 25 rows of 80 characters (as CP437 bytes again) and their
// attributes.
struct Screen {
  std::vector<std::vector<std::uint32_t>> chars;  // code points
  std::vector<std::vector<int>> attributes;

  // Expects 25 lines of UTF-8 characters, one empty line, then 25 lines of attributes written as
  // two hex digits per cell; any other layout breaks the row counts below.
  explicit Screen(const std::string& text) {
    std::size_t at = 0;
    // Returns the text from `at` up to the next newline, without the newline, and moves `at` past
    // it.
    auto line = [&]() {
      std::size_t end = text.find('\n', at);
      std::string l = text.substr(at, end - at);
      at = end + 1;
      return l;
    };
    for (int r = 0; r < 25; ++r) {
      std::string l = line();
      std::vector<std::uint32_t> row;
      for (std::size_t i = 0; i < l.size();) {
        auto c = static_cast<unsigned char>(l[i]);
        std::uint32_t u = c;
        int n = 1;
        // A lead byte of 0xE0 or more starts three bytes and keeps its low four bits, 0xC0 or more
        // starts two and keeps five, and anything lower is one byte. Each following byte adds six
        // bits, so E2 96 91 gives 0x2, then 0x96, then 0x2591.
        if (c >= 0xE0) { u = c & 0x0F; n = 3; }
        else if (c >= 0xC0) { u = c & 0x1F; n = 2; }
        for (int k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(l[i + k]) & 0x3F);
        row.push_back(u);
        i += n;
      }
      chars.push_back(row);
    }
    // The empty line between the characters and the attributes.
    EXPECT_EQ(line(), "");
    for (int r = 0; r < 25; ++r) {
      std::string l = line();
      std::vector<int> row;
      // Each cell's attribute is two hex digits, so "1F" gives 31; a lone trailing digit is
      // skipped.
      for (std::size_t i = 0; i + 1 < l.size(); i += 2) row.push_back(std::stoi(l.substr(i, 2), nullptr, 16));
      attributes.push_back(row);
    }
  }
  // The CP437 text at (row, column), both from 1, and its colours.
  void expectText(int row, int column, const char* cp437, int colour, const std::string& what) const {
    // Each CP437 byte is mapped through kCp437ToUnicode before comparing. A negative colour skips
    // the attribute check, and an ASSERT stops this call at the first mismatch.
    for (std::size_t i = 0; cp437[i]; ++i) {
      auto c = static_cast<unsigned char>(cp437[i]);
      const std::size_t col = static_cast<std::size_t>(column - 1) + i;
      ASSERT_EQ(chars[static_cast<std::size_t>(row - 1)][col], pc::kCp437ToUnicode[c]) << what << " row " << row << " column " << col + 1;
      if (colour >= 0) {
        ASSERT_EQ(attributes[static_cast<std::size_t>(row - 1)][col], colour) << what << " row " << row << " column " << col + 1;
      }
    }
  }
};

// Copies the shipped files into the directory, replays `keys` and runs headless for 20 seconds,
// asking for a text capture at each ms:name pair.
struct Captured : TempDir {
  Captured(const std::string& keys, const std::vector<std::pair<int, std::string>>& texts) {
    testing_support::copyShipped(path());
    write("keys", keys);
    std::vector<std::string> args = {"--headless", "--game-dir", path().string(), "--keys", (path() / "keys").string(),
                                     "--run-for", "20000"};
    for (const auto& [ms, name] : texts) {
      args.push_back("--text");
      args.push_back(std::to_string(ms) + ":" + (path() / name).string());
    }
    auto r = runStackle(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  Screen screen(const std::string& name) const { return Screen(read(name)); }
};

TEST(TextCapture, OptionsMenuShowsItsFrameAndLabels) {
  // While the title shows, the capture holds only the word graphics instead of a grid of rows.
  Captured run("500 Space\n", {{1500, "options.txt"}, {200, "title.txt"}});
  EXPECT_EQ(run.read("title.txt"), "graphics\n");
  Screen s = run.screen("options.txt");
  for (int i = 0; i < stackle::kOptionsFrameRows; ++i) {
    const int row = stackle::kOptionsFrameRow + i;
    std::string line = stackle::optionsFrame[i].c_str();
    // The value box of the item rows holds the values, checked below.
    const bool itemRow = row >= stackle::kOptionValueRow && row < stackle::kOptionValueRow + 11;
    if (itemRow) {
      s.expectText(row, stackle::kOptionsFrameColumn, line.substr(0, 50).c_str(), stackle::kOptionsColour, "frame");
      s.expectText(row, stackle::kOptionsFrameColumn + 59, line.substr(59).c_str(), stackle::kOptionsColour, "frame");
    } else {
      s.expectText(row, stackle::kOptionsFrameColumn, line.c_str(), stackle::kOptionsColour, "frame");
    }
  }
  // The shipped settings, item 1 selected.
  const std::int16_t shipped[11] = {1, 1, 200, 2, 0, 2, 1, 1, 1, 3, 0};
  for (int k = 0; k < 11; ++k) {
    char label[32];
    stackle::optionValueText(k, shipped[k], label);
    // The third value is expected as 200 padded with spaces to the nine columns, not as
    // optionValueText's text.
    if (k == 2) std::strcpy(label, "200      ");
    s.expectText(stackle::kOptionValueRow + k, stackle::kOptionValueColumn, label,
                 k == 0 ? stackle::kOptionsSelectedColour : stackle::kOptionsColour, "value " + std::to_string(k));
  }
}

TEST(TextCapture, HelpPagesShowTheirRowsAndTheOverlayColours) {
  // Each capture comes a second after a key, so one is taken on each of the three pages.
  Captured run("500 F1\n2000 Left\n3500 x\n", {{1500, "p1.txt"}, {3000, "p2.txt"}, {4500, "p3.txt"}});
  const char* names[3] = {"p1.txt", "p2.txt", "p3.txt"};
  for (int p = 0; p < 3; ++p) {
    Screen s = run.screen(names[p]);
    for (int r = 0; r < stackle::kHelpRows; ++r)
      s.expectText(r + 1, 1, stackle::helpPages[p][r].c_str(), p == 1 ? -1 : 7, "page " + std::to_string(p + 1));
    if (p == 1)
      for (const auto& o : stackle::helpOverlay) s.expectText(o.row, o.column, o.text, o.colour, "overlay");
  }
}

TEST(TextCapture, ChartScreenShowsItsFrameNamesCountsAndColours) {
  Captured run("500 Enter\n", {{2000, "chart.txt"}});
  Screen s = run.screen("chart.txt");
  s.expectText(1, 1, stackle::chartFrameTop.c_str(), 7, "top");
  s.expectText(2, 1, stackle::chartFrameHeader.c_str(), 7, "header");
  s.expectText(3, 1, stackle::chartFrameSeparator.c_str(), 7, "separator");
  s.expectText(24, 1, stackle::chartFrameBottom.c_str(), 7, "bottom");
  s.expectText(25, 1, stackle::chartKeyLine.c_str(), 7, "key line");
  const char* names[4] = {"Player One", "Player Two", "Computer", "Computer"};
  for (int p = 0; p < stackle::kPlayers; ++p) {
    const int row = p + 4;
    const char* frame = stackle::chartFrameRow.c_str();
    for (int column : {1, 16, 19, 80}) {
      char one[2] = {frame[column - 1], 0};
      s.expectText(row, column, one, 7, "row frame");
    }
    // Both cursors on player 1: the left player's white wins.
    if (p < 4) s.expectText(row, 2, names[p], p == 0 ? stackle::kLeftPlayerColour : 7, "name");
    s.expectText(row, 17, std::to_string(p + 1).c_str(), 7, "number");
    for (int q = 0; q < stackle::kPlayers; ++q) {
      // A player's own column uses the percentage colour; other columns alternate by whether their
      // index is odd.
      int colour = q == p ? stackle::kPercentageColour : (q % 2 ? stackle::kOddColumnColour : stackle::kEvenColumnColour);
      // The cells are three columns apart from column 20, and each shows 0.
      s.expectText(row, 20 + 3 * q, "0", colour, "cell");
    }
  }
}

}  // namespace
