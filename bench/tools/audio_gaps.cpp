// Compares what a sound device played (SDL's disk driver writes it raw) with
// the headless capture of the same scripted run, 16-bit stereo at 48 kHz:
//   audio_gaps PLAYED.raw|.wav CAPTURE.wav [MIN_FRAMES]
// Prints
//  - gaps: silent stretches (exactly 0 for at least MIN_FRAMES,
//    default 32, between sounding frames) in what was played with no silent
//    stretch in the capture near the same place: the sound stopped where
//    the game's did not;
//  - identical: the share of 0.1 s blocks of the capture found unchanged in
//    what was played, looked for first within 10 ms of where the block
//    before was found, then within 2 s (the rate control moves the stream
//    where it resamples).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr long kRate = 48000;

// Left channel only: both carry the same mono mix.
std::vector<std::int16_t> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = bytes.size() >= 44 && std::memcmp(bytes.data(), "RIFF", 4) == 0 ? 44 : 0;
  std::vector<std::int16_t> left;
  left.reserve((bytes.size() - start) / 4);
  for (std::size_t i = start; i + 4 <= bytes.size(); i += 4) {
    std::int16_t l;
    std::memcpy(&l, &bytes[i], 2);
    left.push_back(l);
  }
  return left;
}

struct Run {
  long start, length;
};

std::vector<Run> silentRuns(const std::vector<std::int16_t>& a, long minimum) {
  std::vector<Run> runs;
  long run = 0;
  bool seen = false;
  for (long i = 0; i < static_cast<long>(a.size()); ++i) {
    if (a[static_cast<std::size_t>(i)] == 0) {
      ++run;
      continue;
    }
    if (run >= minimum && seen) runs.push_back({i - run, run});
    run = 0;
    seen = true;
  }
  return runs;
}

long firstSound(const std::vector<std::int16_t>& a) {
  auto it = std::find_if(a.begin(), a.end(), [](std::int16_t v) { return v != 0; });
  return it == a.end() ? -1 : static_cast<long>(it - a.begin());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: audio_gaps PLAYED.raw|.wav CAPTURE.wav [MIN_FRAMES]\n");
    return 2;
  }
  std::vector<std::int16_t> played = load(argv[1]), capture = load(argv[2]);
  long minimum = argc > 3 ? std::atol(argv[3]) : 32;
  long p0 = firstSound(played), c0 = firstSound(capture);
  if (p0 < 0 || c0 < 0) {
    std::printf("no sound in %s\n", p0 < 0 ? argv[1] : argv[2]);
    return 1;
  }
  long offset = p0 - c0;  // played frame = capture frame + offset, at first
  long compared = std::min(static_cast<long>(played.size()) - std::max(offset, 0L), static_cast<long>(capture.size()));

  // Gaps: silent runs played where the capture has none within 1 s.
  std::vector<Run> capturedRuns = silentRuns(capture, minimum);
  int gaps = 0;
  std::string where;
  for (const Run& r : silentRuns(played, minimum)) {
    long at = r.start - offset;
    if (at >= compared) break;
    bool inCapture = std::any_of(capturedRuns.begin(), capturedRuns.end(),
                                 [&](const Run& c) { return std::labs(c.start - at) < kRate; });
    if (inCapture) continue;
    ++gaps;
    if (gaps <= 20) where += " " + std::to_string(at / (kRate / 100) / 100.0).substr(0, 6) + "s/" + std::to_string(r.length);
  }

  // Identity, block by block, following small moves of the stream.
  // A block not found near is looked for further off (up to 2 s): where
  // the stream was resampled for a while (played into place after a late
  // start or a stall) it comes back unchanged at another distance.
  constexpr long kBlock = kRate / 10, kSearch = kRate / 100, kFar = 2 * kRate;
  long blocks = 0, same = 0, shift = offset;
  auto find = [&](long b, long around, long reach) {
    const std::int16_t* want = &capture[static_cast<std::size_t>(b)];
    for (long d = 0; d <= 2 * reach; ++d) {
      long s = around + (d % 2 ? (d + 1) / 2 : -d / 2);  // nearest first
      if (b + s < 0 || b + s + kBlock > static_cast<long>(played.size())) continue;
      if (played[static_cast<std::size_t>(b + s)] == want[0] &&
          std::equal(want, want + kBlock, &played[static_cast<std::size_t>(b + s)])) {
        shift = s;
        return true;
      }
    }
    return false;
  };
  for (long b = 0; b + kBlock <= compared; b += kBlock, ++blocks)
    if (find(b, shift, kSearch) || find(b, shift, kFar)) ++same;
  std::printf("played %.1f s, compared %.1f s: %d gaps of >= %ld silent frames%s; identical blocks %.2f%% (%ld of %ld)\n",
              double(played.size()) / kRate, double(compared) / kRate, gaps, minimum,
              gaps ? (" at" + where).c_str() : "", blocks ? 100.0 * double(same) / double(blocks) : 0.0, same, blocks);
  return 0;
}
