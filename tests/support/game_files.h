// For whole-program tests: a game directory with the shipped pair of files,
// settings and chart files made to order, key scripts written in order of
// time, and checks that a settings or chart file left behind is whole.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "support/shipped.h"
#include "support/temp_dir.h"

namespace testing_support {

// The lines of a file with CR LF line ends, without them.
inline std::vector<std::string> crlfLines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(file.substr(start));
      break;
    }
    lines.push_back(file.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

inline std::string crlfFile(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The shipped settings with some lines replaced: line number (1 to 51) to
// its new text.
inline std::string settingsWith(const std::map<int, std::string>& lines) {
  std::vector<std::string> all = crlfLines(shipped("stackle.set"));
  for (const auto& [number, text] : lines) all.at(static_cast<std::size_t>(number - 1)) = text;
  return crlfFile(all);
}

// The stored form of a password of player i (14 bytes, as the file holds
// them): each byte c at position j as c - j - i + 60h.
inline std::string storedPassword(const std::string& password, int player) {
  std::string stored;
  for (int j = 0; j < 14; ++j) {
    unsigned char c = j < static_cast<int>(password.size()) ? static_cast<unsigned char>(password[j]) : 0;
    stored += static_cast<char>(static_cast<unsigned char>(c - j - player + 0x60));
  }
  return stored;
}

// The password of player i as the settings file stores it, up to its end.
inline std::string passwordIn(const std::string& file, int player) {
  std::string stored = crlfLines(file).at(static_cast<std::size_t>(31 + player));
  std::string password;
  for (int j = 0; j < 14 && j < static_cast<int>(stored.size()); ++j) {
    char c = static_cast<char>(static_cast<unsigned char>(stored[j]) + j + player - 0x60);
    if (c == '\0') break;
    password += c;
  }
  return password;
}

// "" when the settings file is whole: 51 lines ending in CR LF, eleven
// numbers in the 16-bit range, twenty names of at most 14 characters
// without a control code, twenty password lines of 14 bytes of 32 or more;
// else what is wrong.
inline std::string settingsFileProblem(const std::string& file) {
  if (file.size() < 2 || file.compare(file.size() - 2, 2, "\r\n") != 0) return "does not end in CR LF";
  if (file.find('\x1a') != std::string::npos) return "holds an end-of-file byte";
  std::vector<std::string> lines = crlfLines(file);
  if (lines.size() != 51) return std::to_string(lines.size()) + " lines";
  for (int k = 0; k < 11; ++k) {
    const std::string& l = lines[static_cast<std::size_t>(k)];
    std::size_t used = 0;
    long v = 0;
    try {
      v = std::stol(l, &used);
    } catch (...) {
      used = 0;
    }
    if (l.empty() || used != l.size() || v < -32768 || v > 32767) return "option line " + std::to_string(k + 1) + ": " + l;
  }
  for (int p = 0; p < 20; ++p) {
    const std::string& l = lines[static_cast<std::size_t>(11 + p)];
    if (l.size() > 14) return "name line " + std::to_string(12 + p) + " is long";
    for (unsigned char c : l)
      if (c < 32 || c == 127) return "name line " + std::to_string(12 + p) + " holds a control code";
  }
  for (int p = 0; p < 20; ++p) {
    const std::string& l = lines[static_cast<std::size_t>(31 + p)];
    if (l.size() != 14) return "password line " + std::to_string(32 + p) + " is " + std::to_string(l.size()) + " bytes";
    for (unsigned char c : l)
      if (c < 32) return "password line " + std::to_string(32 + p) + " holds a control code";
  }
  return "";
}

// "" when the program loads the default pair in `dir` again and saves them
// back byte for byte; else what went wrong.
inline std::string reloadProblem(const std::filesystem::path& dir) {
  const std::string set = TempDir::readFile(dir / "stackle.set"), dat = TempDir::readFile(dir / "stackle.dat");
  std::strcpy(stackle::baseName, "stackle");
  stackle::settings = stackle::Settings{};
  stackle::chart = stackle::Chart{};
  pc::Machine::Config config;
  config.gameDir = dir;
  pc::Machine machine(config, nullptr);
  if (stackle::loadSettings(machine) != 0) return "the settings do not load";
  if (stackle::loadChart(machine) != 0) return "the chart does not load";
  if (stackle::saveSettings(machine) != 0 || stackle::saveChart(machine) != 0) return "they do not save";
  if (TempDir::readFile(dir / "stackle.set") != set) return "the settings change when loaded and saved";
  if (TempDir::readFile(dir / "stackle.dat") != dat) return "the chart changes when loaded and saved";
  return "";
}

// Cell [loser][winner] of a chart file.
inline std::int16_t chartCell(const std::string& file, int loser, int winner) {
  std::size_t at = 2 * static_cast<std::size_t>(20 * loser + winner);
  return static_cast<std::int16_t>(static_cast<unsigned char>(file.at(at)) |
                                   (static_cast<unsigned char>(file.at(at + 1)) << 8));
}

// A chart file of 800 bytes with the given cells set and the rest 0.
inline std::string chartWith(const std::map<std::pair<int, int>, std::int16_t>& cells) {
  std::string file(800, '\0');
  for (const auto& [at, v] : cells) {
    std::size_t i = 2 * static_cast<std::size_t>(20 * at.first + at.second);
    file[i] = static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF);
    file[i + 1] = static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
  }
  return file;
}

// A game directory holding the shipped files: the default pair, music,
// bank and speech.
struct GameDir : TempDir {
  GameDir() {
    for (const char* name : {"stackle.set", "stackle.dat", "intro.qmd", "chart.qmd", "game.qmd", "gameover.qmd",
                             "insts.dat", "begin.wav", "1row.wav", "2row.wav", "3row.wav", "4row.wav", "bone.wav",
                             "congrats.wav", "computer.wav", "wrong.wav", "stackle.wav"})
      write(name, shipped(name));
  }
};

// A key script written in order of time: each entry at the current time,
// which then moves on by the gap.
class KeyScript {
 public:
  explicit KeyScript(std::uint64_t startMs = 500, std::uint64_t gapMs = 40) : at_(startMs), gap_(gapMs) {}
  // One entry: "Enter", "code 7", "ext 59", "type abc", "down Space".
  KeyScript& key(const std::string& entry) {
    text_ << at_ << ' ' << entry << '\n';
    at_ += gap_;
    return *this;
  }
  KeyScript& code(int c) { return key("code " + std::to_string(c)); }
  KeyScript& ext(int scan) { return key("ext " + std::to_string(scan)); }
  // Entries all at one moment: faster than any program takes them.
  KeyScript& burst(const std::vector<std::string>& entries) {
    for (const std::string& e : entries) text_ << at_ << ' ' << e << '\n';
    at_ += gap_;
    return *this;
  }
  KeyScript& wait(std::uint64_t ms) {
    at_ += ms;
    return *this;
  }
  std::uint64_t now() const { return at_; }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::uint64_t at_;
  std::uint64_t gap_;
};

// The value of the first field of that name in a state report: a quoted
// string or a number, as written.
inline std::string jsonField(const std::string& json, const std::string& name) {
  std::string key = "\"" + name + "\":";
  auto at = json.find(key);
  if (at == std::string::npos) return "<missing>";
  at += key.size();
  if (json[at] == '"') return json.substr(at, json.find('"', at + 1) - at + 1);
  if (json[at] == '[') return json.substr(at, json.find(']', at) - at + 1);
  auto end = json.find_first_not_of("-0123456789", at);
  return json.substr(at, end - at);
}

}  // namespace testing_support
