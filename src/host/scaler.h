// The adapter's picture enlarged into an area of the window's own pixels, a
// band of rows at a time: where the window is drawn by the processor, only
// the rows a new picture changed are scaled and handed to the window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Rows or columns [first, last).
struct Span {
  int first = 0, last = 0;
  bool empty() const { return first >= last; }
};

class Scaler {
 public:
  // A picture of pictureWidth x pictureHeight pixels into an area of
  // areaWidth x areaHeight: each area pixel takes the picture pixel it
  // falls in (nearest), or with linear a blend of the two nearest
  // picture pixels across and the two down, by distance. True when the
  // sizes or the filter differ from the last call (the whole area must be
  // drawn then). Sizes below 1 are taken as 1.
  bool configure(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight, bool linear);

  // The area's rows (columns) that depend on the picture's rows (columns)
  // `picture`.
  Span rowsReached(Span picture) const { return reached(rows_, picture); }
  Span columnsReached(Span picture) const { return reached(columns_, picture); }

  // Draws the part `rows` x `columns` of the area from the picture
  // (pictureWidth pixels a row, 0x00RRGGBB) into `area` (its top left
  // pixel; `pitch` pixels from one row to the next).
  void draw(const std::uint32_t* picture, std::uint32_t* area, std::size_t pitch, Span rows, Span columns);

 private:
  // One area column's or row's source: the blend of picture pixels
  // `near` and `far`, `weight` 256ths of the way to `far`.
  struct Tap {
    int near = 0, far = 0;
    std::uint32_t weight = 0;
  };
  static std::vector<Tap> taps(int pictureSize, int areaSize, bool linear);
  static Span reached(const std::vector<Tap>& taps, Span picture);
  // A picture row scaled across (the area's columns `columns`), kept for
  // the next area row that needs it.
  const std::uint8_t* wideRow(const std::uint32_t* picture, int row, Span columns);

  int pictureWidth_ = 0, pictureHeight_ = 0, areaWidth_ = 0, areaHeight_ = 0;
  bool linear_ = false;
  bool sameWidth_ = false;  // each column the picture's own
  std::vector<Tap> columns_, rows_;
  struct WideRow {
    int row = -1;
    std::vector<std::uint32_t> pixels;
  };
  WideRow wide_[2];
  // Scratch for widening a row: each column's two picture pixels, and its
  // weight for each of a pixel's four bytes.
  std::vector<std::uint32_t> nearPixels_, farPixels_;
  std::vector<std::uint8_t> columnWeights_;
};

}  // namespace host
