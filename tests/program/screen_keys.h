// Keys typed into an in-process machine, one after another, and the end of
// a run that would otherwise wait for ever on a polling screen.
#pragma once
#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace screen_test {

// The status a run ends with when the test ends it (not the program).
constexpr int kEndedByTest = 99;

class KeyFeed {
 public:
  explicit KeyFeed(pc::Machine& m, std::uint64_t startMs = 100, std::uint64_t gapMs = 30)
      : m_(m), at_(startMs), gap_(gapMs) {}

  KeyFeed& key(pc::Key k) {
    pc::Machine* m = &m_;
    // Pressed and released at once: no typematic repeat.
    m_.schedule(
        pc::msToClocks(at_),
        [m, k] {
          m->press(k);
          m->release(k);
        },
        true);
    at_ += gap_;
    return *this;
  }
  KeyFeed& text(const std::string& s) {
    for (char c : s) c == '\r' ? named(pc::Key::Enter) : key(pc::Key::character(static_cast<std::uint8_t>(c)));
    return *this;
  }
  KeyFeed& named(pc::Key::Name n) { return key(pc::Key::named(n)); }
  KeyFeed& ext(std::uint8_t scan) { return key(pc::Key::extended(scan)); }
  KeyFeed& code(std::uint8_t c) { return key(pc::Key::code(c)); }
  KeyFeed& pause(std::uint64_t ms) {
    at_ += ms;
    return *this;
  }
  // Something else happens at the next key's time (a close-down by the host).
  template <class F>
  KeyFeed& then(F action) {
    m_.schedule(pc::msToClocks(at_), action);
    at_ += gap_;
    return *this;
  }
  // Ends the run a while after the last key, as the host's --run-for does.
  void end(std::uint64_t afterMs = 3000) {
    m_.schedule(pc::msToClocks(at_ + afterMs), [] { throw pc::ProgramExit{kEndedByTest}; });
  }

 private:
  pc::Machine& m_;
  std::uint64_t at_;
  std::uint64_t gap_;
};

// Runs a screen: the exit status when the run ended (the test's end, or
// the program's own), -1 when the screen returned.
template <class F>
int exitStatusOf(F&& screen) {
  try {
    screen();
    return -1;
  } catch (const pc::ProgramExit& e) {
    return e.status;
  }
}

}  // namespace screen_test
