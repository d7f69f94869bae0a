// loudness: figures of 48 kHz 16-bit WAV captures.
//
//   loudness [--from S] [--to S] FILE...      integrated LUFS, peak dBFS and
//                                             DC (mean) of each file
//   loudness --tone HZ [--from S] [--to S] FILE...
//                                             level of the component at HZ
//   loudness --mix A B OFFSET -o OUT          B added to A from OFFSET seconds
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "loudness.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  double from = 0, to = 1e9, tone = -1;
  std::vector<std::string> files;
  try {
    if (!args.empty() && args[0] == "--mix") {
      if (args.size() != 6 || args[4] != "-o") {
        std::fprintf(stderr, "usage: loudness --mix A B OFFSET -o OUT\n");
        return 2;
      }
      loudness::writeWav(args[5], loudness::mix(loudness::readWav(args[1]), loudness::readWav(args[2]), std::stod(args[3])));
      return 0;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--from" && i + 1 < args.size()) from = std::stod(args[++i]);
      else if (args[i] == "--to" && i + 1 < args.size()) to = std::stod(args[++i]);
      else if (args[i] == "--tone" && i + 1 < args.size()) tone = std::stod(args[++i]);
      else files.push_back(args[i]);
    }
    if (files.empty()) {
      std::fprintf(stderr, "usage: loudness [--from S] [--to S] [--tone HZ] FILE...\n");
      return 2;
    }
    for (const std::string& f : files) {
      loudness::Stereo s = loudness::slice(loudness::readWav(f), from, to);
      if (tone > 0)
        std::printf("%s tone %.0f Hz %.1f dBFS\n", f.c_str(), tone, loudness::toneDbfs(s, tone, 400));
      else
        std::printf("%s %.1f LUFS peak %.1f dBFS mean %.5f\n", f.c_str(), loudness::integratedLufs(s),
                    loudness::peakDbfs(s), loudness::meanLevel(s, 0, 1e9));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "loudness: %s\n", e.what());
    return 1;
  }
  return 0;
}
