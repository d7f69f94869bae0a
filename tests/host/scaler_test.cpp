// The window's own scaling: sharp whole pixels, a linear filter between,
// and a changed part drawn alone giving what drawing everything gives.
#include "host/scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using host::Scaler;
using host::Span;
using Pixels = std::vector<std::uint32_t>;

Pixels drawAll(Scaler& scaler, const Pixels& picture, int areaWidth, int areaHeight) {
  Pixels area(static_cast<std::size_t>(areaWidth * areaHeight), 0xDEADBEEF);
  scaler.draw(picture.data(), area.data(), static_cast<std::size_t>(areaWidth), {0, areaHeight}, {0, areaWidth});
  return area;
}

TEST(Scaler, WholeMultiplesRepeatEachPixel) {
  Scaler scaler;
  Pixels picture{0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x000001};  // 3 x 2
  EXPECT_TRUE(scaler.configure(3, 2, 6, 6, false));
  Pixels area = drawAll(scaler, picture, 6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(area[static_cast<std::size_t>(y * 6 + x)], picture[static_cast<std::size_t>(y / 3 * 3 + x / 2)])
          << x << "," << y;
}

TEST(Scaler, LinearFilterBlendsByDistanceAndKeepsTheEdges) {
  Scaler scaler;
  // Black to white across two pixels, four area pixels wide: the outer
  // ones fall beyond the pixels' centres and keep their colour.
  Pixels picture{0x000000, 0xFFFFFF};
  scaler.configure(2, 1, 4, 1, true);
  EXPECT_EQ(drawAll(scaler, picture, 4, 1), (Pixels{0x000000, 0x3F3F3F, 0xBFBFBF, 0xFFFFFF}));
  // Colours are blended on their own, and down as well as across.
  Pixels column{0xFF0000, 0x0000FF};
  scaler.configure(1, 2, 1, 4, true);
  EXPECT_EQ(drawAll(scaler, column, 1, 4), (Pixels{0xFF0000, 0xBF003F, 0x3F00BF, 0x0000FF}));
  // A flat picture stays flat at any size.
  Pixels flat(640 * 350, 0x5A7F23);
  scaler.configure(640, 350, 1024, 768, true);
  for (std::uint32_t pixel : drawAll(scaler, flat, 1024, 768)) ASSERT_EQ(pixel, 0x5A7F23u);
}

struct Case {
  const char* name;
  int width, height, areaWidth, areaHeight;
  bool linear;
  int left, top, right, bottom;  // the picture's changed part
};

class ScalerPart : public testing::TestWithParam<Case> {};

// Changing a part of the picture and drawing only the area's part it
// reaches gives exactly what drawing the whole area gives.
TEST_P(ScalerPart, DrawingTheReachedPartEqualsDrawingEverything) {
  const Case& c = GetParam();
  auto size = static_cast<std::size_t>(c.width * c.height);
  Pixels before(size), after(size);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    before[i] = after[i] = (seed >> 8) & 0xFFFFFF;
  }
  for (int y = c.top; y < c.bottom; ++y)
    for (int x = c.left; x < c.right; ++x) after[static_cast<std::size_t>(y * c.width + x)] ^= 0x808080;

  Scaler scaler;
  scaler.configure(c.width, c.height, c.areaWidth, c.areaHeight, c.linear);
  EXPECT_FALSE(scaler.configure(c.width, c.height, c.areaWidth, c.areaHeight, c.linear));
  Pixels expected = drawAll(scaler, after, c.areaWidth, c.areaHeight);
  Pixels area = drawAll(scaler, before, c.areaWidth, c.areaHeight);
  Span rows = scaler.rowsReached({c.top, c.bottom});
  Span columns = scaler.columnsReached({c.left, c.right});
  scaler.draw(after.data(), area.data(), static_cast<std::size_t>(c.areaWidth), rows, columns);
  EXPECT_EQ(area, expected);
  // And the part is no larger than the change reaches.
  EXPECT_LE(rows.last - rows.first, (c.bottom - c.top + 2) * c.areaHeight / c.height + 2);
  EXPECT_LE(columns.last - columns.first, (c.right - c.left + 2) * c.areaWidth / c.width + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScalerPart,
    testing::Values(Case{"ThreeHundredFiftyRowsInAWindow", 640, 350, 1024, 768, true, 250, 40, 430, 300},
                    Case{"OnePixelAtAnEdge", 640, 480, 1024, 768, true, 639, 479, 640, 480},
                    Case{"OnePixelInTheCorner", 640, 480, 1000, 750, true, 0, 0, 1, 1},
                    Case{"SmallerThanThePicture", 40, 30, 25, 17, true, 3, 4, 9, 11},
                    Case{"OddSizes", 7, 5, 13, 11, true, 2, 1, 5, 4},
                    Case{"SameSize", 64, 48, 64, 48, true, 5, 6, 20, 30},
                    Case{"SameWidthTaller", 64, 40, 64, 48, true, 0, 10, 64, 11},
                    Case{"WholeMultipleSharp", 320, 200, 960, 600, false, 100, 50, 101, 150},
                    Case{"WholeMultipleSmooth", 320, 200, 640, 400, true, 10, 20, 30, 40}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Scaler, OddRequestsDrawNothingOutside) {
  Scaler scaler;
  scaler.configure(0, -3, 0, 0, true);  // taken as 1 x 1
  Pixels one{0x123456};
  Pixels area(4, 0);
  scaler.draw(one.data(), area.data(), 1, {-5, 9}, {-2, 7});
  EXPECT_EQ(area, (Pixels{0x123456, 0, 0, 0}));
  EXPECT_TRUE(scaler.rowsReached({3, 9}).empty());
  EXPECT_TRUE(scaler.rowsReached({0, 0}).empty());
}

}  // namespace
