// The title screen's solid 3-D logo: flat polygons with three-dimensional
// corners, turned, put in perspective, ordered back to front and filled with
// horizontal spans on the active page.
#pragma once
#include <array>
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

struct LogoCorner {
  double x, y, z;
};

struct LogoPolygon {
  double cornerCount;  // 3 or 4
  double colour;
  LogoCorner corner[4];  // four are always stored and turned
};

struct ScreenCorner {
  std::int16_t x, y;
};

struct ScreenPolygon {
  std::int16_t cornerCount;
  std::int16_t colour;
  ScreenCorner corner[4];
};

constexpr int kLogoPolygons = 16;
constexpr int kSpanRows = 350;
constexpr int kTitleWidth = 640;

// The logo's records.
struct LogoState {
  // The motion, in the order of the logo file.
  double logoOffsetX = 0, logoOffsetY = 0, logoDistance = 0;
  double logoOffsetXIncrement = 0, logoOffsetYIncrement = 0, logoDistanceIncrement = 0;
  double logoAngleZ = 0, logoAngleY = 0, logoAngleX = 0;
  double logoAngleZIncrement = 0, logoAngleYIncrement = 0, logoAngleXIncrement = 0;

  LogoPolygon logoPolygons[kLogoPolygons] = {};
  ScreenPolygon screenPolygons[kLogoPolygons] = {};
  double depthSums[kLogoPolygons] = {};
  // Whether screen polygon i has a defined projection this frame; it moves
  // with its polygon when the polygons are ordered by depth.
  bool screenPolygonDrawable[kLogoPolygons] = {};
  std::int16_t logoPolygonCount = 0;

  std::int16_t spanLeft[kSpanRows] = {};
  std::int16_t spanRight[kSpanRows] = {};
};
extern LogoState logoState;
void resetLogo();

// Reads "dalsign.3d", or sets the built-in logo when there is none.
void loadLogo(pc::Machine& pc);
void drawLogo(pc::Machine& pc);
void advanceLogo();
void fillPolygon(pc::Machine& pc, const ScreenPolygon& p);
void traceEdge(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// The fixed filling order of the ten polygons on the 350-row title, chosen
// by where the viewer stands across the letters (a).
const std::array<int, 10>& logoFillOrder(double a);

}  // namespace stackle
