/*
 * Parses key scripts line by line into timed down and up events, and reads script files with a
 * size cap before parsing them. Each line is checked as it is read, and the first bad one throws
 * std::invalid_argument naming its line number. The event count is checked before any events from
 * an entry are added, so a script can never exceed kMostKeyEvents.
 */
#include "host/keyscript.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/options.h"

namespace host {

namespace {

// Spacing between the characters of one "type" entry: "100 type ab" gives a down and an up for a
// at 100 and for b at 120.
constexpr std::uint64_t kTypeInterval = 20;  // ms between typed characters

// Accepts only an unbroken run of decimal digits that fits in 64 bits. An empty string, a sign,
// trailing characters or an overflowing value all give false.
bool parseUnsigned(const std::string& s, std::uint64_t& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

[[noreturn]] void fail(int line, const std::string& why) {
  throw std::invalid_argument("key script line " + std::to_string(line) + ": " + why);
}

}  // namespace

std::vector<KeyEvent> parseKeyScript(const std::string& text) {
  std::vector<KeyEvent> events;
  // Checks room for the most events an entry can add before it adds any. A "type" entry adds two
  // per character and every other entry reserves two, so the cap holds whichever branch runs.
  auto room = [&events](int line, std::size_t more) {
    if (events.size() + more > kMostKeyEvents)
      fail(line, "more than " + std::to_string(kMostKeyEvents) + " key events; a script may hold at most that many");
  };
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A trailing carriage return is dropped, so files with CRLF line endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    // Blank lines are skipped, and so are lines whose first non-blank character is '#'. A '#'
    // later on a line is ordinary text.
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    std::size_t space = line.find_first_of(" \t");
    if (space == std::string::npos) fail(number, "expected 'MS KEY'");
    std::uint64_t ms = 0;
    if (!parseUnsigned(line.substr(0, space), ms) || ms > kLatestMs)
      fail(number, "bad time '" + line.substr(0, space) + "'");
    std::size_t what = line.find_first_not_of(" \t", space);
    if (what == std::string::npos) fail(number, "expected 'MS KEY'");
    std::string rest = line.substr(what);
    std::size_t gap = rest.find_first_of(" \t");
    std::string word = rest.substr(0, gap);
    // arg is everything after the single blank that follows the word, with inner blanks kept, so
    // "0 type a b" types three characters.
    std::string arg = gap == std::string::npos ? "" : rest.substr(gap + 1);

    auto key = [&](const std::string& name) {
      auto k = pc::Key::parse(name);
      if (!k) fail(number, "unknown key '" + name + "'");
      return *k;
    };
    auto code = [&](const std::string& n, unsigned max) {
      std::uint64_t v = 0;
      if (!parseUnsigned(n, v) || v > max) fail(number, "bad code '" + n + "'");
      return static_cast<std::uint8_t>(v);
    };
    // Reserves 2 × arg.size() events for "type" and 2 for any other entry.
    room(number, word == "type" ? 2 * arg.size() : 2);
    if (word == "down" && !arg.empty()) {
      events.push_back({KeyEvent::Action::Down, ms, key(arg)});
    } else if (word == "up" && !arg.empty()) {
      events.push_back({KeyEvent::Action::Up, ms, key(arg)});
    } else if (word == "type" && !arg.empty()) {
      // Checked before any character is added. The last character lands at ms + 20 × (size − 1),
      // which stays within the bound.
      if (ms + kTypeInterval * arg.size() > kLatestMs) fail(number, "typed past the latest time");
      for (unsigned char c : arg) {
        auto k = pc::Key::character(c);
        events.push_back({KeyEvent::Action::Down, ms, k});
        events.push_back({KeyEvent::Action::Up, ms, k});
        ms += kTypeInterval;
      }
    } else if (word == "code" && !arg.empty()) {
      // code() refuses values above 255 before narrowing, so "code 300" fails instead of wrapping.
      auto k = pc::Key::code(code(arg, 255));
      events.push_back({KeyEvent::Action::Down, ms, k});
      events.push_back({KeyEvent::Action::Up, ms, k});
    } else if (word == "ext" && !arg.empty()) {
      auto k = pc::Key::extended(code(arg, 255));
      events.push_back({KeyEvent::Action::Down, ms, k});
      events.push_back({KeyEvent::Action::Up, ms, k});
    } else if (arg.empty()) {
      auto k = key(word);
      events.push_back({KeyEvent::Action::Down, ms, k});
      events.push_back({KeyEvent::Action::Up, ms, k});
    } else {
      fail(number, "unexpected '" + rest + "'");
    }
  }
  return events;
}

std::vector<KeyEvent> loadKeyScript(const std::string& path) {
  std::error_code ec;
  // The error code keeps a failed lookup from throwing. A directory is refused here because
  // opening it as a stream does not reliably fail.
  if (std::filesystem::is_directory(path, ec)) throw std::invalid_argument("cannot read key script " + path + ": a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument("cannot read key script " + path);
  // Read in pieces, so that a script far too long is refused before it
  // fills the memory.
  std::string text;
  char buffer[1 << 16];
  // The last read fails at end of file but may still have read bytes, so gcount() is checked too.
  // The loop stops when a read yields nothing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each 64 KiB piece, so at most one piece beyond the cap is held before
    // refusing. The message gives the cap in MB (32).
    if (text.size() > kLargestKeyScript)
      throw std::invalid_argument("key script " + path + " is longer than " + std::to_string(kLargestKeyScript >> 20) +
                                  " MB; a script may be at most that long");
  }
  // bad() separates a read error from the ordinary end of file that stopped the loop.
  if (in.bad()) throw std::invalid_argument("cannot read key script " + path);
  return parseKeyScript(text);
}

}  // namespace host
