// The keyboard and the BIOS keyboard buffer: keys pressed on the host enter
// the 15-key buffer as character code and scan code; the most recently
// pressed key repeats at the AT defaults whatever the host's settings; the
// keypad sends digits or cursor keys as Num Lock in the BIOS flag byte says.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "pc/clock.h"

namespace pc {

struct Key {
  enum class Kind : std::uint8_t { Char, Named, Code, Extended };
  enum Name : std::uint8_t {
    Enter, Esc, Space, Backspace, Tab, Up, Down, Left, Right,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    KP0, KP1, KP2, KP3, KP4, KP5, KP6, KP7, KP8, KP9, KPPlus,
  };
  Kind kind = Kind::Char;
  std::uint8_t value = 0;  // the character, the name, or the raw code

  static Key character(std::uint8_t c) { return {Kind::Char, c}; }
  static Key named(Name n) { return {Kind::Named, n}; }
  static Key code(std::uint8_t c) { return {Kind::Code, c}; }
  static Key extended(std::uint8_t scan) { return {Kind::Extended, scan}; }
  // One printable character or a name of the key-script syntax.
  static std::optional<Key> parse(const std::string& text);

  bool operator==(const Key&) const = default;
};

class Keyboard {
 public:
  static constexpr Clocks kRepeatDelay = kTimerHz / 2;          // 500 ms
  static constexpr Clocks kRepeatPeriod = kTimerHz * 10 / 109;  // 10.9 keys per second
  static constexpr std::size_t kBufferKeys = 15;

  // numLock is bit 5 of the BIOS flag byte at the time of the key. `press`
  // numbers the press: every character it puts in the buffer, repeats
  // included, carries that number, and lastTaken() tells it after take().
  void press(const Key& key, bool numLock, Clocks now, std::uint64_t press = 0);
  void release(const Key& key, Clocks now);
  // Time of the next typematic repeat, or none.
  std::optional<Clocks> nextRepeat() const;
  void repeat(bool numLock);  // the repeat due at nextRepeat()

  bool holding() const { return held_.has_value(); }
  // Whether a character of press `press` waits in the buffer.
  bool buffered(std::uint64_t press) const;
  // The press that repeats while its key is held, if any.
  std::optional<std::uint64_t> repeatingPress() const {
    return held_ ? std::optional<std::uint64_t>(heldPress_) : std::nullopt;
  }
  bool empty() const { return buffer_.empty(); }
  // The BIOS read: character code in the low byte, scan code in the high.
  std::uint16_t take();
  std::uint64_t lastTaken() const { return lastTaken_; }
  std::size_t size() const { return buffer_.size(); }

 private:
  void enter(const Key& key, bool numLock);
  void put(std::uint16_t word) { buffer_.push_back({word, heldPress_}); }

  struct Entry {
    std::uint16_t word;
    std::uint64_t press;
  };
  std::deque<Entry> buffer_;
  std::optional<Key> held_;
  std::uint64_t heldPress_ = 0;
  std::uint64_t lastTaken_ = 0;
  Clocks repeatAt_ = 0;
};

}  // namespace pc
