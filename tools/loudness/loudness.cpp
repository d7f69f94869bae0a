/*
 * Reads, writes, cuts and mixes 16-bit PCM WAV audio held as float samples in -1..1, and measures
 * it. parseWav walks the RIFF chunks and copies a mono data chunk into both channels, while
 * writeWav always writes stereo. integratedLufs passes each channel through kWeightedSquares,
 * averages the squared output over overlapping blocks, then applies an absolute gate and a
 * relative gate. peakDbfs, meanLevel and toneDbfs each take their own single pass over the samples
 * and return kSilence where a logarithm of zero would arise.
 */
#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace loudness {

namespace {

// The top byte is widened to uint32 before its shift so it cannot land in int's sign bit; the
// caller must have four bytes from at onward.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// One second-order section, direct form I.
struct Biquad {
  double b0, b1, b2, a1, a2;
  // These hold the previous two inputs and outputs, starting at zero, so the filter behaves as if
  // silence came before the first sample.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The K-weighting filter's two stages, designed for any rate from their
// analog prototypes (a high shelf of +4 dB above about 1.5 kHz, then a
// high-pass at about 38 Hz); at 48 kHz they give the published coefficients.
std::vector<double> kWeightedSquares(const std::vector<float>& x, double rate) {
  const double pi = std::numbers::pi;
  Biquad shelf{}, highPass{};
  {
    double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
    // Bilinear transform with a prewarped frequency: at 48000 Hz, k = tan(pi * 1681.97 / 48000),
    // about 0.110.
    double k = std::tan(pi * f0 / rate);
    double vh = std::pow(10.0, g / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
  {
    double f0 = 38.13547087602444, q = 0.5003270373238773;
    double k = std::tan(pi * f0 / rate);
    double a0 = 1 + k / q + k * k;
    highPass = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
  std::vector<double> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The shelf runs first, then the high-pass; squaring gives the per-sample power that the
    // blocks later average.
    double y = highPass(shelf(x[i]));
    out[i] = y * y;
  }
  return out;
}

}  // namespace

Stereo parseWav(const std::string& b) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error("not a WAV file");
  Stereo s;
  int channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::string id = b.substr(at, 4);
    std::size_t size = le32(b, at + 4), body = at + 8;
    // Clamped to the bytes that remain, so a truncated chunk yields the frames actually present
    // instead of reading past the end.
    size = std::min(size, b.size() - body);
    // The data branch relies on bits and channels set here, so a data chunk that comes before fmt
    // fails its check.
    if (id == "fmt " && size >= 16) {
      if (le16(b, body) != 1) throw std::runtime_error("not PCM");
      channels = le16(b, body + 2);
      s.rate = le32(b, body + 4);
      bits = le16(b, body + 14);
    } else if (id == "data") {
      if (bits != 16 || (channels != 1 && channels != 2)) throw std::runtime_error("not 16-bit mono or stereo");
      // Only whole frames count: 1001 data bytes in stereo give 250 frames, and the last byte is
      // dropped.
      std::size_t frames = size / (2 * static_cast<std::size_t>(channels));
      s.left.resize(frames);
      s.right.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        std::size_t p = body + i * 2 * static_cast<std::size_t>(channels);
        s.left[i] = static_cast<std::int16_t>(le16(b, p)) / 32768.0f;
        s.right[i] = channels == 2 ? static_cast<std::int16_t>(le16(b, p + 2)) / 32768.0f : s.left[i];
      }
      return s;
    }
    // Chunks are padded to an even length: a 7-byte chunk at 12 puts the next header at 12 + 8 + 7
    // + 1 = 28.
    at = body + size + (size & 1);
  }
  throw std::runtime_error("no data chunk");
}

Stereo readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return parseWav(std::string(std::istreambuf_iterator<char>(in), {}));
}

void writeWav(const std::string& path, const Stereo& s) {
  // The four ? bytes hold the place of the RIFF size until the end, when the total length is
  // known.
  std::string b = "RIFF????WAVEfmt ";
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&](int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  put32(16);
  put16(1);
  put16(2);
  put32(static_cast<std::uint32_t>(s.rate));
  put32(static_cast<std::uint32_t>(s.rate) * 4);
  put16(4);
  put16(16);
  b += "data";
  put32(static_cast<std::uint32_t>(s.frames() * 4));
  for (std::size_t i = 0; i < s.frames(); ++i)
    for (float v : {s.left[i], s.right[i]}) put16(static_cast<int>(std::lrint(std::clamp(v, -1.0f, 32767 / 32768.0f) * 32768)));
  std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  std::ofstream out(path, std::ios::binary);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Stereo slice(const Stereo& s, double from, double to) {
  auto at = [&](double t) { return std::min(s.frames(), static_cast<std::size_t>(std::max(0.0, t) * s.rate)); };
  std::size_t a = at(from), b = std::max(a, at(to));
  Stereo out;
  out.rate = s.rate;
  out.left.assign(s.left.begin() + static_cast<std::ptrdiff_t>(a), s.left.begin() + static_cast<std::ptrdiff_t>(b));
  out.right.assign(s.right.begin() + static_cast<std::ptrdiff_t>(a), s.right.begin() + static_cast<std::ptrdiff_t>(b));
  return out;
}

Stereo mix(const Stereo& a, const Stereo& b, double offsetSeconds) {
  // b's frames are placed at a's rate, and a negative offset counts as zero.
  std::size_t offset = static_cast<std::size_t>(std::max(0.0, offsetSeconds) * a.rate);
  Stereo out = a;
  // For example, a of 100 frames, offset 80 and b of 50 frames give 130 frames, the last 30 taken
  // from b alone.
  std::size_t n = std::max(a.frames(), offset + b.frames());
  out.left.resize(n);
  out.right.resize(n);
  for (std::size_t i = 0; i < b.frames(); ++i) {
    out.left[offset + i] += b.left[i];
    out.right[offset + i] += b.right[i];
  }
  return out;
}

double integratedLufs(const Stereo& s) {
  std::vector<double> l = kWeightedSquares(s.left, s.rate), r = kWeightedSquares(s.right, s.rate);
  // At 48000 Hz a block is 19200 frames and the step is 4800, which gives the 75 % overlap.
  const std::size_t block = static_cast<std::size_t>(0.4 * s.rate), step = block / 4;
  if (s.frames() < block) return kSilence;
  // Running sums make each block's mean square one subtraction.
  std::vector<double> sum(s.frames() + 1, 0.0);
  for (std::size_t i = 0; i < s.frames(); ++i) sum[i + 1] = sum[i] + l[i] + r[i];
  std::vector<double> blocks;
  // A trailing partial block is dropped: one second at 48000 Hz gives blocks starting at 0, 4800,
  // ... 28800, seven in all.
  for (std::size_t at = 0; at + block <= s.frames(); at += step) blocks.push_back((sum[at + block] - sum[at]) / double(block));
  auto lufs = [](double z) { return z > 0 ? -0.691 + 10 * std::log10(z) : kSilence; };
  auto gatedMean = [&](double gate) {
    double total = 0;
    std::size_t n = 0;
    for (double z : blocks)
      if (lufs(z) > gate) {
        total += z;
        ++n;
      }
    return n ? total / double(n) : 0.0;
  };
  double absolute = gatedMean(-70);
  if (absolute <= 0) return kSilence;
  // Relative gate: if the absolute-gated blocks average to -20 LUFS, only blocks above -30 are
  // averaged again. If none pass, lufs(0) gives kSilence.
  return lufs(gatedMean(lufs(absolute) - 10));
}

double peakDbfs(const Stereo& s) {
  float p = 0;
  for (std::size_t i = 0; i < s.frames(); ++i) p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
  return p > 0 ? 20 * std::log10(p) : kSilence;
}

double meanLevel(const Stereo& s, double from, double to) {
  std::size_t a = std::min(s.frames(), static_cast<std::size_t>(from * s.rate));
  std::size_t b = std::min(s.frames(), static_cast<std::size_t>(to * s.rate));
  double total = 0;
  for (std::size_t i = a; i < b; ++i) total += s.left[i];
  return b > a ? total / double(b - a) : 0;
}

double toneDbfs(const Stereo& s, double hz, double bandHz) {
  // Hann-windowed transform at a few frequencies across the band; the
  // window's coherent gain of one half is taken back out.
  const std::size_t n = s.frames();
  if (n < 2) return kSilence;
  double best = 0;
  // Frequencies step by half the resolution, but never less than 0.5 Hz. One second at 48000 Hz
  // steps by 24 Hz, so 1000 Hz with a 400 Hz band tries 800 to 1200, seventeen points.
  const double resolution = s.rate / double(n);
  for (double f = hz - bandHz / 2; f <= hz + bandHz / 2; f += std::max(resolution / 2, 0.5)) {
    double re = 0, im = 0, w = 2 * std::numbers::pi * f / s.rate;
    for (std::size_t i = 0; i < n; ++i) {
      double win = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
      re += win * s.left[i] * std::cos(w * double(i));
      im += win * s.left[i] * std::sin(w * double(i));
    }
    // Doubling the magnitude and dividing by the window's sum, about n/2, makes a full-scale sine
    // read near 1, that is 0 dBFS.
    best = std::max(best, 2 * std::hypot(re, im) / (0.5 * double(n)));
  }
  return best > 0 ? 20 * std::log10(best) : kSilence;
}

}  // namespace loudness
