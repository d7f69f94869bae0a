// Loudness of a recording as a listener would judge it: integrated loudness
// with K-weighting and gating (the broadcast loudness measure, in LUFS), and
// the few other figures the sound checks need. Everything works on 48 kHz
// stereo 16-bit WAV files, the form the game's --audio captures take.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace loudness {

struct Stereo {
  double rate = 48000;
  std::vector<float> left, right;  // -1..1
  std::size_t frames() const { return left.size(); }
};

// Reads a 16-bit PCM WAV file (mono or stereo); throws std::runtime_error
// when it is not one.
Stereo readWav(const std::string& path);
Stereo parseWav(const std::string& bytes);
void writeWav(const std::string& path, const Stereo& s);

// The part of `s` from `fromSeconds` to `toSeconds` (clamped to its length).
Stereo slice(const Stereo& s, double fromSeconds, double toSeconds);
// `a` with `b` added from `offsetSeconds` on; as long as the longer of them.
Stereo mix(const Stereo& a, const Stereo& b, double offsetSeconds);

// Integrated loudness in LUFS: K-weighted mean square over 400 ms blocks
// overlapping by 75 %, gated at -70 LUFS and then 10 LU below the mean of the
// blocks that passed. -inf (as -200) when nothing passes the gates.
double integratedLufs(const Stereo& s);
// Largest absolute sample, in dBFS (-200 for silence).
double peakDbfs(const Stereo& s);
// Mean of the left channel over [from, to) seconds, as a fraction of full scale.
double meanLevel(const Stereo& s, double fromSeconds, double toSeconds);
// Level of the component at `hz` (a windowed single-frequency transform of
// the left channel), in dBFS of a sine's peak; `bandHz` wide around it the
// strongest bin counts.
double toneDbfs(const Stereo& s, double hz, double bandHz);

constexpr double kSilence = -200;

}  // namespace loudness
