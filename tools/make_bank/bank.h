// The FM instrument bank "insts.dat" and its text source.
//
// The bank holds 256 records of 33 bytes: a 20-byte name, the 11 register
// bytes d0-d10 of one two-operator patch, and two spare bytes. The text
// source describes each patch by the fields of the chip's registers; see
// data/instruments.txt.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bank {

constexpr int kInstruments = 256;
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kRecordSize = 33;

struct Patch {
  std::string name;
  // d0-d4 carrier registers 20h, 40h, 60h, 80h, E0h; d5-d9 the modulator's;
  // d10 register C0h (feedback and connection).
  std::array<std::uint8_t, 11> data{};
};

class BankError : public std::runtime_error {
 public:
  BankError(int line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// All 256 patches from the text source; records it does not name get its
// default patch.
std::vector<Patch> compileBank(const std::string& text);
std::string encodeBank(const std::vector<Patch>& patches);
// Returns false unless the bytes are a whole bank.
bool decodeBank(const std::string& bytes, std::vector<Patch>& patches);

}  // namespace bank
