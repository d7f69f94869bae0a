// Replays: a run's inputs, recorded so that it can be run again exactly.
//
// A replay file is plain text: a header a person can read (version, seed,
// adapter, denied buffers, the environment the program reads, the settings
// and chart files as they were at start with every password blanked, and a
// SHA-256 of every other data file the program read), then one key event a
// line with its virtual time in timer clocks. Every key whose character the
// program read while it asked for a password is left out, whenever it was
// typed (held from before, typed ahead): only the Enter that ended the entry
// stays, so an accepted entry is recorded as an empty one and a refused one
// as a single placeholder character, and the replay reaches the same
// outcomes against the blanked passwords.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/key_schedule.h"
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
  using KeyRecord = TimedKey;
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
  void secretKeyRead(std::uint64_t press, std::uint8_t character) override;
  void secretEntryEnds(pc::Clocks t, bool accepted) override;
  // At the end of the run: the seed, the data files' hashes, and how it ended.
  Replay finish(std::optional<pc::Clocks> endAt, bool endQuits);

  // The keys as they are recorded, for a stream that follows the run (a
  // network game). Of the keys so far, the first settledKeys() are final:
  // none of their presses can be read at a password prompt any more (no
  // character of it waits in the keyboard buffer, no open entry holds it,
  // and it does not repeat into one). The stream gives out only those.
  const std::vector<Replay::KeyRecord>& keys() const { return replay_.keys; }
  std::size_t settledKeys() const;
  // The first n keys have been given out: they stay as they are. A key
  // given out while held and then read at a password prompt by its repeat
  // stays in the record too (what went out cannot be called back).
  void published(std::size_t n);

 private:
  // Leaves out every press read as a secret (with its release); the press
  // that ended the entry stays, after a placeholder when it was refused.
  void dropSecrets(std::optional<std::uint64_t> enter, bool accepted);

  pc::Machine& machine_;
  Replay replay_;
  // The press each record of replay_.keys belongs to (kNoPress for none).
  static constexpr std::uint64_t kNoPress = ~std::uint64_t{0};
  std::vector<std::uint64_t> pressOf_;
  std::uint64_t presses_ = 0;
  std::vector<std::pair<pc::Key, std::uint64_t>> held_;  // pressed, not yet released
  // While a secret entry is open: the presses it has read, and the one whose
  // Enter ended it.
  bool inSecret_ = false;
  std::uint64_t secretBegan_ = 0;  // the first press after it opened
  std::set<std::uint64_t> secretPresses_;
  std::optional<std::uint64_t> enterPress_;
  bool enterWasPublic_ = false;  // the entry's Enter was a repeat of a key given out
  // Given out: the first published_ keys, every press below publishedPresses_.
  std::size_t published_ = 0;
  std::uint64_t publishedPresses_ = 0;
};

// Ends the run at the moment the recorded one ended, when the program did
// not end it itself: it closes down as for a closed window, or stops.
void scheduleReplayEnd(pc::Machine& machine, const Replay& replay);

// Makes the scratch game directory of a replay: its settings and chart
// files, and copies of the data files from `gameDir`, each checked against
// its recorded hash. Throws std::runtime_error with the message to show.
void prepareReplayDirectory(const Replay& replay, const std::filesystem::path& gameDir,
                            const std::filesystem::path& scratch);

}  // namespace host
