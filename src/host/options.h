// The port's own command-line options. They start with "--" and are taken
// out of the command line, with their values, wherever they stand, before
// the program examines its arguments.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host {

// The latest virtual time an option or a key script may name: about 31
// years, far beyond any run, and well within what the clock counts.
constexpr std::uint64_t kLatestMs = 1'000'000'000'000;
// The largest window, as a multiple of 640 x 480.
constexpr int kLargestScale = 16;
// The TCP port a network game uses unless told otherwise.
constexpr std::uint16_t kDefaultNetPort = 5029;
// The largest music or speech volume, in percent of the shipped level.
constexpr int kLargestVolume = 200;

struct TimedFile {
  std::uint64_t ms;
  std::string file;
};

struct PortRange {
  std::uint16_t first, last;
};

struct Options {
  bool headless = false;
  bool help = false;
  std::optional<std::uint32_t> seed;
  std::string keys;
  std::optional<std::uint64_t> runFor;
  std::vector<TimedFile> shots, states, texts;
  std::string audio;
  int musicVolume = 100;   // percent of the shipped levels
  int speechVolume = 100;
  std::string trace;
  std::vector<PortRange> tracePorts;  // empty: every port
  std::string adapter = "svga";
  std::string gameDir;
  std::set<std::string> denyBuffers;
  std::string record;  // --record FILE
  std::string replay;  // --replay FILE
  // Realtime host.
  int scale = 0;  // 0: fit the desktop
  bool fullscreen = false;
  bool smooth = false;  // linear filter in place of whole pixels
  std::string soundFont;
  std::string midiPort;
  // Network game: --host [PORT] waits for a guest; --join ADDRESS[:PORT] CODE.
  std::optional<std::uint16_t> hostPort;
  std::string joinAddress;
  std::uint16_t joinPort = 0;
  std::string joinCode;
  std::string netLog;  // --net-log FILE: the guest's received messages
  std::string controls;  // --controls FILE; empty: the player's own file

  std::vector<std::string> programArgs;  // what the program sees
};

// Parses argv (without argv[0]). Throws std::invalid_argument with a message
// for a bad option or value.
Options parseOptions(const std::vector<std::string>& args);
std::string helpText();

}  // namespace host
