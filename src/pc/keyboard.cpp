#include "pc/keyboard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace pc {

namespace {

struct NamedKey {
  const char* name;
  std::uint8_t ascii;
  std::uint8_t scan;
};

// Character and scan code of the named keys, as the BIOS puts them in its
// buffer (the keypad with Num Lock on; see enter() for Num Lock off).
constexpr std::array<NamedKey, 32> kNamedKeys{{
    {"Enter", 0x0D, 0x1C},  {"Esc", 0x1B, 0x01},   {"Space", 0x20, 0x39},
    {"Backspace", 0x08, 0x0E}, {"Tab", 0x09, 0x0F}, {"Up", 0x00, 0x48},
    {"Down", 0x00, 0x50},   {"Left", 0x00, 0x4B},  {"Right", 0x00, 0x4D},
    {"F1", 0x00, 0x3B},     {"F2", 0x00, 0x3C},    {"F3", 0x00, 0x3D},
    {"F4", 0x00, 0x3E},     {"F5", 0x00, 0x3F},    {"F6", 0x00, 0x40},
    {"F7", 0x00, 0x41},     {"F8", 0x00, 0x42},    {"F9", 0x00, 0x43},
    {"F10", 0x00, 0x44},    {"F11", 0x00, 0x85},   {"F12", 0x00, 0x86},
    {"KP0", '0', 0x52},     {"KP1", '1', 0x4F},    {"KP2", '2', 0x50},
    {"KP3", '3', 0x51},     {"KP4", '4', 0x4B},    {"KP5", '5', 0x4C},
    {"KP6", '6', 0x4D},     {"KP7", '7', 0x47},    {"KP8", '8', 0x48},
    {"KP9", '9', 0x49},     {"KP+", '+', 0x4E},
}};

// Scan codes of the main keys of a US keyboard, by unshifted and shifted
// character; a character typed some other way gets scan code 0.
std::uint8_t scanOfCharacter(std::uint8_t c) {
  static const char* rows[][2] = {
      {"1234567890-=", "!@#$%^&*()_+"},
      {"qwertyuiop[]", "QWERTYUIOP{}"},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  static const std::uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r)
    for (int s = 0; s < 2; ++s)
      if (const char* p = std::strchr(rows[r][s], c); p && c)
        return static_cast<std::uint8_t>(firstScan[r] + (p - rows[r][s]));
  return 0;
}

std::uint16_t word(std::uint8_t ascii, std::uint8_t scan) {
  return static_cast<std::uint16_t>(ascii | (scan << 8));
}

}  // namespace

std::optional<Key> Key::parse(const std::string& text) {
  if (text.size() == 1 && std::isprint(static_cast<unsigned char>(text[0])))
    return character(static_cast<std::uint8_t>(text[0]));
  // Names in any case: "space", "SPACE" and "Space" are one key.
  auto sameName = [&text](std::string_view name) {
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (std::size_t i = 0; i < kNamedKeys.size(); ++i)
    if (sameName(kNamedKeys[i].name)) return named(static_cast<Name>(i));
  return std::nullopt;
}

void Keyboard::enter(const Key& key, bool numLock) {
  if (buffer_.size() >= kBufferKeys) return;  // a full buffer drops the key
  switch (key.kind) {
    case Key::Kind::Char:
      put(word(key.value, scanOfCharacter(key.value)));
      return;
    case Key::Kind::Code:
      put(word(key.value, 0));
      return;
    case Key::Kind::Extended:
      put(word(0, key.value));
      return;
    case Key::Kind::Named:
      break;
  }
  const NamedKey& k = kNamedKeys[key.value];
  bool keypadDigit = key.value >= Key::KP0 && key.value <= Key::KP9;
  if (keypadDigit && !numLock) {
    // Num Lock off: the keypad is the cursor block; its middle key sends
    // nothing.
    if (key.value == Key::KP5) return;
    put(word(0, k.scan));
    return;
  }
  put(word(k.ascii, k.scan));
}

void Keyboard::press(const Key& key, bool numLock, Clocks now, std::uint64_t press) {
  heldPress_ = press;
  enter(key, numLock);
  held_ = key;
  repeatAt_ = now + kRepeatDelay;
}

void Keyboard::release(const Key& key, Clocks) {
  // Releasing the repeating key ends the repeat; an older key still held
  // does not start repeating again, as on an AT keyboard.
  if (held_ && *held_ == key) held_.reset();
}

std::optional<Clocks> Keyboard::nextRepeat() const {
  if (!held_) return std::nullopt;
  return repeatAt_;
}

void Keyboard::repeat(bool numLock) {
  if (!held_) return;
  enter(*held_, numLock);
  repeatAt_ += kRepeatPeriod;
}

std::uint16_t Keyboard::take() {
  if (buffer_.empty()) return 0;
  Entry e = buffer_.front();
  buffer_.pop_front();
  lastTaken_ = e.press;
  return e.word;
}

bool Keyboard::buffered(std::uint64_t press) const {
  for (const Entry& e : buffer_)
    if (e.press == press) return true;
  return false;
}

}  // namespace pc
