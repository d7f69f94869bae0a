// The messages of a network game, as they travel inside the encrypted
// channel: one type byte, then fixed-size little-endian fields. Every
// message is checked whole before it is used; anything malformed, too long
// or out of order ends the game.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace host::net {

// The largest message of either side: the host's settings and chart files
// travel in the first one.
constexpr std::size_t kMaxMessage = 4u << 20;
// The most keys one stream message carries.
constexpr std::size_t kMaxStreamKeys = 4096;

enum class MessageType : std::uint8_t {
  Confirm = 1,   // either way, first: proof of the join code
  Setup = 2,     // host: the game directory and start, as a replay header
  Ready = 3,     // guest: the scratch directory is made, start
  Stream = 4,    // host: keys with their virtual times, complete up to a time
  Input = 5,     // guest: one of its player's keys, as pressed
  Progress = 6,  // guest: the virtual time its machine has reached
  Check = 7,     // either way: a hash of the state report at a virtual time
  End = 8,       // either way: the game ends, and why
};

enum class EndReason : std::uint8_t {
  Finished = 0,     // the program ended on its own
  Left = 1,         // the player closed the game
  Desync = 2,       // the two machines' states differ
  WrongCode = 3,    // the join code did not match
  Refused = 4,      // the guest cannot play this game (its data files differ)
  Fault = 5,        // a broken message or another fault
};
constexpr std::uint8_t kLastEndReason = 5;

struct StampedKey {
  std::uint64_t time;  // virtual time in timer clocks
  bool down;
  pc::Key key;
  bool operator==(const StampedKey&) const = default;
};

struct Message {
  explicit Message(MessageType t = MessageType::End) : type(t) {}
  MessageType type;
  std::array<std::uint8_t, 32> digest{};  // Confirm, Check
  std::string text;                       // Setup
  std::uint64_t time = 0;                 // Stream (complete up to), Progress, Check, End
  std::uint64_t hostTime = 0;             // Stream: the host's virtual time; Progress: as heard
  std::vector<StampedKey> keys;           // Stream
  bool down = false;                      // Input
  pc::Key key;                            // Input
  EndReason reason = EndReason::Finished; // End

  bool operator==(const Message&) const = default;
};

std::string encode(const Message& m);
// The message, or nothing when the bytes are not exactly one well-formed
// message within the limits.
std::optional<Message> decode(std::string_view bytes);

// What a player sees when the game ends for `reason`.
std::string endText(EndReason reason, bool fromPeer);

}  // namespace host::net
