// Scripted keyboards for headless runs: lines "MS KEY", "MS down KEY",
// "MS up KEY", "MS type TEXT", "MS code N", "MS ext N"; '#' starts a comment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace host {

struct KeyEvent {
  enum class Action { Down, Up } action;
  std::uint64_t ms;
  pc::Key key;
};

// The most key events a script or a replay may hold (an hour of play holds
// a few tens of thousands), and the longest script file read.
constexpr std::size_t kMostKeyEvents = 1'000'000;
constexpr std::size_t kLargestKeyScript = 32u << 20;

// Throws std::invalid_argument naming the line of a bad entry.
std::vector<KeyEvent> parseKeyScript(const std::string& text);
std::vector<KeyEvent> loadKeyScript(const std::string& path);

}  // namespace host
