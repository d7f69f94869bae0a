/*
 * Writes and reads the replay text format, records a run's key events with password keystrokes
 * taken out, and builds the scratch directory a replay runs in. Replay::text and Replay::parse
 * mirror each other: header lines, then one line per key event, with strings hex-encoded so each
 * fits in one space-separated word. Recorder is fed by the machine's input callbacks. Each record
 * in replay_.keys has a press number at the same index in pressOf_, and every rebuild keeps the
 * two vectors aligned. The secret-entry callbacks collect the presses a password prompt read, and
 * dropSecrets removes them. settledKeys and published let a live stream take only records that can
 * no longer be removed.
 */
#include "host/replay.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/keyscript.h"
#include "host/sha256.h"
#include "shell/program.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// The one character typed in place of a refused entry's text, so a replay still types something
// before that entry's Enter.
constexpr std::uint8_t kPlaceholder = 'x';

// Each byte becomes two lowercase digits, high nibble first: byte 0x3A gives "3a", so a value
// holding spaces or newlines stays one word on one line.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each pair must parse as exactly two hex digits: with "3g", from_chars stops after "3", and the
// end-pointer check rejects it. Empty text gives an empty string.
std::string unhex(const std::string& text, int line) {
  if (text.size() % 2) throw std::invalid_argument("replay line " + std::to_string(line) + ": odd hex length");
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
    if (ec != std::errc() || p != text.data() + i + 2)
      throw std::invalid_argument("replay line " + std::to_string(line) + ": bad hex");
    out += static_cast<char>(v);
  }
  return out;
}

// The kind word and the decimal value written here are the two words parse reads back.
std::string keyText(const pc::Key& k) {
  switch (k.kind) {
    case pc::Key::Kind::Char: return "char " + std::to_string(k.value);
    case pc::Key::Kind::Named: return "named " + std::to_string(k.value);
    case pc::Key::Kind::Code: return "code " + std::to_string(k.value);
    case pc::Key::Kind::Extended: return "ext " + std::to_string(k.value);
  }
  return "";
}

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Case is folded: "Chart.DAT" gives ".dat"; a name with no dot gives "".
std::string extensionOf(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : lowerCase(name.substr(dot));
}

// With no dot, rfind gives npos and the whole name is kept: "Chart.DAT" gives "chart", "README"
// gives "readme".
std::string stemOf(const std::string& name) { return lowerCase(name.substr(0, name.rfind('.'))); }

// Whatever the letter case of its name (names are matched without regard
// to it).
bool isSettings(const std::string& name) { return extensionOf(name) == ".set"; }

// Whether a file is a settings file, or the chart file of one (the same
// base name with ".dat"; "insts.dat", the instrument bank, is none).
bool settingsOrChart(const std::string& name, const std::map<std::string, std::string>& files) {
  // A ".dat" counts only if `files` holds a settings file with the same stem, so "insts.dat" is
  // none unless an "insts.set" is there too.
  if (isSettings(name)) return true;
  if (extensionOf(name) != ".dat") return false;
  for (const auto& entry : files)
    if (isSettings(entry.first) && stemOf(entry.first) == stemOf(name)) return true;
  return false;
}

}  // namespace

// Maps come out in key order, and key records in recorded order. The optional end line is last,
// and parse accepts these lines in any order.
std::string Replay::text() const {
  std::ostringstream o;
  o << "# Stackle replay: run it with  stackle --replay FILE\n";
  o << "version " << version << "\n";
  o << "seed " << seed << "\n";
  o << "adapter " << adapter << "\n";
  o << "deny-buffers";
  for (const auto& b : denyBuffers) o << " " << b;
  o << "\n";
  o << "args";
  for (const auto& a : programArgs) o << " " << hex(a);
  o << "\n";
  for (const auto& [name, value] : environment) o << "env " << name << " " << hex(value) << "\n";
  for (const auto& [name, bytes] : embedded) o << "file " << name << " " << hex(bytes) << "\n";
  for (const auto& [name, digest] : hashes) o << "sha256 " << name << " " << digest << "\n";
  o << "# keys: virtual time in timer clocks (1,193,182 a second), down or up, the key\n";
  for (const KeyRecord& k : keys) o << k.time << (k.down ? " down " : " up ") << keyText(k.key) << "\n";
  if (endAt) o << *endAt << (endQuits ? " end quit\n" : " end stop\n");
  return o.str();
}

// Lines are split on whitespace. A first word that is not a keyword must be a clock count, which
// makes the line a key event or an end. A repeated name or version line overwrites the earlier
// one.
Replay Replay::parse(const std::string& text) {
  Replay r;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&number](const std::string& why) {
    throw std::invalid_argument("replay line " + std::to_string(number) + ": " + why);
  };
  bool sawVersion = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "version") {
      words >> r.version;
      sawVersion = true;
    } else if (first == "seed") {
      if (!(words >> r.seed)) fail("bad seed");
    } else if (first == "adapter") {
      words >> r.adapter;
    } else if (first == "deny-buffers") {
      for (std::string b; words >> b;) r.denyBuffers.insert(b);
    } else if (first == "args") {
      for (std::string a; words >> a;) r.programArgs.push_back(unhex(a, number));
    } else if (first == "env" || first == "file" || first == "sha256") {
      std::string name, value;
      if (!(words >> name)) fail("missing name");
      words >> value;
      // Names become paths under the scratch directory in prepareReplayDirectory, so names with
      // '/' and the names "." and ".." are refused.
      if (name.find('/') != std::string::npos || name == ".." || name == ".") fail("bad file name");
      if (first == "env") r.environment[name] = unhex(value, number);
      else if (first == "file") r.embedded[name] = unhex(value, number);
      else r.hashes[name] = value;
    } else {
      pc::Clocks t = 0;
      // The whole first word must be a number, otherwise the line is an unknown entry.
      auto [p, ec] = std::from_chars(first.data(), first.data() + first.size(), t);
      if (ec != std::errc() || p != first.data() + first.size()) fail("unknown entry '" + first + "'");
      std::string what, kind;
      unsigned value = 0;
      words >> what;
      // An end line is not part of the time-order check, and a later end line replaces an earlier
      // one.
      if (what == "end") {
        std::string how;
        words >> how;
        if (how != "quit" && how != "stop") fail("bad end");
        r.endAt = t;
        r.endQuits = how == "quit";
        continue;
      }
      // Values above 255 are refused for every kind; a named key must also be no greater than
      // KPPlus.
      if ((what != "down" && what != "up") || !(words >> kind >> value) || value > 255) fail("bad key event");
      // The limit is checked before appending, so exactly kMostKeyEvents events are still
      // accepted.
      if (r.keys.size() >= kMostKeyEvents)
        fail("more than " + std::to_string(kMostKeyEvents) + " key events; a replay may hold at most that many");
      pc::Key k;
      if (kind == "char") k = pc::Key::character(static_cast<std::uint8_t>(value));
      else if (kind == "named" && value <= pc::Key::KPPlus) k = pc::Key::named(static_cast<pc::Key::Name>(value));
      else if (kind == "code") k = pc::Key::code(static_cast<std::uint8_t>(value));
      else if (kind == "ext") k = pc::Key::extended(static_cast<std::uint8_t>(value));
      else fail("bad key '" + kind + "'");
      // Equal times pass: several events may share a clock, and only a step backwards fails.
      if (!r.keys.empty() && t < r.keys.back().time) fail("keys out of time order");
      r.keys.push_back({t, what == "down", k});
    }
  }
  // The version line may appear anywhere, but without one the text is rejected.
  if (!sawVersion) throw std::invalid_argument("not a Stackle replay (no version line)");
  return r;
}

// BLASTER is recorded only when the machine has it. The open observer runs on every later file
// open; a null content pointer is skipped.
Recorder::Recorder(pc::Machine& machine, const std::string& adapter, const std::set<std::string>& denyBuffers,
                   const std::vector<std::string>& programArgs)
    : machine_(machine) {
  replay_.version = STACKLE_VERSION;
  replay_.adapter = adapter;
  replay_.denyBuffers = denyBuffers;
  replay_.programArgs = programArgs;
  if (auto blaster = machine.getEnv("BLASTER")) replay_.environment["BLASTER"] = *blaster;
  machine.files().observeOpens([this](const std::string& name, const std::vector<std::uint8_t>* content) {
    if (!content) return;
    // The settings and chart files, which the program rewrites, travel
    // with the replay; every other file is checked by its hash.
    if (replay_.embedded.count(name)) return;  // as it was at start
    // The lookup is in replay_.embedded, so a ".dat" is treated as a chart only if its settings
    // file was opened before it; otherwise the ".dat" is hashed.
    if (settingsOrChart(name, replay_.embedded)) {
      std::string bytes(content->begin(), content->end());
      replay_.embedded[name] = isSettings(name) ? program::settingsWithoutPasswords(bytes) : bytes;
    } else if (!replay_.hashes.count(name)) {
      replay_.hashes[name] = sha256Hex(std::string(content->begin(), content->end()));
    }
  });
}

// Each press takes the next number from presses_; held_ keeps it until the matching release.
void Recorder::keyPressed(pc::Clocks t, const pc::Key& k) {
  replay_.keys.push_back({t, true, k});
  pressOf_.push_back(presses_);
  held_.emplace_back(k, presses_++);
}

// The search runs from the back, so a release matches the latest unreleased press of that key. A
// release with no press gets kNoPress. std::next(it).base() is the forward iterator to the same
// element.
void Recorder::keyReleased(pc::Clocks t, const pc::Key& k) {
  std::uint64_t press = kNoPress;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->first == k) {
      press = it->second;
      held_.erase(std::next(it).base());
      break;
    }
  }
  replay_.keys.push_back({t, false, k});
  pressOf_.push_back(press);
}

// Any press numbered secretBegan_ or higher was typed after the entry opened.
void Recorder::secretEntryBegins(pc::Clocks) {
  inSecret_ = true;
  secretBegan_ = presses_;
  secretPresses_.clear();
  enterPress_.reset();
  enterWasPublic_ = false;
}

// A press below publishedPresses_ has already gone out and cannot be dropped; the code only notes
// whether it delivered the Enter (13). Otherwise the Enter press is kept apart from the presses to
// drop.
void Recorder::secretKeyRead(std::uint64_t press, std::uint8_t character) {
  if (!inSecret_) return;
  if (press < publishedPresses_) {
    enterWasPublic_ = enterWasPublic_ || character == 13;
    return;
  }
  if (character == 13)
    enterPress_ = press;
  else
    secretPresses_.insert(press);
}

void Recorder::secretEntryEnds(pc::Clocks t, bool accepted) {
  if (!inSecret_) return;
  inSecret_ = false;
  // Keeps the Enter's own records out of dropSecrets.
  if (enterPress_) secretPresses_.erase(*enterPress_);
  dropSecrets(enterPress_, accepted);
  // With no Enter read at all, the outcome is rebuilt at time t: a placeholder pair if refused,
  // then an Enter pair, all with no press number.
  if (!enterPress_ && !enterWasPublic_) {
    // Ended without a key read (not done by the program today): the
    // outcome still needs its Enter.
    if (!accepted) {
      replay_.keys.push_back({t, true, pc::Key::character(kPlaceholder)});
      replay_.keys.push_back({t, false, pc::Key::character(kPlaceholder)});
      pressOf_.insert(pressOf_.end(), 2, kNoPress);
    }
    replay_.keys.push_back({t, true, pc::Key::named(pc::Key::Enter)});
    replay_.keys.push_back({t, false, pc::Key::named(pc::Key::Enter)});
    pressOf_.insert(pressOf_.end(), 2, kNoPress);
  }
  secretPresses_.clear();
}

// Records before published_ and records with no press number always stay. For a refused entry, the
// placeholder pair goes just before the Enter's down record, at the same time.
void Recorder::dropSecrets(std::optional<std::uint64_t> enter, bool accepted) {
  std::vector<Replay::KeyRecord> keys;
  std::vector<std::uint64_t> presses;
  for (std::size_t i = 0; i < replay_.keys.size(); ++i) {
    const Replay::KeyRecord& k = replay_.keys[i];
    std::uint64_t press = pressOf_[i];
    if (i >= published_ && press != kNoPress && secretPresses_.count(press)) continue;
    if (enter && press == *enter && k.down && !accepted) {
      // The refused entry held something: one placeholder, read before the
      // Enter.
      keys.push_back({k.time, true, pc::Key::character(kPlaceholder)});
      keys.push_back({k.time, false, pc::Key::character(kPlaceholder)});
      presses.insert(presses.end(), 2, kNoPress);
    }
    keys.push_back(k);
    presses.push_back(press);
  }
  replay_.keys = std::move(keys);
  pressOf_ = std::move(presses);
}

// Returns the index of the first record whose press could still be removed; every earlier record
// is final. Example: an entry is open with secretBegan_ = 10, so a record with press 12 is open
// and stops the count there.
std::size_t Recorder::settledKeys() const {
  auto open = [&](std::uint64_t press) {
    if (press == kNoPress || press < publishedPresses_) return false;
    if (machine_.pressBuffered(press)) return true;
    if (!inSecret_) return false;
    return press >= secretBegan_ || secretPresses_.count(press) > 0 || enterPress_ == press ||
           machine_.repeatingPress() == press;
  };
  for (std::size_t i = published_; i < replay_.keys.size(); ++i)
    if (open(pressOf_[i])) return i;
  return replay_.keys.size();
}

void Recorder::published(std::size_t n) {
  // n is clamped to the records that exist. A down record with press 7 raises publishedPresses_ to
  // at least 8.
  for (; published_ < std::min(n, replay_.keys.size()); ++published_) {
    std::uint64_t press = pressOf_[published_];
    if (replay_.keys[published_].down && press != kNoPress) publishedPresses_ = std::max(publishedPresses_, press + 1);
  }
}

Replay Recorder::finish(std::optional<pc::Clocks> endAt, bool endQuits) {
  // A password half typed when the run ended leaves nothing behind: what
  // the entry read, and every key typed since it opened.
  if (inSecret_) {
    // An entry still open at the end drops its Enter and every press since it opened. Passing
    // accepted = true adds no placeholder.
    if (enterPress_) secretPresses_.insert(*enterPress_);
    for (std::uint64_t p = secretBegan_; p < presses_; ++p) secretPresses_.insert(p);
    dropSecrets(std::nullopt, true);
    inSecret_ = false;
  }
  // The seed is taken from the machine at the end rather than from the options.
  replay_.seed = machine_.seedUsed();
  replay_.endAt = endAt;
  replay_.endQuits = endQuits;
  return replay_;
}

// "quit" throws HostQuit so the program closes down and saves; "stop" exits with status 0.
void scheduleReplayEnd(pc::Machine& machine, const Replay& replay) {
  if (!replay.endAt) return;
  if (replay.endQuits)
    machine.schedule(*replay.endAt, [] { throw pc::HostQuit{}; });
  else
    machine.schedule(*replay.endAt, [] { throw pc::ProgramExit{0}; });
}

void prepareReplayDirectory(const Replay& replay, const fs::path& gameDir, const fs::path& scratch) {
  // Only settings and chart files come from the replay itself. Any other
  // file it carries (replays of earlier versions carried the instrument
  // bank) stands for its hash: the player's own copy is used, and only when
  // it is the same.
  std::vector<std::pair<std::string, std::string>> hashes(replay.hashes.begin(), replay.hashes.end());
  for (const auto& [name, bytes] : replay.embedded) {
    // Embedded files that are neither settings nor charts are checked by the hash of their bytes
    // instead of being written.
    if (!settingsOrChart(name, replay.embedded)) {
      hashes.emplace_back(name, sha256Hex(bytes));
      continue;
    }
    std::ofstream out(scratch / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + (scratch / name).string());
  }
  for (const auto& [name, digest] : hashes) {
    std::error_code ec;
    // Missing, non-regular and oversized files get the same message.
    if (!fs::is_regular_file(gameDir / name, ec) || fs::file_size(gameDir / name, ec) > pc::GameDirectory::kLargestFile)
      throw std::runtime_error("the replay needs " + name + ", which is not in " + gameDir.string());
    std::ifstream in(gameDir / name, std::ios::binary);
    if (!in) throw std::runtime_error("the replay needs " + name + ", which is not in " + gameDir.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Only a matching copy of the player's file is copied into the scratch directory.
    if (sha256Hex(bytes) != digest)
      throw std::runtime_error("the replay was recorded with another " + name + " (its contents differ)");
    std::ofstream out(scratch / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

}  // namespace host
