// psf2cpp: turns a Linux console font (PSF1 or PSF2, gzip'd) into the glyph
// table of the adapter's character generator, indexed by code page 437.
//
//   psf2cpp [--avoid <font file>:<code>[-<code>]]... <symbol> <height> <out.cpp> <font.psf.gz>...
//   psf2cpp --check <font.psf.gz>
//
// --check lists the codes a font lacks. --avoid (codes in hex) skips a range
// of a font that is known to be drawn wrong, so later fonts supply it.
//
// The console fonts are ordered for Unicode, not for the PC, so every code
// page 437 code is looked up through the fonts' Unicode tables. No single
// Debian font holds all 256 codes, so several are given in order of
// preference. A code point listed first for a glyph is the font's own drawing
// of it; one listed later borrows the glyph of another character (an arrow
// for a triangle, say), so own drawings in any font win over borrowed ones.
// A code no font of the wanted height draws is taken from a taller font, its
// blank edge rows cropped or, failing that, its rows merged.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

// Code page 437 to Unicode. Some fonts carry a glyph under a look-alike
// code point (sharp s for beta, micro for mu, ...), so each code lists the
// acceptable code points in order of preference. 00h is the blank cell.
const std::vector<std::vector<std::uint32_t>>& cp437() {
  static const std::vector<std::vector<std::uint32_t>> table = [] {
    std::vector<std::vector<std::uint32_t>> t(256);
    for (int c = 0; c < 256; ++c) t[c] = {pc::kCp437ToUnicode[c]};
    t[0] = {0x0000};
    // Look-alikes some fonts carry instead.
    t[0xE1].push_back(0x03B2);                  // beta
    t[0xE4].push_back(0x2211);                  // n-ary sum
    t[0xE6].push_back(0x03BC);                  // mu
    t[0xEA].push_back(0x2126);                  // ohm
    t[0xED].insert(t[0xED].end(), {0x03D5, 0x2205, 0x2300});  // phi / empty set
    t[0xEE].push_back(0x2208);                  // element of
    t[0xF9].push_back(0x00B7);                  // bullet operator
    t[0xFA].push_back(0x2219);
    t[0xFE].push_back(0x25AA);                  // small square
    t[0xFF].push_back(0x0020);                  // no-break space
    t[0x10].push_back(0x25B6);                  // right-pointing triangle
    t[0x11].push_back(0x25C0);                  // left-pointing triangle
    return t;
  }();
  return table;
}

struct Font {
  std::string name;  // file name, for --avoid
  std::vector<bool> avoid = std::vector<bool>(256, false);
  int width = 0, height = 0, bytesPerGlyph = 0;
  std::vector<std::uint8_t> glyphs;
  std::map<std::uint32_t, int> byCodePoint;  // every listed code point
  std::map<std::uint32_t, int> ownDrawing;   // code points listed first

  void add(std::uint32_t u, int glyph, bool first) {
    byCodePoint.emplace(u, glyph);
    if (first) ownDrawing.emplace(u, glyph);
  }
};

bool readGz(const std::string& path, std::vector<std::uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  std::uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// PSF1: 16-bit little-endian code points per glyph, FFFEh starts a sequence
// (ignored), FFFFh ends the glyph's list.
bool parsePsf1(const std::vector<std::uint8_t>& d, Font& font) {
  const int mode = d[2];
  font.width = 8;
  font.height = d[3];
  font.bytesPerGlyph = font.height;
  const int count = (mode & 1) ? 512 : 256;
  const std::size_t size = static_cast<std::size_t>(count) * font.bytesPerGlyph;
  if (d.size() < 4 + size) return false;
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + size);
  if (!(mode & 2)) return false;  // no Unicode table: cannot place glyphs
  std::size_t p = 4 + size;
  for (int g = 0; g < count && p + 1 < d.size(); ++g) {
    bool sequence = false, first = true;
    for (; p + 1 < d.size(); p += 2) {
      const std::uint32_t u = d[p] | (d[p + 1] << 8);
      if (u == 0xFFFF) { p += 2; break; }
      if (u == 0xFFFE) { sequence = true; continue; }
      if (!sequence) font.add(u, g, first);
      first = false;
    }
  }
  return true;
}

// PSF2: UTF-8 strings per glyph, FEh starts a sequence, FFh ends the list.
bool parsePsf2(const std::vector<std::uint8_t>& d, Font& font) {
  if (d.size() < 32) return false;
  const std::uint32_t header = le32(&d[8]), flags = le32(&d[12]);
  const std::uint32_t count = le32(&d[16]), bytes = le32(&d[20]);
  font.height = static_cast<int>(le32(&d[24]));
  font.width = static_cast<int>(le32(&d[28]));
  font.bytesPerGlyph = static_cast<int>(bytes);
  const std::size_t size = static_cast<std::size_t>(count) * bytes;
  if (d.size() < header + size) return false;
  font.glyphs.assign(d.begin() + header, d.begin() + header + size);
  if (!(flags & 1)) return false;
  std::size_t p = header + size;
  for (std::uint32_t g = 0; g < count && p < d.size(); ++g) {
    bool sequence = false, first = true;
    while (p < d.size()) {
      const std::uint8_t b = d[p];
      if (b == 0xFF) { ++p; break; }
      if (b == 0xFE) { sequence = true; ++p; continue; }
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      std::uint32_t u = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (int i = 1; i < len && p + i < d.size(); ++i) u = (u << 6) | (d[p + i] & 0x3F);
      p += len;
      if (!sequence) font.add(u, static_cast<int>(g), first);
      first = false;
    }
  }
  return true;
}

bool load(const std::string& path, Font& font) {
  std::vector<std::uint8_t> d;
  if (!readGz(path, d) || d.size() < 4) return false;
  if (d[0] == 0x36 && d[1] == 0x04) return parsePsf1(d, font);
  if (le32(&d[0]) == 0x864AB572u) return parsePsf2(d, font);
  return false;
}

// Glyph index for a code page 437 code, -1 when the font lacks it.
int glyphFor(const Font& font, int code, bool ownOnly) {
  const auto& map = ownOnly ? font.ownDrawing : font.byCodePoint;
  for (std::uint32_t u : cp437()[code]) {
    auto it = map.find(u);
    if (it != map.end()) return it->second;
  }
  return -1;
}

// The rows of one glyph, height rows of 8 pixels, or empty when no font has
// the code. Own drawings come before stand-ins, and within each, fonts of the
// wanted height before taller ones.
std::vector<std::uint8_t> rowsFor(const std::vector<Font>& fonts, int code, int height) {
  for (bool ownOnly : {true, false}) {
    for (bool tall : {false, true}) {
      for (const Font& f : fonts) {
        if ((f.height == height) == tall || (tall && f.height < height) || f.avoid[code]) continue;
        const int g = glyphFor(f, code, ownOnly);
        if (g < 0) continue;
        const std::uint8_t* src = &f.glyphs[static_cast<std::size_t>(g) * f.bytesPerGlyph];
        std::vector<std::uint8_t> rows(src, src + f.height);
        // Crop blank edge rows first, keeping the glyph centred.
        int top = 0, bottom = f.height;
        while (bottom - top > height) {
          if (rows[top] == 0 && (bottom - top) % 2 == 0) ++top;
          else if (rows[bottom - 1] == 0) --bottom;
          else if (rows[top] == 0) ++top;
          else break;
        }
        std::vector<std::uint8_t> out(height, 0);
        const int have = bottom - top;
        for (int y = 0; y < have; ++y)  // merge rows when cropping was not enough
          out[static_cast<std::size_t>(y) * height / have] |= rows[top + y];
        return out;
      }
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--check") {
    Font font;
    if (!load(argv[2], font)) { std::fprintf(stderr, "cannot read %s\n", argv[2]); return 2; }
    int missing = 0;
    for (int c = 1; c < 256; ++c)
      if (glyphFor(font, c, false) < 0) { std::printf("missing %02X\n", c); ++missing; }
    std::printf("%dx%d, %d missing\n", font.width, font.height, missing);
    return missing ? 1 : 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::pair<std::string, std::pair<int, int>>> avoid;
  while (args.size() >= 2 && args[0] == "--avoid") {
    const std::string& a = args[1];
    const auto colon = a.rfind(':'), dash = a.find('-', colon);
    const int first = std::stoi(a.substr(colon + 1), nullptr, 16);
    const int last = dash == std::string::npos ? first : std::stoi(a.substr(dash + 1), nullptr, 16);
    avoid.push_back({a.substr(0, colon), {first, last}});
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: psf2cpp [--avoid <font>:<code>[-<code>]]... <symbol> <height> <out.cpp> <font.psf.gz>...\n");
    return 2;
  }
  const std::string symbol = args[0], outPath = args[2];
  const int height = std::stoi(args[1]);
  std::vector<Font> fonts;
  std::string sources;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& path = args[i];
    Font font;
    if (!load(path, font) || font.width != 8) {
      std::fprintf(stderr, "psf2cpp: %s is not an 8-pixel wide font with a Unicode table\n", path.c_str());
      return 1;
    }
    font.name = path.substr(path.find_last_of('/') + 1);
    for (const auto& [name, range] : avoid)
      if (name == font.name)
        for (int c = range.first; c <= range.second && c < 256; ++c) font.avoid[c] = true;
    sources += (sources.empty() ? "" : ", ") + font.name;
    fonts.push_back(std::move(font));
  }
  std::vector<std::uint8_t> table(256 * static_cast<std::size_t>(height), 0);
  for (int c = 1; c < 256; ++c) {
    const std::vector<std::uint8_t> rows = rowsFor(fonts, c, height);
    if (rows.empty()) {
      std::fprintf(stderr, "psf2cpp: no font has code page 437 code %02Xh\n", c);
      return 1;
    }
    std::copy(rows.begin(), rows.end(), table.begin() + static_cast<std::ptrdiff_t>(c) * height);
  }
  std::ofstream out(outPath);
  out << "// Generated by psf2cpp from " << sources
      << "; do not edit.\n#include \"pc/fonts.h\"\n\nnamespace pc::fonts {\n\n"
      << "const std::uint8_t " << symbol << "[256 * " << height << "] = {\n";
  for (int c = 0; c < 256; ++c) {
    out << "  ";
    for (int y = 0; y < height; ++y) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X,", table[static_cast<std::size_t>(c) * height + y]);
      out << hex;
    }
    char note[16];
    std::snprintf(note, sizeof note, "  // %02X\n", c);
    out << note;
  }
  out << "};\n\n}  // namespace pc::fonts\n";
  return out ? 0 : 1;
}
