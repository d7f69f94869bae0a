#include "host/scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Two rows of pixels mixed byte by byte, each colour on its own, 32 bytes
// at a time: (a * (256 - weight) + b * weight) / 256, rounded down, so
// that equal pixels give themselves back; with `weights`, one weight for
// each byte. On x86-64 made twice, the wider form chosen where the
// processor has AVX2.
constexpr std::size_t kLanes = 32;
using Bytes = std::uint8_t __attribute__((vector_size(kLanes)));
using Words = std::uint16_t __attribute__((vector_size(2 * kLanes)));
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BLEND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BLEND_CLONES
#endif

BLEND_CLONES void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes,
                            std::uint32_t weight) {
  auto keep = static_cast<std::uint16_t>(256 - weight), toward = static_cast<std::uint16_t>(weight);
  std::size_t i = 0;
  for (; i + kLanes <= bytes; i += kLanes) {
    Bytes x, y;
    std::memcpy(&x, a + i, kLanes);
    std::memcpy(&y, b + i, kLanes);
    Words sum = __builtin_convertvector(x, Words) * keep + __builtin_convertvector(y, Words) * toward;
    Bytes mixed = __builtin_convertvector(sum >> 8, Bytes);
    std::memcpy(out + i, &mixed, kLanes);
  }
  for (; i < bytes; ++i) out[i] = static_cast<std::uint8_t>((a[i] * keep + b[i] * toward) >> 8);
}

BLEND_CLONES void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes,
                            const std::uint8_t* weights) {
  std::size_t i = 0;
  for (; i + kLanes <= bytes; i += kLanes) {
    Bytes x, y, w;
    std::memcpy(&x, a + i, kLanes);
    std::memcpy(&y, b + i, kLanes);
    std::memcpy(&w, weights + i, kLanes);
    Words toward = __builtin_convertvector(w, Words), keep = 256 - toward;
    Words sum = __builtin_convertvector(x, Words) * keep + __builtin_convertvector(y, Words) * toward;
    Bytes mixed = __builtin_convertvector(sum >> 8, Bytes);
    std::memcpy(out + i, &mixed, kLanes);
  }
  for (; i < bytes; ++i) out[i] = static_cast<std::uint8_t>((a[i] * (256 - weights[i]) + b[i] * weights[i]) >> 8);
}

}  // namespace

std::vector<Scaler::Tap> Scaler::taps(int pictureSize, int areaSize, bool linear) {
  std::vector<Tap> result(static_cast<std::size_t>(areaSize));
  auto size = static_cast<std::int64_t>(pictureSize), area = static_cast<std::int64_t>(areaSize);
  for (std::int64_t i = 0; i < area; ++i) {
    Tap& tap = result[static_cast<std::size_t>(i)];
    if (!linear) {
      tap.near = tap.far = static_cast<int>(i * size / area);
      continue;
    }
    // The area pixel's centre in the picture, in 256ths of a picture
    // pixel from the first pixel's centre: ((i + 1/2) * size / area - 1/2).
    std::int64_t at = ((2 * i + 1) * size - area) * 256 / (2 * area);
    at = std::clamp<std::int64_t>(at, 0, (size - 1) * 256);
    tap.near = static_cast<int>(at / 256);
    tap.weight = static_cast<std::uint32_t>(at % 256);
    tap.far = tap.weight ? tap.near + 1 : tap.near;
  }
  return result;
}

bool Scaler::configure(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight, bool linear) {
  pictureWidth = std::max(pictureWidth, 1);
  pictureHeight = std::max(pictureHeight, 1);
  areaWidth = std::max(areaWidth, 1);
  areaHeight = std::max(areaHeight, 1);
  if (pictureWidth == pictureWidth_ && pictureHeight == pictureHeight_ && areaWidth == areaWidth_ &&
      areaHeight == areaHeight_ && linear == linear_ && !columns_.empty())
    return false;
  pictureWidth_ = pictureWidth;
  pictureHeight_ = pictureHeight;
  areaWidth_ = areaWidth;
  areaHeight_ = areaHeight;
  linear_ = linear;
  columns_ = taps(pictureWidth, areaWidth, linear);
  sameWidth_ = pictureWidth == areaWidth;
  rows_ = taps(pictureHeight, areaHeight, linear);
  auto width = static_cast<std::size_t>(areaWidth);
  for (WideRow& wide : wide_) wide.pixels.assign(width, 0);
  nearPixels_.assign(width, 0);
  farPixels_.assign(width, 0);
  columnWeights_.resize(width * 4);
  for (std::size_t x = 0; x < width; ++x)
    for (std::size_t k = 0; k < 4; ++k) columnWeights_[x * 4 + k] = static_cast<std::uint8_t>(columns_[x].weight);
  return true;
}

Span Scaler::reached(const std::vector<Tap>& taps, Span picture) {
  Span reached{static_cast<int>(taps.size()), 0};
  for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
    const Tap& tap = taps[static_cast<std::size_t>(i)];
    bool depends = (tap.near >= picture.first && tap.near < picture.last) ||
                   (tap.weight && tap.far >= picture.first && tap.far < picture.last);
    if (!depends) continue;
    reached.first = std::min(reached.first, i);
    reached.last = i + 1;
  }
  if (reached.empty()) return {};
  return reached;
}

const std::uint8_t* Scaler::wideRow(const std::uint32_t* picture, int row, Span columns) {
  const std::uint32_t* from = picture + static_cast<std::size_t>(row) * static_cast<std::size_t>(pictureWidth_);
  // As wide as the picture: the picture's own row.
  if (sameWidth_) return reinterpret_cast<const std::uint8_t*>(from + columns.first);
  for (const WideRow& wide : wide_)
    if (wide.row == row) return reinterpret_cast<const std::uint8_t*>(wide.pixels.data() + columns.first);
  // Rows come top to bottom: the one further up is needed no more (the
  // other row of a blend is never above the row being made).
  int slot = wide_[0].row < wide_[1].row ? 0 : 1;
  WideRow& wide = wide_[slot];
  wide.row = row;
  auto* to = reinterpret_cast<std::uint8_t*>(wide.pixels.data() + columns.first);
  if (!linear_) {
    std::uint32_t* pixels = wide.pixels.data();
    for (int x = columns.first; x < columns.last; ++x) pixels[x] = from[columns_[static_cast<std::size_t>(x)].near];
    return to;
  }
  // The two picture pixels of each column side by side, then mixed many
  // at a time.
  std::uint32_t* nearPixels = nearPixels_.data();
  std::uint32_t* farPixels = farPixels_.data();
  for (int x = columns.first; x < columns.last; ++x) {
    const Tap& tap = columns_[static_cast<std::size_t>(x)];
    nearPixels[x] = from[tap.near];
    farPixels[x] = from[tap.far];
  }
  auto first = static_cast<std::size_t>(columns.first);
  blendRows(reinterpret_cast<const std::uint8_t*>(nearPixels + first),
            reinterpret_cast<const std::uint8_t*>(farPixels + first), to,
            static_cast<std::size_t>(columns.last - columns.first) * 4, columnWeights_.data() + first * 4);
  return to;
}

void Scaler::draw(const std::uint32_t* picture, std::uint32_t* area, std::size_t pitch, Span rows, Span columns) {
  // The picture may have changed since the last call.
  for (WideRow& wide : wide_) wide.row = -1;
  rows.first = std::max(rows.first, 0);
  rows.last = std::min(rows.last, areaHeight_);
  columns.first = std::max(columns.first, 0);
  columns.last = std::min(columns.last, areaWidth_);
  if (rows.empty() || columns.empty()) return;
  auto bytes = static_cast<std::size_t>(columns.last - columns.first) * 4;
  for (int y = rows.first; y < rows.last; ++y) {
    const Tap& tap = rows_[static_cast<std::size_t>(y)];
    auto* out = reinterpret_cast<std::uint8_t*>(area + static_cast<std::size_t>(y) * pitch + columns.first);
    const std::uint8_t* near = wideRow(picture, tap.near, columns);
    if (!tap.weight) {
      std::memcpy(out, near, bytes);
      continue;
    }
    const std::uint8_t* far = wideRow(picture, tap.far, columns);
    blendRows(near, far, out, bytes, tap.weight);
  }
}

}  // namespace host
