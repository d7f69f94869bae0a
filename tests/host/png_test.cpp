/*
 * Checks the PNG writer and the square-pixel stretch. A synthetic frame is written with writePng
 * and read back through libpng's simplified reader to compare every pixel, then its pHYs chunk is
 * checked against the frame's 4:3 aspect, and a write into an absent directory must fail. The
 * second test feeds squarePixels frames of 350, 200 and 480 lines and checks that each grows to
 * 640 x 480 by repeating source lines in order.
 */
#include "host/png.h"
#include "host/captures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

namespace host {
namespace {

TEST(Png, WritesTheFramesPixelsAndPixelShape) {
  pc::Frame f;
  f.width = 64;
  f.height = 35;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) f.pixels.push_back(static_cast<std::uint32_t>(x * 4 << 16 | y * 7 << 8 | (x ^ y)));
  const auto dir = std::filesystem::path(testing::TempDir()) / "png_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "frame.png").string();
  ASSERT_TRUE(writePng(f, path));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Asking for RGB gives three bytes per pixel in red, green, blue order, which matches the
  // 0xRRGGBB packing above.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 35u);
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    const std::uint32_t got = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    ASSERT_EQ(got, f.pixels[i]) << i;
  }

  // 64x35 shown at 4:3: pixels are (4/3 * 35) / 64 as wide as tall.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 xppu = 0, yppu = 0;
  int unit = 0;
  ASSERT_TRUE(png_get_pHYs(png, info, &xppu, &yppu, &unit));
  // Pixel width over height equals yppu / xppu; for this frame that is 4/3 * 35 / 64, about 0.729.
  EXPECT_NEAR(double(yppu) / xppu, 4.0 / 3.0 * 35 / 64, 1e-3);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);

  // The "missing" subdirectory is never created, so the write must report failure.
  EXPECT_FALSE(writePng(f, (dir / "missing" / "frame.png").string()));
  std::filesystem::remove_all(dir);
}

// F12 saves the picture as the screen shows it: 640 x 350 (and 640 x 200)
// lines repeated to 640 x 480, each line of the mode in order; a picture
// whose pixels are square already stays as it is.
TEST(Png, SquarePixelsRepeatLinesToTheScreensShape) {
  for (int height : {350, 200, 480}) {
    pc::Frame f;
    f.width = 640;
    f.height = height;
    for (int y = 0; y < height; ++y) f.pixels.insert(f.pixels.end(), 640, static_cast<std::uint32_t>(y));
    const pc::Frame square = squarePixels(f);
    ASSERT_EQ(square.width, 640);
    ASSERT_EQ(square.height, 480);
    ASSERT_EQ(square.pixels.size(), 640u * 480u);
    std::uint32_t previous = 0;
    for (int y = 0; y < 480; ++y) {
      const std::uint32_t line = square.pixels[static_cast<std::size_t>(y) * 640];
      EXPECT_EQ(square.pixels[static_cast<std::size_t>(y) * 640 + 639], line);
      // Each row repeats the previous source line or moves on by exactly one, so no line is
      // skipped or reordered.
      EXPECT_TRUE(line == previous || line == previous + 1) << height << " row " << y;
      previous = line;
    }
    // Ending on height - 1 proves that every source line appears.
    EXPECT_EQ(previous, static_cast<std::uint32_t>(height - 1));
  }
}

}  // namespace
}  // namespace host
