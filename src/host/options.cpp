/*
 * Turns the argument list into an Options value. An argument of three or more characters that
 * starts with "--" is an option; everything else goes unchanged, in order, into programArgs. A
 * value comes either after '=' in the same argument or as the next argument, and numbers go
 * through parseNumber and parseNumberUpTo, which throw std::invalid_argument naming the option.
 * Once every argument is read, a few combinations of options are refused as a whole. helpText
 * returns the usage text shown for --help.
 */
#include "host/options.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace host {

namespace {

// Only the whole text as a number in `base` passes: "12x", "" and "-1" for an unsigned type fail,
// and so does a value too big for T, which from_chars reports as out of range.
template <typename T>
T parseNumber(const std::string& option, const std::string& text, int base = 10) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument(option + ": not a number: '" + text + "'");
  return v;
}

// Both bounds are inclusive.
template <typename T>
T parseNumberUpTo(const std::string& option, const std::string& text, T least, T most) {
  T v = parseNumber<T>(option, text);
  if (v < least || v > most)
    throw std::invalid_argument(option + ": expected " + std::to_string(least) + " to " + std::to_string(most) +
                                ", got '" + text + "'");
  return v;
}

std::uint64_t parseMs(const std::string& option, const std::string& text) {
  return parseNumberUpTo<std::uint64_t>(option, text, 0, kLatestMs);
}

// Splits at the first colon, so the file name may hold colons itself: "500:a:b" gives 500 and
// "a:b". At least one character must follow the colon.
TimedFile parseTimedFile(const std::string& option, const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon + 1 >= text.size())
    throw std::invalid_argument(option + ": expected MS:FILE, got '" + text + "'");
  return {parseMs(option, text.substr(0, colon)), text.substr(colon + 1)};
}

// Empty parts are dropped: "a,,b," gives a and b, and an empty text gives no parts.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Ports are hex: "3d4" is the single port 0x3d4 and "40-43" runs from 0x40 to 0x43. "-5" fails on
// its empty first half, a value over ffff fails as out of range, and "43-40" fails as an empty
// range.
std::vector<PortRange> parsePorts(const std::string& text) {
  std::vector<PortRange> ranges;
  for (const std::string& part : splitCommas(text)) {
    auto dash = part.find('-');
    std::uint16_t first = parseNumber<std::uint16_t>("--trace-ports", part.substr(0, dash), 16);
    std::uint16_t last = dash == std::string::npos
                             ? first
                             : parseNumber<std::uint16_t>("--trace-ports", part.substr(dash + 1), 16);
    if (last < first) throw std::invalid_argument("--trace-ports: empty range '" + part + "'");
    ranges.push_back({first, last});
  }
  return ranges;
}

// ADDRESS, ADDRESS:PORT, or [IPV6]:PORT.
void parseJoinAddress(Options& o, const std::string& text) {
  // With no brackets, or with more than one colon, the whole text is the address, so a bare IPv6
  // address takes the default port.
  std::string address = text, port;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    if (close == std::string::npos) throw std::invalid_argument("--join: bad address '" + text + "'");
    // The brackets are stripped, and anything after ']' must start with ':'. "[::1]" and "[::1]:"
    // both give ::1 on the default port, and "[]" fails below as a missing address.
    address = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') throw std::invalid_argument("--join: bad address '" + text + "'");
      port = text.substr(close + 2);
    }
  } else if (auto colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (address.empty()) throw std::invalid_argument("--join: missing address");
  o.joinAddress = address;
  // Joining refuses port 0, while --host accepts it.
  o.joinPort = port.empty() ? kDefaultNetPort : parseNumberUpTo<std::uint16_t>("--join", port, 1, 65535);
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--" alone, "-x" and "ab" are all handed to the program.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
      o.programArgs.push_back(a);
      continue;
    }
    // "--seed=5" splits at the first '=', giving "--seed" and "5". A flag given an inline value,
    // such as "--headless=x", takes no value, so the "x" is ignored.
    std::string name = a, inlineValue;
    bool hasInline = false;
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    // Used at most once per option. Without an inline value it takes the next argument whatever it
    // looks like: "--keys --headless" reads "--headless" as the key file.
    auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= args.size()) throw std::invalid_argument(name + ": missing value");
      return args[++i];
    };
    if (name == "--headless") o.headless = true;
    else if (name == "--help") o.help = true;
    else if (name == "--fullscreen") o.fullscreen = true;
    else if (name == "--smooth") o.smooth = true;
    else if (name == "--seed") o.seed = parseNumber<std::uint32_t>(name, value());
    else if (name == "--keys") o.keys = value();
    else if (name == "--run-for") o.runFor = parseMs(name, value());
    else if (name == "--shot") o.shots.push_back(parseTimedFile(name, value()));
    else if (name == "--state") o.states.push_back(parseTimedFile(name, value()));
    else if (name == "--text") o.texts.push_back(parseTimedFile(name, value()));
    else if (name == "--audio") o.audio = value();
    else if (name == "--trace") o.trace = value();
    else if (name == "--trace-ports") o.tracePorts = parsePorts(value());
    else if (name == "--adapter") {
      // Adapter names must be in lower case.
      o.adapter = value();
      if (o.adapter != "svga" && o.adapter != "vga" && o.adapter != "ega" && o.adapter != "cga")
        throw std::invalid_argument("--adapter: expected svga, vga, ega or cga, got '" + o.adapter + "'");
    } else if (name == "--game-dir") o.gameDir = value();
    else if (name == "--deny-buffers") {
      // Repeats add to the set, and a name given twice is kept once.
      for (const std::string& b : splitCommas(value())) {
        if (b != "blocks" && b != "music" && b != "speech")
          throw std::invalid_argument("--deny-buffers: expected blocks, music or speech, got '" + b + "'");
        o.denyBuffers.insert(b);
      }
    } else if (name == "--record") o.record = value();
    else if (name == "--replay") o.replay = value();
    else if (name == "--scale") o.scale = parseNumberUpTo<int>(name, value(), 1, kLargestScale);
    else if (name == "--sound-font") o.soundFont = value();
    else if (name == "--music-volume") o.musicVolume = parseNumberUpTo<int>(name, value(), 0, kLargestVolume);
    else if (name == "--speech-volume") o.speechVolume = parseNumberUpTo<int>(name, value(), 0, kLargestVolume);
    else if (name == "--midi-port") o.midiPort = value();
    else if (name == "--controls") o.controls = value();
    else if (name == "--host") {
      // The port is optional. A following argument made only of digits is taken as the port
      // ("--host 0" asks for any free port); anything else, such as "--host game", is left for the
      // next round. An inline value is parsed as it stands, so "--host=" fails as not a number.
      o.hostPort = kDefaultNetPort;
      if (hasInline)
        o.hostPort = parseNumber<std::uint16_t>(name, inlineValue);
      else if (i + 1 < args.size() && !args[i + 1].empty() &&
               args[i + 1].find_first_not_of("0123456789") == std::string::npos)
        o.hostPort = parseNumber<std::uint16_t>(name, args[++i]);
    } else if (name == "--join") {
      // The join code is always the separate next argument, even after "--join=ADDRESS", and it is
      // taken as it stands even if it starts with "--".
      parseJoinAddress(o, value());
      if (i + 1 >= args.size()) throw std::invalid_argument("--join: missing the join code");
      o.joinCode = args[++i];
    } else if (name == "--net-log") o.netLog = value();
    else throw std::invalid_argument("unknown option " + name + " (see --help)");
  }
  // These checks come after the loop, so the order in which options appear does not matter.
  if (o.hostPort && !o.joinAddress.empty()) throw std::invalid_argument("--host and --join: choose one");
  if (!o.netLog.empty() && o.joinAddress.empty()) throw std::invalid_argument("--net-log: only with --join");
  if ((o.hostPort || !o.joinAddress.empty()) && !o.replay.empty())
    throw std::invalid_argument("--replay cannot be played over the network");
  return o;
}

// The defaults and ranges this text gives (port 5029, volumes 0 to 200, scale 1 to 16) are
// kDefaultNetPort, kLargestVolume and kLargestScale written out, so changing one of those
// constants means changing the text too.
std::string helpText() {
  return R"(Usage: stackle [options] [filename]

  filename              base name of the settings (.set) and chart (.dat) files
  ?                     the program's own usage text

Options:
  --help                this list
  --headless            no window and no sound device; virtual time, as fast as possible
  --seed N              seed the random generator with N instead of the calendar time
  --keys FILE           scripted keyboard: lines "MS KEY", "MS down KEY", "MS up KEY",
                        "MS type TEXT", "MS code N", "MS ext N"; '#' starts a comment;
                        KEY is a printable character or a name (any case): Enter Esc
                        Space Backspace Tab Up Down Left Right F1-F12 KP0-KP9 KP+
  --run-for MS          end the run after MS virtual milliseconds (exit status 0)
  --shot MS:FILE        write the picture at virtual time MS as PNG (repeatable)
  --state MS:FILE       write the program's state at virtual time MS as JSON (repeatable)
  --text MS:FILE        write the text screen at virtual time MS (repeatable)
  --audio FILE          write all sound output as a 16-bit stereo WAV
  --music-volume N      music at N percent of its shipped level, 0 to 200 (default 100)
  --speech-volume N     speech at N percent of its shipped level, 0 to 200 (default 100)
  --trace FILE          write every port write as "MICROSECONDS out PORT VALUE"
  --trace-ports LIST    trace only these hex ports and ranges, e.g. 40-43,388-389,3d4
  --adapter NAME        svga (default), vga, ega or cga
  --game-dir DIR        directory of the data, settings and chart files
  --deny-buffers LIST   make the requests for these buffers fail: blocks, music, speech
  --record FILE         record the run into a replay file (no passwords in it)
  --replay FILE         run a recorded replay again, in a scratch copy of the game directory

Window (realtime host; F11 switches full screen, F12 saves a screenshot
into the game directory):
  --scale N             window size as a multiple of 640 x 480, 1 to 16 (default: fit the desktop)
  --fullscreen          start in full screen
  --smooth              scale the picture with a linear filter (default: sharp pixels)
  --sound-font FILE     General MIDI SoundFont for the MIDI synthesizer
  --midi-port NAME      send MIDI to this ALSA sequencer port instead of the synthesizer
  --controls FILE       read the controls from FILE instead of
                        $XDG_CONFIG_HOME/stackle/controls.conf (~/.config/...), which
                        is written with the commented defaults on first run

Keys in a game:         left player              right player (keypad, Num Lock on)
  move left / right     J or A, L or D (arrows)  4, 6
  rotate anti/clockwise K or S, I or W (Down, Up) 5, 8
  drop fast (on/off)    Space                    0
  next piece is a bar   ;                        +
  Esc ends a game. The controls file can remap keyboard keys for a game.

Game controllers (window): the first connected plays the left side, the
second the right side; they can come and go during a run.
  d-pad, left stick     left / right move, up rotates clockwise, down anticlockwise
  A, B                  rotate clockwise, anticlockwise
  X                     drop fast (on/off)
  Y                     next piece is a bar
  Start, Back           Enter, Esc
  Outside a game the first controller drives the menus (d-pad: arrow keys,
  A and Start: Enter, B: Esc); on the chart each player's controller moves
  that player's cursor. Names and passwords are typed on the keyboard.

Network game (head to head on two machines; the host plays left, the guest right):
  --host [PORT]         wait for a guest on TCP port PORT (default 5029; 0: any free port)
                        and show the join code to give the other player
  --join ADDRESS[:PORT] CODE
                        join the game hosted at ADDRESS with its join code
  --net-log FILE        (guest) write every message received from the host to FILE
)";
}

}  // namespace host
