// A 16-bit PCM WAV file written as it goes: the header's lengths are filled
// in when it is closed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class WavWriter {
 public:
  // Throws std::runtime_error when the file cannot be written.
  WavWriter(const std::string& path, int rate, int channels);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Interleaved frames of `channels` samples each.
  void write(const std::int16_t* samples, std::size_t frames);
  // Completes the header; further writes are ignored. Returns false if any
  // write failed.
  bool close();

 private:
  std::FILE* file_;
  int channels_;
  std::uint64_t dataBytes_ = 0;
  bool ok_ = true;
};

}  // namespace host
