/*
 * Turns a text description of instrument patches into a full table of Patch records, and packs and
 * unpacks that table as fixed-size byte records. compileBank tokenizes the whole text, then
 * Reader::read walks the tokens and hands each instrument or default body to patch, which sets bit
 * fields in the patch's data bytes. Slots left undefined get copies of the default. Each error
 * throws BankError with the line of the offending word, or 0 when no word is to blame.
 */
#include "make_bank/bank.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

namespace bank {
namespace {

[[noreturn]] void fail(int line, const std::string& reason) { throw BankError(line, reason); }

struct Token {
  std::string text;
  int line = 0;
  bool quoted = false;
};

// Words separated by white space; "quoted names" keep their spaces; '#'
// at the start of a word comments out the rest of the line.
std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> tokens;
  int line = 1;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      std::size_t close = text.find('"', i + 1);
      // A name must close on its own line: a newline before the closing quote, or no closing quote
      // at all, is an error.
      if (close == std::string::npos || text.find('\n', i) < close) fail(line, "unterminated name");
      tokens.push_back({text.substr(i + 1, close - i - 1), line, true});
      i = close + 1;
    } else {
      // A word runs to the next white space, so a '#' or a quote inside it stays part of it:
      // level#3 is one token.
      std::size_t j = i;
      while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      tokens.push_back({text.substr(i, j - i), line, false});
      i = j;
    }
  }
  return tokens;
}

std::optional<int> number(const std::string& s) {
  // At most four digits and no sign are accepted, so stoi cannot overflow and negative values
  // never parse: "0063" gives 63, and "12345" gives nothing.
  if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::stoi(s);
}

// One operator's fields and where they sit in its five registers.
struct Field {
  // This is both the largest value and the field's mask before shifting: ksl's 3 at shift 6 covers
  // 0xC0.
  int max;
  int byte;   // 0: 20h, 1: 40h, 2: 60h, 3: 80h, 4: E0h
  int shift;
};
const std::map<std::string, Field> kOperatorFields = {
    {"am", {1, 0, 7}},      {"vib", {1, 0, 6}},     {"sus", {1, 0, 5}},      {"ksr", {1, 0, 4}},
    {"mult", {15, 0, 0}},   {"ksl", {3, 1, 6}},     {"level", {63, 1, 0}},   {"attack", {15, 2, 4}},
    {"decay", {15, 2, 0}},  {"sustain", {15, 3, 4}}, {"release", {15, 3, 0}}, {"wave", {3, 4, 0}},
};

class Reader {
 public:
  explicit Reader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::vector<Patch> read() {
    std::vector<std::optional<Patch>> named(kInstruments);
    std::optional<Patch> fallback;
    std::size_t i = 0;
    while (i < tokens_.size()) {
      const Token& t = tokens_[i];
      if (t.text == "instrument" && !t.quoted) {
        auto n = i + 1 < tokens_.size() ? number(tokens_[i + 1].text) : std::nullopt;
        if (!n || *n >= kInstruments) fail(t.line, "'instrument' needs a number from 0 to 255");
        // Slots start empty, so a second definition of the same number is caught here.
        if (named[static_cast<std::size_t>(*n)]) fail(t.line, "instrument " + std::to_string(*n) + " is defined twice");
        i += 2;
        named[static_cast<std::size_t>(*n)] = patch(i, t.line);
      } else if (t.text == "default" && !t.quoted) {
        if (fallback) fail(t.line, "the default patch is defined twice");
        ++i;
        fallback = patch(i, t.line);
      } else {
        fail(t.line, "expected 'instrument N \"name\"' or 'default \"name\"', not '" + t.text + "'");
      }
    }
    if (!fallback) fail(0, "no default patch for the unused records");
    std::vector<Patch> all;
    // Undefined numbers get copies of the default, so the result has one entry for each slot.
    for (auto& p : named) all.push_back(p ? *p : *fallback);
    return all;
  }

 private:
  // "name", then the operators' and the channel's fields up to the next
  // instrument.
  Patch patch(std::size_t& i, int line) {
    if (i >= tokens_.size() || !tokens_[i].quoted) fail(line, "an instrument needs a \"name\"");
    Patch p;
    p.name = tokens_[i++].text;
    if (p.name.size() > kNameSize) fail(line, "name \"" + p.name + "\" is longer than 20 characters");
    // fm, additive and feedback reset this to -1, so any operator fields after them need a fresh
    // carrier or modulator word.
    int base = -1;  // 0 carrier, 5 modulator
    bool seenCarrier = false, seenModulator = false, seenConnection = false;
    while (i < tokens_.size() && tokens_[i].text != "instrument" && tokens_[i].text != "default") {
      const Token& t = tokens_[i++];
      if (t.text == "carrier" || t.text == "modulator") {
        bool carrier = t.text == "carrier";
        if (carrier ? seenCarrier : seenModulator) fail(t.line, "the " + t.text + " is described twice");
        (carrier ? seenCarrier : seenModulator) = true;
        base = carrier ? 0 : 5;
      } else if (t.text == "fm" || t.text == "additive") {
        seenConnection = true;
        // Bit 0 of data[10] is the connection, 1 for additive. The mask keeps the feedback bits,
        // and a later fm or additive overwrites an earlier one.
        p.data[10] = static_cast<std::uint8_t>((p.data[10] & 0x0E) | (t.text == "additive" ? 1 : 0));
        base = -1;
      } else if (t.text == "feedback") {
        auto v = i < tokens_.size() ? number(tokens_[i].text) : std::nullopt;
        if (!v || *v > 7) fail(t.line, "'feedback' needs a number from 0 to 7");
        ++i;
        // Feedback sits in bits 1 to 3, above the connection bit: feedback 5 with additive gives
        // 0x0B.
        p.data[10] = static_cast<std::uint8_t>((p.data[10] & 0x01) | *v << 1);
        base = -1;
      } else if (auto f = kOperatorFields.find(t.text); f != kOperatorFields.end()) {
        if (base < 0) fail(t.line, "'" + t.text + "' outside 'carrier' or 'modulator'");
        auto v = i < tokens_.size() ? number(tokens_[i].text) : std::nullopt;
        if (!v || *v > f->second.max)
          fail(t.line, "'" + t.text + "' needs a number from 0 to " + std::to_string(f->second.max));
        ++i;
        auto& b = p.data[static_cast<std::size_t>(base + f->second.byte)];
        int mask = f->second.max << f->second.shift;
        // For example, modulator level 40 gives index 5 + 1 = 6 and mask 63, so the low six bits
        // become 40 and the ksl bits are kept.
        b = static_cast<std::uint8_t>((b & ~mask) | (*v << f->second.shift));
      } else {
        fail(t.line, "unknown word '" + t.text + "'");
      }
    }
    if (!seenCarrier || !seenModulator || !seenConnection)
      fail(line, "\"" + p.name + "\" needs a carrier, a modulator and 'fm' or 'additive'");
    return p;
  }

  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Patch> compileBank(const std::string& text) { return Reader(tokenize(text)).read(); }

std::string encodeBank(const std::vector<Patch>& patches) {
  std::string out;
  for (const Patch& p : patches) {
    std::string name = p.name.substr(0, kNameSize);
    // Names are cut or zero-padded to exactly kNameSize bytes; the data bytes and two zero bytes
    // follow.
    name.resize(kNameSize, '\0');
    out += name;
    out.append(p.data.begin(), p.data.end());
    out.append(2, '\0');
  }
  return out;
}

bool decodeBank(const std::string& bytes, std::vector<Patch>& patches) {
  if (bytes.size() != kInstruments * kRecordSize) return false;
  patches.assign(kInstruments, Patch{});
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const char* r = bytes.data() + i * kRecordSize;
    // strnlen stops at the first zero or at kNameSize, so a full-length name needs no terminator.
    patches[i].name.assign(r, strnlen(r, kNameSize));
    // Only eleven data bytes are read after the name; the rest of each record is ignored.
    for (std::size_t d = 0; d < 11; ++d) patches[i].data[d] = static_cast<std::uint8_t>(r[kNameSize + d]);
  }
  return true;
}

}  // namespace bank
