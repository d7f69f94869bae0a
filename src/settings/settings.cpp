#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"

namespace stackle {

Settings settings;

void resetSettings() { settings = Settings{}; }

namespace {

std::string settingsFileName() { return std::string(baseName) + ".set"; }

// One line of the file, without its line feed; false at the end of the file.
// A long line is read whole, so that the next field starts on the next line.
bool readLine(pc::GameDirectory& files, int handle, std::string& line, bool& hadLineFeed) {
  line.clear();
  hadLineFeed = false;
  for (;;) {
    int c = files.getc(handle);
    if (c < 0) return !line.empty();
    if (c == '\n') {
      hadLineFeed = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
}

// "%d" at the start of the line: blanks skipped, an optional sign, digits.
// A number beyond the 16-bit range is held at its nearest end.
bool parseOption(const std::string& line, std::int16_t& value) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 100000L);
  if (negative) v = -v;
  value = static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
  return true;
}

std::uint8_t scramble(std::uint8_t c, int j, int i) {
  return static_cast<std::uint8_t>(c - j - i + passwordAddend);
}

std::uint8_t unscramble(std::uint8_t s, int j, int i) {
  return static_cast<std::uint8_t>(s + j + i - passwordAddend);
}

}  // namespace

std::int16_t loadSettings(pc::Machine& pc) {
  pc::GameDirectory& files = pc.files();
  int f = files.open(settingsFileName(), "r+");
  if (f < 0) return -1;
  std::string line;
  bool lineFeed = false;
  bool more = true;
  for (int k = 0; k < optionCount && more; ++k) {
    more = readLine(files, f, line, lineFeed);
    if (more) parseOption(line, option(settings, k));
  }
  for (int p = 0; p < kPlayers && more; ++p) {
    more = readLine(files, f, line, lineFeed);
    if (!more) break;
    // The field holds 14 characters and the terminating zero.
    char* name = chart.playerNames[p];
    std::memset(name, 0, kNameField);
    std::memcpy(name, line.data(), std::min<std::size_t>(line.size(), kNameField - 1));
  }
  for (int i = 0; i < kPlayers && more; ++i) {
    more = readLine(files, f, line, lineFeed);
    if (!more) break;
    char* password = chart.playerPasswords[i];
    // A short (damaged) line leaves the bytes it does not reach as they were.
    for (std::size_t j = 0; j < 14 && j < line.size(); ++j)
      password[j] = static_cast<char>(unscramble(static_cast<std::uint8_t>(line[j]), static_cast<int>(j), i));
    password[14] = '\0';
  }
  files.close(f);
  return 0;
}

std::int16_t saveSettings(pc::Machine& pc) {
  pc::GameDirectory& files = pc.files();
  int f = files.open(settingsFileName(), "w+");
  if (f < 0) return -1;
  std::string text;
  char number[16];
  for (int k = 0; k < optionCount; ++k) {
    std::snprintf(number, sizeof number, "%d\n", option(settings, k));
    text += number;
  }
  for (int p = 0; p < kPlayers; ++p) {
    text += chart.playerNames[p];
    text += '\n';
  }
  for (int i = 0; i < kPlayers; ++i) {
    const char* password = chart.playerPasswords[i];
    for (int j = 0; j < 14; ++j) {
      auto c = static_cast<std::uint8_t>(password[j]);
      // A character above 127 (only a damaged file holds one; the chart
      // screen takes none) would be stored as a control code and break the
      // file's lines: it is stored as the end of the password instead.
      if (c > 127) c = 0;
      text += static_cast<char>(scramble(c, j, i));
    }
    text += '\n';
  }
  files.write(f, text.data(), text.size());
  return files.close(f) == 0 ? 0 : -1;
}

std::string settingsWithoutPasswords(const std::string& file) {
  std::string out;
  std::size_t start = 0;
  for (int line = 0; start < file.size(); ++line) {
    std::size_t end = file.find('\n', start);
    std::size_t next = end == std::string::npos ? file.size() : end + 1;
    int player = line - optionCount - kPlayers;
    if (player >= 0 && player < kPlayers) {
      for (int j = 0; j < 14; ++j) out += static_cast<char>(scramble(0, j, player));
      std::string ending;  // the line's own end: CR LF, LF, or none
      if (end != std::string::npos) ending = end > start && file[end - 1] == '\r' ? "\r\n" : "\n";
      out += ending;
    } else {
      out.append(file, start, next - start);
    }
    start = next;
  }
  return out;
}

}  // namespace stackle
