// The desktop icon: the spinning logo as the title screen shows it, cut
// from a screenshot of the game and scaled to each icon size.
//
//   make_icon SHOT.png OUT_DIR SIZE...
//
// SHOT.png is the title screen in its 640 x 350 mode (pixels 1.37 times as
// tall as wide on the 4:3 screen). The square around the logo is averaged
// down to SIZE x SIZE for each size and written as OUT_DIR/SIZE.png, RGBA,
// with the black of the screen made transparent.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<png_byte> rgba;
};

bool readPicture(const char* path, Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGBA;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) != 0;
}

bool writePicture(const std::string& path, const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr) != 0;
}

// The square of the screen around the logo, in the shot's pixels: 420
// pixels across and 306 lines down are the same length on the tube.
constexpr double kLeft = 140, kTop = 28, kWidth = 420, kHeight = 306;

Picture scaled(const Picture& shot, int size) {
  Picture out;
  out.width = out.height = size;
  out.rgba.resize(static_cast<std::size_t>(size) * size * 4);
  const double sx = shot.width / 640.0, sy = shot.height / 350.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The source pixels this icon pixel covers, averaged; black counts as
      // transparent.
      const int x0 = static_cast<int>((kLeft + kWidth * x / size) * sx);
      const int x1 = std::max(x0 + 1, static_cast<int>((kLeft + kWidth * (x + 1) / size) * sx));
      const int y0 = static_cast<int>((kTop + kHeight * y / size) * sy);
      const int y1 = std::max(y0 + 1, static_cast<int>((kTop + kHeight * (y + 1) / size) * sy));
      double r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int v = y0; v < y1 && v < shot.height; ++v) {
        for (int u = x0; u < x1 && u < shot.width; ++u, ++n) {
          const png_byte* s = &shot.rgba[(static_cast<std::size_t>(v) * shot.width + u) * 4];
          if (s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
          r += s[0];
          g += s[1];
          b += s[2];
          a += 255;
        }
      }
      png_byte* d = &out.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      if (a > 0) {
        const double covered = a / 255;
        d[0] = static_cast<png_byte>(r / covered + 0.5);
        d[1] = static_cast<png_byte>(g / covered + 0.5);
        d[2] = static_cast<png_byte>(b / covered + 0.5);
        d[3] = static_cast<png_byte>(n > 0 ? a / n + 0.5 : 0);
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icon SHOT.png OUT_DIR SIZE...\n");
    return 2;
  }
  Picture shot;
  if (!readPicture(argv[1], shot) || shot.width < 640 || shot.height < 350) {
    std::fprintf(stderr, "make_icon: cannot read a title screen from %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "make_icon: bad size %s\n", argv[i]);
      return 2;
    }
    const std::string path = std::string(argv[2]) + "/" + std::to_string(size) + ".png";
    if (!writePicture(path, scaled(shot, size))) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
