/*
 * Checks the title logo code through the globals it shares: logoState, which holds the per-row
 * spans, the loaded polygons, their projections and the motion values, and titleHeight. traceEdge
 * widens each row's left and right bounds along a line, and fillPolygon clears the rows a polygon
 * covers and then traces its edges. drawLogo projects logoPolygons into screenPolygons and fills
 * them in the order logoFillOrder picks. loadLogo reads the logo text file from the game
 * directory, or uses the built-in logo when no usable file is there. SetUp calls resetProgram so
 * no test sees another test's state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gfx/video_modes.h"
#include "pc/machine.h"
#include "shell/entry.h"
#include "shell/logo.h"
#include "support/temp_dir.h"

namespace {

using namespace stackle;
using testing_support::TempDir;

// A row's recorded left and right x; the defaulted == lets whole vectors of spans be compared in
// one EXPECT_EQ.
struct Span {
  int left, right;
  bool operator==(const Span&) const = default;
};

// Gives each row an empty span, left at kTitleWidth and right at -1, so the first point a trace
// records sets both bounds and an untouched row keeps left above right.
void clearSpans(int rows) {
  for (int r = 0; r < rows; ++r) {
    logoState.spanLeft[r] = kTitleWidth;
    logoState.spanRight[r] = -1;
  }
}

// Collects rows first to last inclusive, in the shape the expected lists use.
std::vector<Span> spans(int first, int last) {
  std::vector<Span> out;
  for (int r = first; r <= last; ++r) out.push_back({logoState.spanLeft[r], logoState.spanRight[r]});
  return out;
}

class LogoTest : public testing::Test {
 protected:
  // The game directory must be set here, before machine() first builds the Machine from config_.
  void SetUp() override {
    resetProgram();
    config_.gameDir = dir_.path();
  }
  pc::Machine& machine() {
    // The Machine is built only on the first call, so a test that only traces edges never creates
    // one.
    if (!machine_) machine_ = std::make_unique<pc::Machine>(config_, nullptr);
    return *machine_;
  }
  // loadLogo looks for the logo under this name in the game directory; writing it replaces any
  // earlier file.
  void writeLogo(const std::string& text) { dir_.write("dalsign.3d", text); }

  TempDir dir_;
  pc::Machine::Config config_;
  std::unique_ptr<pc::Machine> machine_;
};

// ---- traceEdge and fillPolygon -------------------------------------------------

TEST_F(LogoTest, TraceEdgeRecordsEveryPointOfTheWalkEitherWay) {
  // firstRow is the row of the first expected span, and rows lists the spans from there downwards.
  struct Case {
    const char* name;
    std::int16_t x0, y0, x1, y1;
    int firstRow;
    std::vector<Span> rows;
  };
  // In "shallow down", (0,0) to (4,2) visits x 0 on row 0, x 1 and 2 on row 1, and x 3 and 4 on
  // row 2, which gives the spans {0,0}, {1,2} and {3,4}.
  const Case cases[] = {
      {"shallow down", 0, 0, 4, 2, 0, {{0, 0}, {1, 2}, {3, 4}}},
      {"shallow up", 0, 2, 4, 0, 0, {{3, 4}, {1, 2}, {0, 0}}},
      {"steep", 0, 0, 2, 4, 0, {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}}},
      {"steep to the left", 2, 0, 0, 4, 0, {{2, 2}, {1, 1}, {1, 1}, {0, 0}, {0, 0}}},
      {"level", 7, 3, 2, 3, 3, {{2, 7}}},
      {"a point", 5, 5, 5, 5, 5, {{5, 5}}},
      // Points above the screen are not recorded.
      {"from above", 10, -3, 10, 1, 0, {{10, 10}, {10, 10}}},
  };
  for (const Case& c : cases) {
    // Each edge is traced both ways and must give the same spans, because a polygon's edges can
    // run in either direction.
    for (bool reversed : {false, true}) {
      clearSpans(10);
      if (reversed)
        traceEdge(c.x1, c.y1, c.x0, c.y0);
      else
        traceEdge(c.x0, c.y0, c.x1, c.y1);
      EXPECT_EQ(spans(c.firstRow, c.firstRow + static_cast<int>(c.rows.size()) - 1), c.rows)
          << c.name << (reversed ? " reversed" : "");
      // The row just above the edge must stay empty, which shows the walk records no row before it
      // starts.
      if (c.firstRow > 0) {
        EXPECT_EQ(logoState.spanRight[c.firstRow - 1], -1) << c.name;
      }
    }
  }
}

TEST_F(LogoTest, FillPolygonTracesTheEdgesTheCornerCountNames) {
  struct Case {
    const char* name;
    ScreenPolygon p;
    std::vector<Span> rows;  // rows 0 to 6
  };
  // In "square" the corners span y 1 to 5, so only rows 1 to 5 are cleared and rewritten with
  // {2,6}. In "two corners", edge 0-1 gives row 0 the span {0,4}, edge 1-2 gives rows 0 to 4 the x
  // 4, and the rows cleared run from y 0 to 4.
  const Case cases[] = {
      // Rows outside the polygon keep what they held.
      {"square", {4, 9, {{2, 1}, {6, 1}, {6, 5}, {2, 5}}},
       {{77, 77}, {2, 6}, {2, 6}, {2, 6}, {2, 6}, {2, 6}, {77, 77}}},
      // The fourth corner is no corner of a triangle, but its y still widens
      // the rows that are cleared.
      {"triangle", {3, 9, {{0, 0}, {4, 0}, {0, 4}, {100, 6}}},
       {{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {640, -1}, {640, -1}}},
      // Any other count traces only the edges 0-1 and 1-2.
      {"two corners", {2, 9, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
       {{0, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {77, 77}, {77, 77}}},
  };
  for (const Case& c : cases) {
    // Rows set to 77 reveal which rows fillPolygon clears: the triangle's rows 5 and 6 become the
    // empty {640,-1}, and rows beyond every corner's y stay 77.
    for (int r = 0; r < 7; ++r) logoState.spanLeft[r] = logoState.spanRight[r] = 77;  // leftovers of another polygon
    fillPolygon(machine(), c.p);
    EXPECT_EQ(spans(0, 6), c.rows) << c.name;
  }
}

// Corners at ±30000 cover every row, so only the title height can limit the rows written; x is
// left unclamped, as spanLeft[0] shows.
TEST_F(LogoTest, FillPolygonKeepsToTheRowsOfTheTitle) {
  for (int height : {350, 200}) {
    titleHeight = static_cast<std::int16_t>(height);
    clearSpans(kSpanRows);
    logoState.spanLeft[height - 1] = 123;
    fillPolygon(machine(), {4, 9, {{-30000, -30000}, {30000, -30000}, {30000, 30000}, {-30000, 30000}}});
    EXPECT_EQ(logoState.spanLeft[0], -30000) << height;
    EXPECT_EQ(logoState.spanRight[height - 1], 30000) << height;
    // This check runs only when the span table has a row below the title, which is the case at 200
    // rows.
    if (height < kSpanRows) {
      EXPECT_EQ(logoState.spanRight[height], -1) << "no row below the screen is touched";
    }
  }
}

// ---- drawLogo -----------------------------------------------------------------

TEST_F(LogoTest, FillOrderSwitchesAsTheViewerPassesTheFourThresholds) {
  // Each array lists polygon indices in the order they are filled; the five orders belong to the
  // regions between the walls at x -70, -20, 30 and 70.
  const std::array<int, 10> farLeft = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const std::array<int, 10> left = {9, 8, 7, 6, 5, 4, 3, 0, 2, 1};
  const std::array<int, 10> middle = {0, 2, 1, 3, 9, 8, 7, 4, 5, 6};
  const std::array<int, 10> right = {0, 2, 1, 3, 4, 5, 6, 7, 9, 8};
  const std::array<int, 10> farRight = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
  // The boundaries are -70 and -20, where the order switches at the value itself, and 30 and 70,
  // where it switches just above: -70 gives left, -20 gives middle, 30 stays middle and 70 stays
  // right.
  const struct {
    double a;
    const std::array<int, 10>& order;
  } cases[] = {
      {-1000, farLeft}, {-70.001, farLeft}, {-70, left},  {-20.001, left},  {-20, middle}, {0, middle},
      {30, middle},     {30.001, right},    {70, right},  {70.001, farRight}, {1000, farRight},
  };
  for (const auto& c : cases) EXPECT_EQ(logoFillOrder(c.a), c.order) << c.a;
}

TEST_F(LogoTest, At350RowsThePolygonsAreFilledInTheOrderForTheViewer) {
  // With no turn about z, a = cos(angle x) sin(angle y) x distance; the
  // title's tilt about x makes the letters' strokes overlap on the screen.
  const struct {
    double a;
    std::array<int, 10> order;
  } cases[] = {
      {-100, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}, {-50, {9, 8, 7, 6, 5, 4, 3, 0, 2, 1}},
      {0, {0, 2, 1, 3, 9, 8, 7, 4, 5, 6}},    {50, {0, 2, 1, 3, 4, 5, 6, 7, 9, 8}},
      {100, {0, 2, 1, 3, 4, 5, 6, 7, 8, 9}},
  };
  loadLogo(machine());  // no file: the built-in logo
  for (const auto& c : cases) {
    logoState.logoAngleZ = 0;
    // Solves the comment's formula for angle Y, so that for example a = 50 puts the viewer in the
    // "right" region.
    logoState.logoAngleY = std::asin(c.a / (std::cos(logoState.logoAngleX) * logoState.logoDistance));
    clearSpans(kSpanRows);
    drawLogo(machine());
    const std::vector<Span> drawn = spans(0, kSpanRows - 1);
    // The spans left behind are those of filling in the expected order.
    clearSpans(kSpanRows);
    // Filling the projected polygons by hand in the expected order must reproduce drawLogo's
    // spans, since later polygons overwrite the spans of earlier ones.
    for (int i : c.order) fillPolygon(machine(), logoState.screenPolygons[i]);
    EXPECT_EQ(spans(0, kSpanRows - 1), drawn) << "a = " << c.a;
    // ... and not those of the filling order of the neighbouring region.
    clearSpans(kSpanRows);
    // Shifting a by 50 towards zero moves into the neighbouring region (-100 to -50, 0 to -50, 100
    // to 50), and that order must give different spans, which shows the order matters.
    for (int i : logoFillOrder(c.a < 0 ? c.a + 50 : c.a - 50)) fillPolygon(machine(), logoState.screenPolygons[i]);
    EXPECT_NE(spans(0, kSpanRows - 1), drawn) << "a = " << c.a;
  }
}

TEST_F(LogoTest, At200RowsTheLogoIsHalfAsLargeAndFilledFarthestFirst) {
  loadLogo(machine());
  drawLogo(machine());
  // Keeps the 350-row projections to compare against the 200-row ones.
  ScreenPolygon tall[10];
  std::copy(logoState.screenPolygons, logoState.screenPolygons + 10, tall);

  titleHeight = 200;
  drawLogo(machine());
  // At 200 rows the polygons are sorted by depthSums, largest first, instead of using the fixed
  // orders.
  for (int i = 1; i < 10; ++i) EXPECT_GE(logoState.depthSums[i - 1], logoState.depthSums[i]) << i;
  // The colours tell the polygons apart after the ordering.
  int compared = 0;
  for (int i = 0; i < 10; ++i) {
    const ScreenPolygon& low = logoState.screenPolygons[i];
    // The sort changes the indices, so each 200-row polygon is matched to its 350-row counterpart
    // by colour; the built-in colours are all distinct.
    auto same = std::find_if(tall, tall + 10, [&](const ScreenPolygon& t) { return t.colour == low.colour; });
    ASSERT_NE(same, tall + 10);
    for (int c = 0; c < 4; ++c) {
      // Around the centres (320 + 5, 175 - 20) and (320 + 5, 100 - 20).
      const double dx350 = same->corner[c].x - 325, dx200 = low.corner[c].x - 325;
      const double dy350 = same->corner[c].y - 155, dy200 = low.corner[c].y - 80;
      for (auto [big, small] : {std::pair{dx350, dx200}, std::pair{dy350, dy200}}) {
        // Coordinates within 20 pixels of the centre are skipped because their ratio is dominated
        // by rounding.
        if (std::abs(big) < 20) continue;
        EXPECT_NEAR(small / big, 0.5, 0.12) << "colour " << low.colour;
        ++compared;
      }
    }
  }
  // Makes sure enough coordinates passed the 20-pixel filter for the ratio checks to mean
  // something.
  EXPECT_GT(compared, 40);
}

// The built-in colours are 4, 5, 6, 7, 9, 10, 11, 12, 13, 14 by index. Spoiling polygons 1 to 6
// removes the colours 5 to 11 and leaves 4, 12, 13 and 14 at both heights.
TEST_F(LogoTest, CornersWithoutAProjectionAreNeverDrawn) {
  loadLogo(machine());
  logoState.logoPolygons[1].corner[2].z = -1000;               // behind the viewer
  logoState.logoPolygons[2].corner[0].x = 1e9;                 // far outside the 16-bit range
  logoState.logoPolygons[3].corner[1].y = INFINITY;            // a value too large for a double
  logoState.logoPolygons[4].cornerCount = NAN;                 // not a number
  logoState.logoPolygons[5].colour = 1e6;                      // a colour no word holds
  logoState.logoPolygons[6].corner[3].z = -600;                // on the viewer's plane at 200 rows, behind at 350
  for (int height : {350, 200}) {
    titleHeight = static_cast<std::int16_t>(height);
    // With every angle at zero the corners project without rotation, so only the spoiled values
    // decide which polygons are drawable.
    logoState.logoAngleZ = logoState.logoAngleY = logoState.logoAngleX = 0;
    drawLogo(machine());
    std::vector<int> colours;
    for (int i = 0; i < 10; ++i)
      if (logoState.screenPolygonDrawable[i]) colours.push_back(logoState.screenPolygons[i].colour);
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<int>{4, 12, 13, 14})) << height;
  }
}

TEST_F(LogoTest, OddPolygonCountsDrawOnlyThePolygonsThereAre) {
  loadLogo(machine());
  for (std::int16_t count : {std::int16_t{-3}, std::int16_t{0}, std::int16_t{3}, std::int16_t{40}}) {
    logoState.logoPolygonCount = count;
    // The flags are cleared once per count and not between the two heights, so the tally covers
    // both draws.
    std::fill(std::begin(logoState.screenPolygonDrawable), std::end(logoState.screenPolygonDrawable), false);
    for (int height : {350, 200}) {
      titleHeight = static_cast<std::int16_t>(height);
      drawLogo(machine());  // never reads past the tables
    }
    const bool(&shown)[kLogoPolygons] = logoState.screenPolygonDrawable;
    const int drawable = static_cast<int>(std::count(std::begin(shown), std::end(shown), true));
    // For example, -3 gives 0, 3 gives 3, and 40 gives kLogoPolygons.
    EXPECT_EQ(drawable, std::clamp<int>(count, 0, kLogoPolygons)) << count;
  }
}

// ---- loadLogo -----------------------------------------------------------------

std::string motion() { return "1,2,3,0.5,0.25,-1\n0.1, 0.2,\t0.3,0,0.05,0\n"; }

// Builds "4,i," and then twelve values i*100+k, which are the x, y and z of four corners;
// polygon(2) ends with 211, the value the ordering test reads back as corner 3's z.
std::string polygon(int i, const char* end = "\n") {
  std::string s = "4," + std::to_string(i);
  for (int k = 0; k < 12; ++k) (s += ',') += std::to_string(i * 100 + k);
  return s + end;
}

std::string polygons(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += polygon(i + 1);
  return s;
}

TEST_F(LogoTest, WithoutAFileTheBuiltInLogoTurnsAboutItsYAxis) {
  loadLogo(machine());
  EXPECT_EQ(logoState.logoPolygonCount, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(logoState.logoPolygons[i].cornerCount, 4);
    EXPECT_EQ(logoState.logoPolygons[i].colour, (std::array{4, 5, 6, 7, 9, 10, 11, 12, 13, 14})[i]);
    for (const LogoCorner& c : logoState.logoPolygons[i].corner) {
      EXPECT_TRUE(c.x >= -70 && c.x <= 70 && c.y >= -25 && c.y <= 25 && std::abs(c.z) == 20) << i;
    }
  }
  // The walls the fixed filling orders expect.
  for (auto [i, x] : {std::pair{0, -70}, {3, -20}, {7, 30}, {9, 70}})
    for (const LogoCorner& c : logoState.logoPolygons[i].corner) EXPECT_EQ(c.x, x) << i;
  // Only angle Y has a nonzero increment, 0.05, so 126 steps from -7.02 move it alone and leave
  // the other values as loaded.
  for (int frame = 0; frame < 126; ++frame) advanceLogo();
  EXPECT_NEAR(logoState.logoAngleY, -7.02 + 126 * 0.05, 1e-9);
  EXPECT_EQ(logoState.logoOffsetX, 5);
  EXPECT_EQ(logoState.logoOffsetY, -20);
  EXPECT_EQ(logoState.logoDistance, 300);
  EXPECT_EQ(logoState.logoAngleX, 12.82);
  EXPECT_EQ(logoState.logoAngleZ, 0);
}

TEST_F(LogoTest, LoadLogoCountsTheWholePolygonsItCanRead) {
  struct Case {
    const char* name;
    std::string text;
    int count;
  };
  // A line that fails to parse ends the reading and the polygons after it are dropped. Written-out
  // "inf" or "nan", hexadecimal, a blank before a comma, a bare exponent, or a number over 80
  // characters all fail. 1e999 is read and counts, and reading stops at 16 polygons.
  const Case cases[] = {
      {"three lines", motion() + polygons(3), 3},
      {"no final line end", motion() + polygons(2) + polygon(3, ""), 3},
      {"blank lines at the end", motion() + polygons(3) + "\n\n  \n", 3},
      {"line ends of DOS", "1,2,3,0.5,0.25,-1\r\n0.1,0.2,0.3,0,0.05,0\r\n" + polygons(2) + "4,3,1,2,3,4,5,6,7,8,9,10,11,12\r\n", 3},
      {"seventeen polygons", motion() + polygons(17), 16},
      {"no polygons", motion(), 0},
      {"a word among the numbers", motion() + polygons(2) + "4,3,1,2,x,4,5,6,7,8,9,10,11,12\n" + polygons(2), 2},
      {"blank before a comma", motion() + polygon(1) + "4 ,3,1,2,3,4,5,6,7,8,9,10,11,12\n", 1},
      {"not a number", motion() + polygon(1) + "4,3,nan,2,3,4,5,6,7,8,9,10,11,12\n", 1},
      {"infinity written out", motion() + polygon(1) + "4,3,inf,2,3,4,5,6,7,8,9,10,11,12\n", 1},
      {"hexadecimal", motion() + polygon(1) + "4,3,0x10,2,3,4,5,6,7,8,9,10,11,12\n", 1},
      {"a number longer than 80 characters", motion() + polygon(1) + "4,3," + std::string(100, '1') + ",2,3,4,5,6,7,8,9,10,11,12\n", 1},
      {"cut short by the end", motion() + polygons(2) + "4,3,1,2,3", 2},
      {"cut after a comma", motion() + polygons(2) + "4,3,1,", 2},
      {"an exponent without digits", motion() + polygon(1) + "4,3,1e,2,3,4,5,6,7,8,9,10,11,12\n", 1},
      {"a value too large for a double", motion() + polygon(1) + "4,3,1e999,2,3,4,5,6,7,8,9,10,11,12\n", 2},
      {"signs, points and exponents", motion() + "+4,-3.,.5,-.25e1,1E+2,2e-1,0,0,0,0,0,0,0,0\n", 1},
  };
  for (const Case& c : cases) {
    writeLogo(c.text);
    // -1 shows whether a load left the count unset.
    logoState.logoPolygonCount = -1;
    loadLogo(machine());
    EXPECT_EQ(logoState.logoPolygonCount, c.count) << c.name;
    // A distance of 3 comes from motion(), which proves the file was used and not the built-in
    // logo's 300.
    EXPECT_EQ(logoState.logoDistance, 3) << c.name;
  }
}

TEST_F(LogoTest, LoadLogoTakesTheValuesInTheOrderOfTheFile) {
  // The third polygon shows the number forms accepted: "+4" gives 4 corners, "-3." gives colour
  // -3, and ".5,-.25e1,1E+2" gives corner 0 as (0.5, -2.5, 100).
  writeLogo(motion() + polygons(2) + "+4,-3.,.5,-.25e1,1E+2,2e-1,7,8,9,10,11,12,13,14\n");
  loadLogo(machine());
  ASSERT_EQ(logoState.logoPolygonCount, 3);
  const LogoState& l = logoState;
  // The first motion line holds the x and y offsets, the distance, and then their increments; the
  // second holds the angles about z, y and x, and then theirs.
  EXPECT_EQ((std::array{l.logoOffsetX, l.logoOffsetY, l.logoDistance, l.logoOffsetXIncrement, l.logoOffsetYIncrement,
                        l.logoDistanceIncrement}),
            (std::array{1.0, 2.0, 3.0, 0.5, 0.25, -1.0}));
  EXPECT_EQ((std::array{l.logoAngleZ, l.logoAngleY, l.logoAngleX, l.logoAngleZIncrement, l.logoAngleYIncrement,
                        l.logoAngleXIncrement}),
            (std::array{0.1, 0.2, 0.3, 0.0, 0.05, 0.0}));
  const LogoPolygon& p = logoState.logoPolygons[2];
  EXPECT_EQ(p.cornerCount, 4);
  EXPECT_EQ(p.colour, -3);
  EXPECT_EQ(p.corner[0].x, 0.5);
  EXPECT_EQ(p.corner[0].y, -2.5);
  EXPECT_EQ(p.corner[0].z, 100);
  EXPECT_EQ(p.corner[1].x, 0.2);
  EXPECT_EQ(p.corner[3].z, 14);
  EXPECT_EQ(logoState.logoPolygons[1].corner[3].z, 211);
}

TEST_F(LogoTest, AFileWithoutItsMotionLinesGivesTheBuiltInLogo) {
  // The cases are an empty file, a first line of only three values, a second line that is not
  // numeric, and a stray byte before otherwise good lines; each falls back to the built-in logo.
  for (std::string text : {std::string(""), std::string("1,2,3\n"), std::string("1,2,3,4,5,6\nx\n") + polygons(3),
                           std::string("\x1a") + motion() + polygons(3)}) {
    writeLogo(text);
    logoState.logoPolygonCount = -1;
    loadLogo(machine());
    EXPECT_EQ(logoState.logoPolygonCount, 10) << text;
    EXPECT_EQ(logoState.logoDistance, 300) << text;
  }
}

// The polygon with colour 10 has 1e999 as its second corner's x; it is loaded, but at both heights
// only colour 9 is drawable.
TEST_F(LogoTest, AValueTooLargeForADoubleIsReadButNeverDrawn) {
  writeLogo("5,-20,300,0,0,0\n0,0,0,0,0.05,0\n" +
            std::string("4,9,-10,-10,0,10,-10,0,10,10,0,-10,10,0\n") +
            "4,10,-10,-10,0,1e999,-10,0,10,10,0,-10,10,0\n");
  loadLogo(machine());
  ASSERT_EQ(logoState.logoPolygonCount, 2);
  for (int height : {350, 200}) {
    titleHeight = static_cast<std::int16_t>(height);
    drawLogo(machine());
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(logoState.screenPolygonDrawable[i], logoState.screenPolygons[i].colour == 9) << height << " " << i;
  }
}

}  // namespace
