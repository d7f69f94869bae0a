#include "shell/logo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "gfx/graphlib.h"
#include "gfx/video_modes.h"
#include "pc/machine.h"

namespace stackle {

LogoState logoState;

void resetLogo() { logoState = LogoState{}; }


namespace {

// ---- the built-in logo --------------------------------------------------------
//
// Three block letters, F E N, each stroke a ribbon swept through the depth.
// The walls come first in each letter's polygons, as the fixed filling
// orders of the 350-row title expect: 0 the wall at x = -70, 3 the wall at
// x = -20, 7 and 9 the walls at x = 30 and x = 70.

struct Stroke {
  double x1, y1, x2, y2;
};

constexpr Stroke kBuiltInStrokes[10] = {
    {-70, -25, -70, 25},  // F: upright (wall)
    {-70, -25, -30, -25}, // F: top bar
    {-70, 0, -40, 0},     // F: middle bar
    {-20, -25, -20, 25},  // E: upright (wall)
    {-20, -25, 20, -25},  // E: top bar
    {-20, 0, 12, 0},      // E: middle bar
    {-20, 25, 20, 25},    // E: bottom bar
    {30, 25, 30, -25},    // N: left upright (wall)
    {30, -25, 70, 25},    // N: diagonal
    {70, 25, 70, -25},    // N: right upright (wall)
};
constexpr double kBuiltInColours[10] = {4, 5, 6, 7, 9, 10, 11, 12, 13, 14};
constexpr double kRibbonNear = -20, kRibbonFar = 20;

void setBuiltInLogo() {
  logoState.logoOffsetX = 5;
  logoState.logoOffsetY = -20;
  logoState.logoDistance = 300;
  logoState.logoOffsetXIncrement = logoState.logoOffsetYIncrement = logoState.logoDistanceIncrement = 0;
  logoState.logoAngleZ = 0;
  logoState.logoAngleY = -7.02;
  logoState.logoAngleX = 12.82;
  logoState.logoAngleZIncrement = 0;
  logoState.logoAngleYIncrement = 0.05;
  logoState.logoAngleXIncrement = 0;
  for (int i = 0; i < 10; ++i) {
    const Stroke& s = kBuiltInStrokes[i];
    logoState.logoPolygons[i] = {4,
                       kBuiltInColours[i],
                       {{s.x1, s.y1, kRibbonNear}, {s.x2, s.y2, kRibbonNear}, {s.x2, s.y2, kRibbonFar},
                        {s.x1, s.y1, kRibbonFar}}};
  }
  logoState.logoPolygonCount = 10;
}

// ---- reading "dalsign.3d" ---------------------------------------------------
//
// The file is the text of "%lf,%lf,...\n" patterns: each value may follow
// white space (line ends included), a comma follows a value directly, and
// each pattern ends by skipping white space. Values are taken strictly as
// plain decimal numbers of at most 80 characters; "inf", "nan" and
// hexadecimal forms are not numbers here.

class LogoReader {
 public:
  enum class Result { Ok, End, Short, Bad };

  LogoReader(pc::GameDirectory& files, int handle) : files_(files), handle_(handle) {}

  // count values separated by commas, then the skip of the line end.
  // End: the file ended before the first value; Short: it ended within.
  Result values(double* out, int count) {
    for (int i = 0; i < count; ++i) {
      Result r = number(out[i]);
      if (r == Result::End) return i == 0 ? Result::End : Result::Short;
      if (r != Result::Ok) return r;
      if (i + 1 < count) {
        if (peek() < 0) return Result::Short;
        if (peek() != ',') return Result::Bad;
        take();
      }
    }
    skipSpace();
    return Result::Ok;
  }

  // Whether the end of the file has been met.
  bool ended() { return peek() < 0; }

 private:
  static constexpr std::size_t kLongestNumber = 80;

  int peek() {
    if (!have_) {
      c_ = files_.getc(handle_);
      have_ = true;
    }
    return c_;
  }
  void take() {
    if (c_ >= 0) have_ = false;
  }
  static bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  static bool isDigit(int c) { return c >= '0' && c <= '9'; }
  void skipSpace() {
    while (isSpace(peek())) take();
  }

  bool keep(char* token, std::size_t& n) {
    if (n >= kLongestNumber) return false;
    token[n++] = static_cast<char>(peek());
    take();
    return true;
  }

  Result number(double& out) {
    skipSpace();
    if (peek() < 0) return Result::End;
    char token[kLongestNumber + 1];
    std::size_t n = 0;
    if (peek() == '+' || peek() == '-') keep(token, n);
    std::size_t digits = 0;
    while (isDigit(peek())) {
      if (!keep(token, n)) return Result::Bad;
      ++digits;
    }
    if (peek() == '.') {
      if (!keep(token, n)) return Result::Bad;
      while (isDigit(peek())) {
        if (!keep(token, n)) return Result::Bad;
        ++digits;
      }
    }
    if (digits == 0) return peek() < 0 ? Result::Short : Result::Bad;
    if (peek() == 'e' || peek() == 'E') {
      if (!keep(token, n)) return Result::Bad;
      if (peek() == '+' || peek() == '-')
        if (!keep(token, n)) return Result::Bad;
      if (!isDigit(peek())) return peek() < 0 ? Result::Short : Result::Bad;
      while (isDigit(peek()))
        if (!keep(token, n)) return Result::Bad;
    }
    token[n] = '\0';
    // Beyond the range of a double the value is infinite, as the C library
    // reads it; drawLogo never draws a polygon that needs it.
    out = std::strtod(token, nullptr);
    return Result::Ok;
  }

  pc::GameDirectory& files_;
  int handle_;
  int c_ = 0;
  bool have_ = false;
};

bool readMotion(LogoReader& reader) {
  double line1[6], line2[6];
  if (reader.values(line1, 6) != LogoReader::Result::Ok) return false;
  if (reader.values(line2, 6) != LogoReader::Result::Ok) return false;
  logoState.logoOffsetX = line1[0];
  logoState.logoOffsetY = line1[1];
  logoState.logoDistance = line1[2];
  logoState.logoOffsetXIncrement = line1[3];
  logoState.logoOffsetYIncrement = line1[4];
  logoState.logoDistanceIncrement = line1[5];
  logoState.logoAngleZ = line2[0];
  logoState.logoAngleY = line2[1];
  logoState.logoAngleX = line2[2];
  logoState.logoAngleZIncrement = line2[3];
  logoState.logoAngleYIncrement = line2[4];
  logoState.logoAngleXIncrement = line2[5];
  return true;
}

// Polygons until the file ends, the 16th has been read, or a line is not
// numbers and commas. Only whole polygons count: one cut short by the end
// of the file would otherwise be drawn with another polygon's corners.
void readPolygons(LogoReader& reader) {
  logoState.logoPolygonCount = 0;
  while (logoState.logoPolygonCount < kLogoPolygons) {
    double v[14];
    if (reader.values(v, 14) != LogoReader::Result::Ok) return;
    LogoPolygon& p = logoState.logoPolygons[logoState.logoPolygonCount++];
    p.cornerCount = v[0];
    p.colour = v[1];
    for (int c = 0; c < 4; ++c) p.corner[c] = {v[2 + 3 * c], v[3 + 3 * c], v[4 + 3 * c]};
    if (reader.ended()) return;
  }
}

// ---- drawing ------------------------------------------------------------------

// The rows the spans cover: the title's height, when the tables hold it.
int spanRows() { return titleHeight >= 1 && titleHeight <= kSpanRows ? titleHeight : 0; }

// A corner at or behind the viewer has no projection.
constexpr double kNearestDepth = 1e-6;

// Truncation toward zero into a signed 16-bit word; false when the value is
// not a number or lies outside the word's range.
bool toWord(double v, std::int16_t& out) {
  if (!(v > -32769.0 && v < 32768.0)) return false;
  out = static_cast<std::int16_t>(std::trunc(v));
  return true;
}

void recordPoint(int x, int y) {
  if (y < 0 || y >= spanRows()) return;
  if (x < logoState.spanLeft[y]) logoState.spanLeft[y] = static_cast<std::int16_t>(x);
  if (x > logoState.spanRight[y]) logoState.spanRight[y] = static_cast<std::int16_t>(x);
}

constexpr std::array<int, 10> kFarLeft = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr std::array<int, 10> kFarRight = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
constexpr std::array<int, 10> kLeft = {9, 8, 7, 6, 5, 4, 3, 0, 2, 1};
constexpr std::array<int, 10> kRight = {0, 2, 1, 3, 4, 5, 6, 7, 9, 8};
constexpr std::array<int, 10> kMiddle = {0, 2, 1, 3, 9, 8, 7, 4, 5, 6};

void exchangeEntries(int i, int j) {
  std::swap(logoState.screenPolygons[i], logoState.screenPolygons[j]);
  std::swap(logoState.depthSums[i], logoState.depthSums[j]);
  std::swap(logoState.screenPolygonDrawable[i], logoState.screenPolygonDrawable[j]);
}

}  // namespace

void loadLogo(pc::Machine& pc) {
  pc::GameDirectory& files = pc.files();
  int f = files.open("dalsign.3d", "r");
  if (f < 0) {
    setBuiltInLogo();
    return;
  }
  LogoReader reader(files, f);
  // A file whose motion lines cannot be read holds no usable logo: the
  // built-in one is shown instead.
  if (readMotion(reader))
    readPolygons(reader);
  else
    setBuiltInLogo();
  files.close(f);
}

const std::array<int, 10>& logoFillOrder(double a) {
  if (a < -70) return kFarLeft;
  if (a > 70) return kFarRight;
  if (a < -20) return kLeft;
  if (a > 30) return kRight;
  return kMiddle;
}

void drawLogo(pc::Machine& pc) {
  const int rows = titleHeight;
  if (rows != 200 && rows != 350) return;

  // The corner is turned about z, then about y, then about x.
  const double cZ = std::cos(logoState.logoAngleZ), sZ = std::sin(logoState.logoAngleZ);
  const double cY = std::cos(logoState.logoAngleY), sY = std::sin(logoState.logoAngleY);
  const double cX = std::cos(logoState.logoAngleX), sX = std::sin(logoState.logoAngleX);
  const double m00 = cZ * cY, m01 = -sZ * cY, m02 = sY;
  const double m10 = cZ * sX * sY + sZ * cX, m11 = cZ * cX - sZ * sX * sY, m12 = -sX * cY;
  const double m20 = sZ * sX - cZ * sY * cX, m21 = sZ * sY * cX + cZ * sX, m22 = cX * cY;

  // The 200-row title sees the logo from twice as far: half as large.
  const double f = rows == 200 ? 2 : 1;
  const double middle = rows / 2;
  const int count = std::clamp<int>(logoState.logoPolygonCount, 0, kLogoPolygons);
  for (int i = 0; i < count; ++i) {
    const LogoPolygon& l = logoState.logoPolygons[i];
    ScreenPolygon& s = logoState.screenPolygons[i];
    bool drawable = toWord(l.cornerCount, s.cornerCount) && toWord(l.colour, s.colour);
    double sum = 0;
    for (int c = 0; c < 4; ++c) {
      const LogoCorner& p = l.corner[c];
      const double X = m00 * p.x + m01 * p.y + m02 * p.z;
      const double Y = m10 * p.x + m11 * p.y + m12 * p.z;
      const double Z = m20 * p.x + m21 * p.y + m22 * p.z + f * logoState.logoDistance;
      sum += Z;
      if (!(Z > kNearestDepth)) {
        drawable = false;
        continue;
      }
      const double k = 1024 / Z;
      drawable = toWord(k * X + 320 + logoState.logoOffsetX, s.corner[c].x) && drawable;
      drawable = toWord(k * Y + middle + logoState.logoOffsetY, s.corner[c].y) && drawable;
    }
    logoState.depthSums[i] = sum;
    logoState.screenPolygonDrawable[i] = drawable;
  }

  if (rows == 200) {
    // Farthest first: the largest depth sum is filled first.
    for (int i = 1; i < count; ++i)
      for (int j = 0; j < i; ++j)
        if (logoState.depthSums[i] > logoState.depthSums[j]) exchangeEntries(i, j);
    for (int i = 0; i < count; ++i)
      if (logoState.screenPolygonDrawable[i]) fillPolygon(pc, logoState.screenPolygons[i]);
    return;
  }
  // The 350-row title fills the ten polygons in an order fixed by where the
  // viewer stands across the letters; a logo of fewer polygons fills those
  // it has.
  const double a = (m11 * m02 - m01 * m12) * logoState.logoDistance;
  for (int i : logoFillOrder(a))
    if (i < count && logoState.screenPolygonDrawable[i]) fillPolygon(pc, logoState.screenPolygons[i]);
}

void fillPolygon(pc::Machine& pc, const ScreenPolygon& p) {
  const int rows = spanRows();
  int top = rows, bottom = -1;
  for (const ScreenCorner& c : p.corner) {
    top = std::min<int>(top, c.y);
    bottom = std::max<int>(bottom, c.y);
  }
  top = std::max(top, 0);
  bottom = std::min(bottom, rows - 1);
  for (int row = top; row <= bottom; ++row) {
    logoState.spanLeft[row] = kTitleWidth;
    logoState.spanRight[row] = -1;
  }

  const ScreenCorner* c = p.corner;
  traceEdge(c[0].x, c[0].y, c[1].x, c[1].y);
  traceEdge(c[1].x, c[1].y, c[2].x, c[2].y);
  if (p.cornerCount == 3) {
    traceEdge(c[2].x, c[2].y, c[0].x, c[0].y);
  } else if (p.cornerCount == 4) {
    traceEdge(c[2].x, c[2].y, c[3].x, c[3].y);
    traceEdge(c[3].x, c[3].y, c[0].x, c[0].y);
  }

  setDrawColour(pc, p.colour);
  for (int row = top; row <= bottom; ++row) {
    if (logoState.spanRight[row] <= logoState.spanLeft[row]) continue;  // a single pixel is not drawn
    // Corners off the screen give spans that reach past its edges.
    const int left = std::max<int>(logoState.spanLeft[row], 0);
    const int right = std::min<int>(logoState.spanRight[row], kTitleWidth - 1);
    if (left > right) continue;
    moveTo(pc, static_cast<std::int16_t>(left), static_cast<std::int16_t>(row));
    lineTo(pc, static_cast<std::int16_t>(right), static_cast<std::int16_t>(row));
  }
}

void traceEdge(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  if (dy <= dx) {
    int x = x0, y = y0, endX = x1, endY = y1;
    if (x1 < x0) {
      x = x1, y = y1, endX = x0, endY = y0;
    }
    const int yStep = dy == 0 ? 0 : (endY > y ? 1 : -1);
    int e = 2 * dy - dx;
    for (;;) {
      recordPoint(x, y);
      if (x == endX) break;
      ++x;
      if (e >= 0) {
        y += yStep;
        e += 2 * (dy - dx);
      } else {
        e += 2 * dy;
      }
    }
  } else {
    int x = x0, y = y0, endX = x1, endY = y1;
    if (y1 < y0) {
      x = x1, y = y1, endX = x0, endY = y0;
    }
    const int xStep = dx == 0 ? 0 : (endX > x ? 1 : -1);
    int e = 2 * dx - dy;
    for (;;) {
      recordPoint(x, y);
      if (y == endY) break;
      ++y;
      if (e >= 0) {
        x += xStep;
        e += 2 * (dx - dy);
      } else {
        e += 2 * dx;
      }
    }
  }
}

void advanceLogo() {
  logoState.logoOffsetX += logoState.logoOffsetXIncrement;
  logoState.logoOffsetY += logoState.logoOffsetYIncrement;
  logoState.logoDistance += logoState.logoDistanceIncrement;
  logoState.logoAngleZ += logoState.logoAngleZIncrement;
  logoState.logoAngleY += logoState.logoAngleYIncrement;
  logoState.logoAngleX += logoState.logoAngleXIncrement;
}

}  // namespace stackle
