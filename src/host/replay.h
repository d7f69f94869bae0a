// Replays: a run's inputs, recorded so that it can be run again exactly.
//
// A replay file is plain text: a header a person can read (version, seed,
// adapter, denied buffers, the environment the program reads, the settings
// and chart files as they were at start with every password blanked, and a
// SHA-256 of every other data file the program read), then one key event a
// line with its virtual time in timer clocks. Keys typed while the program
// asked for a password are left out: an accepted entry is recorded as an
// empty one, a refused entry as a single placeholder character, so that the
// replay reaches the same outcomes against the blanked passwords.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

struct Replay {
  std::string version;
  std::uint32_t seed = 0;
  std::string adapter = "svga";
  std::set<std::string> denyBuffers;
  std::map<std::string, std::string> environment;
  std::vector<std::string> programArgs;
  std::map<std::string, std::string> embedded;  // name -> bytes
  std::map<std::string, std::string> hashes;    // name -> sha256 hex
  struct KeyRecord {
    pc::Clocks time;
    bool down;
    pc::Key key;
  };
  std::vector<KeyRecord> keys;
  // How a run ended that the program did not end itself: the window closed
  // (the program closes down and saves, "quit") or the run's time ran out
  // ("stop").
  std::optional<pc::Clocks> endAt;
  bool endQuits = false;

  std::string text() const;
  // Throws std::invalid_argument naming the line of a bad entry.
  static Replay parse(const std::string& text);
};

// Records a run into a Replay as it goes.
class Recorder : public pc::InputObserver {
 public:
  Recorder(pc::Machine& machine, const std::string& adapter, const std::set<std::string>& denyBuffers,
           const std::vector<std::string>& programArgs);
  void keyPressed(pc::Clocks t, const pc::Key& k) override;
  void keyReleased(pc::Clocks t, const pc::Key& k) override;
  void secretEntryBegins(pc::Clocks t) override;
  void secretEntryEnds(pc::Clocks t, bool accepted) override;
  // At the end of the run: the seed, the data files' hashes, and how it ended.
  Replay finish(std::optional<pc::Clocks> endAt, bool endQuits);
  // The keys so far, of which the first settledKeys() no longer change: all
  // but those of a secret entry still open, which its end rewrites.
  const std::vector<Replay::KeyRecord>& keys() const { return replay_.keys; }
  std::size_t settledKeys() const;
  // When the secret entry still open began.
  std::optional<pc::Clocks> secretSince() const { return secretFrom_ ? std::optional(secretBegan_) : std::nullopt; }

 private:
  pc::Machine& machine_;
  Replay replay_;
  // The first key recorded after the program began asking for a secret:
  // keys pressed before it (the key that opened the prompt, even at the
  // same moment) stay.
  std::optional<std::size_t> secretFrom_;
  pc::Clocks secretBegan_ = 0;
  std::set<std::string> dataFiles_;
};

// Makes the scratch game directory of a replay: its settings and chart
// files, and copies of the data files from `gameDir`, each checked against
// its recorded hash. Throws std::runtime_error with the message to show.
void prepareReplayDirectory(const Replay& replay, const std::filesystem::path& gameDir,
                            const std::filesystem::path& scratch);

}  // namespace host
