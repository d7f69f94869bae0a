/*
 * Writes a 16-bit PCM WAV file in three steps. The constructor writes a 44-byte header whose two
 * length fields are 0, write() appends samples as little-endian bytes and counts them in
 * dataBytes_, and close() seeks back to fill in both lengths. ok_ records whether every write so
 * far succeeded.
 */
#include "host/wav_writer.h"

#include <bit>
#include <limits>
#include <stdexcept>
#include <vector>

namespace host {

namespace {

constexpr long kRiffSizeAt = 4;
// The data length follows the 36 bytes of RIFF and "fmt " headers and the 4-byte "data" tag.
constexpr long kDataSizeAt = 40;
// The RIFF length is 36 + dataBytes_, so capping data here keeps that sum within 32 bits.
constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - 36;

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Both helpers append little-endian, low byte first, as WAV requires.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void putTag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

WavWriter::WavWriter(const std::string& path, int rate, int channels)
    : file_(std::fopen(path.c_str(), "wb")), channels_(channels) {
  if (!file_) throw std::runtime_error("cannot write " + path);
  // RIFF header, "fmt " chunk (PCM, 16-bit) and the "data" chunk's header;
  // the two lengths stay 0 until close().
  std::vector<std::uint8_t> h;
  putTag(h, "RIFF");
  put32(h, 0);
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  put32(h, 16);
  put16(h, 1);
  put16(h, static_cast<std::uint32_t>(channels));
  put32(h, static_cast<std::uint32_t>(rate));
  // Bytes per second: at 44100 Hz stereo, 44100 * 2 * 2 = 176400.
  put32(h, static_cast<std::uint32_t>(rate * channels * 2));
  put16(h, static_cast<std::uint32_t>(channels * 2));
  put16(h, 16);
  putTag(h, "data");
  put32(h, 0);
  ok_ = std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

WavWriter::~WavWriter() { close(); }

void WavWriter::write(const std::int16_t* samples, std::size_t frames) {
  if (!file_) return;
  std::size_t n = frames * static_cast<std::size_t>(channels_);
  // The lengths are 32-bit: a file that would outgrow them stops growing.
  if (dataBytes_ + 2 * n > kMaxData) return;
  if constexpr (std::endian::native == std::endian::little) {
    // The samples in memory are already the file's bytes.
    ok_ = ok_ && std::fwrite(samples, sizeof *samples, n, file_) == n;
  } else {
    std::vector<std::uint8_t> bytes(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = static_cast<std::uint16_t>(samples[i]);
      bytes[2 * i] = static_cast<std::uint8_t>(v);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    ok_ = ok_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }
  // Only blocks that passed the size check are counted, so the header matches the bytes actually
  // written.
  dataBytes_ += 2 * n;
}

bool WavWriter::close() {
  if (!file_) return ok_;
  std::vector<std::uint8_t> riff, data;
  put32(riff, static_cast<std::uint32_t>(36 + dataBytes_));
  put32(data, static_cast<std::uint32_t>(dataBytes_));
  ok_ = ok_ && std::fseek(file_, kRiffSizeAt, SEEK_SET) == 0 && std::fwrite(riff.data(), 1, 4, file_) == 4;
  ok_ = ok_ && std::fseek(file_, kDataSizeAt, SEEK_SET) == 0 && std::fwrite(data.data(), 1, 4, file_) == 4;
  // fclose runs even after an earlier failure, so the file is always released.
  ok_ = std::fclose(file_) == 0 && ok_;
  // A second close(), such as the destructor's, returns the stored ok_ without touching the file.
  file_ = nullptr;
  return ok_;
}

}  // namespace host
