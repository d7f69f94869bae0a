// Pictures of each screen, compared pixel for pixel with reference images
// that a person has looked at (tests/fixtures). After a deliberate change of
// a picture, run with STACKLE_UPDATE_FIXTURES=1 to write new references, and
// look at them before committing.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/game_files.h"
#include "support/run_stackle.h"
#include "support/shipped.h"
#include "support/temp_dir.h"

namespace {

using testing_support::runStackle;
using testing_support::TempDir;
namespace fs = std::filesystem;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

bool readPng(const std::string& path, Picture& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_strip_alpha(png);
  png_set_expand(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  std::size_t rowBytes = png_get_rowbytes(png, info);
  out.rgb.assign(rowBytes * static_cast<std::size_t>(out.height), 0);
  std::vector<png_bytep> rows;
  for (int y = 0; y < out.height; ++y) rows.push_back(out.rgb.data() + rowBytes * static_cast<std::size_t>(y));
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

struct Case {
  const char* name;
  int graphicsMode;
  const char* keys;
  int ms;
};

// Each screen once: the title (both modes), the options, a help page, the
// chart, and the game's set-up at every level with a few pieces down.
const Case kCases[] = {
    {"title", 0, "", 1500},
    {"title-cga", 3, "", 1500},
    {"options", 0, "500 Space\n", 1500},
    {"help2", 0, "500 F1\n1000 x\n", 1500},
    {"chart", 0, "500 Enter\n", 1500},
    {"game-level0", 0, "500 Enter\n1000 6\n1500 Enter\n2000 Enter\n2500 Enter\n4000 down j\n4600 up j\n", 12000},
    {"game-level1", 1, "500 Enter\n1000 6\n1500 Enter\n2000 Enter\n2500 Enter\n4000 down j\n4600 up j\n", 12000},
    {"game-level2", 2, "500 Enter\n1000 6\n1500 Enter\n2000 Enter\n2500 Enter\n4000 down j\n4600 up j\n", 12000},
    {"game-level3", 3, "500 Enter\n1000 6\n1500 Enter\n2000 Enter\n2500 Enter\n4000 down j\n4600 up j\n", 12000},
};

TEST(PictureFixtures, EachScreenLooksAsItDid) {
  const bool update = std::getenv("STACKLE_UPDATE_FIXTURES") != nullptr;
  for (const Case& c : kCases) {
    TempDir dir;
    testing_support::copyShipped(dir.path());
    // The graphics option (line 11); Enter on the chart starts a game, as
    // the shipped pair of players needs no password.
    dir.write("stackle.set", testing_support::settingsWith({{11, std::to_string(c.graphicsMode)}}));
    dir.write("keys", c.keys);
    std::string shot = (dir / "shot.png").string();
    auto r = runStackle({"--headless", "--seed", "42", "--game-dir", dir.path().string(), "--keys",
                         (dir / "keys").string(), "--shot", std::to_string(c.ms) + ":" + shot, "--run-for",
                         std::to_string(c.ms + 1)});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    std::string fixture = std::string(STACKLE_SOURCE_DIR) + "/tests/fixtures/" + c.name + ".png";
    if (update) {
      fs::copy_file(shot, fixture, fs::copy_options::overwrite_existing);
      continue;
    }
    Picture got, want;
    ASSERT_TRUE(readPng(shot, got)) << c.name;
    ASSERT_TRUE(readPng(fixture, want)) << "missing reference " << fixture;
    ASSERT_EQ(got.width, want.width) << c.name;
    ASSERT_EQ(got.height, want.height) << c.name;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.rgb.size(); ++i) differing += got.rgb[i] != want.rgb[i];
    EXPECT_EQ(differing, 0u) << c.name << ": " << differing << " bytes differ from " << fixture;
  }
}

}  // namespace
