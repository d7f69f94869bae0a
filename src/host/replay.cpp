#include "host/replay.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/sha256.h"
#include "settings/settings.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kPlaceholder = 'x';

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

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

std::string keyText(const pc::Key& k) {
  switch (k.kind) {
    case pc::Key::Kind::Char: return "char " + std::to_string(k.value);
    case pc::Key::Kind::Named: return "named " + std::to_string(k.value);
    case pc::Key::Kind::Code: return "code " + std::to_string(k.value);
    case pc::Key::Kind::Extended: return "ext " + std::to_string(k.value);
  }
  return "";
}

// Whether a file the program read is one of its settings or chart files,
// which the replay carries whole.
bool carried(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".set" || ext == ".dat";
}

bool isSettings(const std::string& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, ".set") == 0 || name.compare(name.size() - 4, 4, ".SET") == 0);
}

}  // namespace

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
      if (name.find('/') != std::string::npos || name == ".." || name == ".") fail("bad file name");
      if (first == "env") r.environment[name] = unhex(value, number);
      else if (first == "file") r.embedded[name] = unhex(value, number);
      else r.hashes[name] = value;
    } else {
      pc::Clocks t = 0;
      auto [p, ec] = std::from_chars(first.data(), first.data() + first.size(), t);
      if (ec != std::errc() || p != first.data() + first.size()) fail("unknown entry '" + first + "'");
      std::string what, kind;
      unsigned value = 0;
      words >> what;
      if (what == "end") {
        std::string how;
        words >> how;
        if (how != "quit" && how != "stop") fail("bad end");
        r.endAt = t;
        r.endQuits = how == "quit";
        continue;
      }
      if ((what != "down" && what != "up") || !(words >> kind >> value) || value > 255) fail("bad key event");
      pc::Key k;
      if (kind == "char") k = pc::Key::character(static_cast<std::uint8_t>(value));
      else if (kind == "named" && value <= pc::Key::KPPlus) k = pc::Key::named(static_cast<pc::Key::Name>(value));
      else if (kind == "code") k = pc::Key::code(static_cast<std::uint8_t>(value));
      else if (kind == "ext") k = pc::Key::extended(static_cast<std::uint8_t>(value));
      else fail("bad key '" + kind + "'");
      if (!r.keys.empty() && t < r.keys.back().time) fail("keys out of time order");
      r.keys.push_back({t, what == "down", k});
    }
  }
  if (!sawVersion) throw std::invalid_argument("not a Stackle replay (no version line)");
  return r;
}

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
    if (carried(name)) {
      if (replay_.embedded.count(name)) return;  // as it was at start
      std::string bytes(content->begin(), content->end());
      replay_.embedded[name] = isSettings(name) ? stackle::settingsWithoutPasswords(bytes) : bytes;
    } else if (!replay_.hashes.count(name)) {
      replay_.hashes[name] = sha256Hex(std::string(content->begin(), content->end()));
    }
  });
}

void Recorder::keyPressed(pc::Clocks t, const pc::Key& k) { replay_.keys.push_back({t, true, k}); }

void Recorder::keyReleased(pc::Clocks t, const pc::Key& k) { replay_.keys.push_back({t, false, k}); }

void Recorder::secretEntryBegins(pc::Clocks t) {
  secretFrom_ = replay_.keys.size();
  secretBegan_ = t;
}

std::size_t Recorder::settledKeys() const {
  return secretFrom_ ? std::min(*secretFrom_, replay_.keys.size()) : replay_.keys.size();
}

void Recorder::secretEntryEnds(pc::Clocks t, bool accepted) {
  if (!secretFrom_) return;
  std::size_t from = std::min(*secretFrom_, replay_.keys.size());
  secretFrom_.reset();
  // The key that ended the entry: the last Enter pressed during it.
  const pc::Key enter = pc::Key::named(pc::Key::Enter);
  std::optional<pc::Clocks> enterAt;
  for (std::size_t i = from; i < replay_.keys.size(); ++i)
    if (replay_.keys[i].down && replay_.keys[i].key == enter) enterAt = replay_.keys[i].time;
  // Everything pressed during the entry goes, with its release.
  std::vector<Replay::KeyRecord> kept(replay_.keys.begin(), replay_.keys.begin() + static_cast<std::ptrdiff_t>(from));
  std::vector<pc::Key> pressed;
  for (std::size_t i = from; i < replay_.keys.size(); ++i) {
    const Replay::KeyRecord& k = replay_.keys[i];
    if (k.down) {
      pressed.push_back(k.key);
      continue;
    }
    auto it = std::find(pressed.begin(), pressed.end(), k.key);
    if (it != pressed.end()) {
      pressed.erase(it);
      continue;
    }
    kept.push_back(k);  // the release of a key pressed before the entry
  }
  replay_.keys = std::move(kept);
  pc::Clocks at = enterAt.value_or(t);
  if (!accepted) {
    replay_.keys.push_back({at, true, pc::Key::character(kPlaceholder)});
    replay_.keys.push_back({at, false, pc::Key::character(kPlaceholder)});
  }
  replay_.keys.push_back({at, true, enter});
  replay_.keys.push_back({at, false, enter});
  std::stable_sort(replay_.keys.begin(), replay_.keys.end(),
                   [](const Replay::KeyRecord& a, const Replay::KeyRecord& b) { return a.time < b.time; });
}

Replay Recorder::finish(std::optional<pc::Clocks> endAt, bool endQuits) {
  // A password half typed when the run ended leaves nothing behind.
  if (secretFrom_) {
    replay_.keys.resize(std::min(*secretFrom_, replay_.keys.size()));
    secretFrom_.reset();
  }
  replay_.seed = machine_.seedUsed();
  replay_.endAt = endAt;
  replay_.endQuits = endQuits;
  return replay_;
}

void prepareReplayDirectory(const Replay& replay, const fs::path& gameDir, const fs::path& scratch) {
  for (const auto& [name, bytes] : replay.embedded) {
    std::ofstream out(scratch / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + (scratch / name).string());
  }
  for (const auto& [name, digest] : replay.hashes) {
    std::ifstream in(gameDir / name, std::ios::binary);
    if (!in) throw std::runtime_error("the replay needs " + name + ", which is not in " + gameDir.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (sha256Hex(bytes) != digest)
      throw std::runtime_error("the replay was recorded with another " + name + " (its contents differ)");
    std::ofstream out(scratch / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

}  // namespace host
