#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

using pc::Key;

pc::Machine::Config config() {
  pc::Machine::Config c;
  c.gameDir = "/nonexistent";
  return c;
}

// Presses and releases a key at the machine's current time.
void tap(pc::Machine& m, Key k) {
  m.press(k);
  m.release(k);
}

TEST(Keyboard, ExtendedKeysReadAsZeroThenScanCode) {
  pc::Machine m(config(), nullptr);
  tap(m, Key::named(Key::Left));
  tap(m, Key::named(Key::F1));
  tap(m, Key::character('a'));
  tap(m, Key::extended(0x85));
  tap(m, Key::code(200));
  std::vector<int> got;
  while (m.keyWaiting()) got.push_back(m.readKey());
  EXPECT_EQ(got, (std::vector<int>{0, 0x4B, 0, 0x3B, 'a', 0, 0x85, 200}));
}

TEST(Keyboard, NumLockDecidesWhatTheKeypadSends) {
  struct Case {
    Key::Name key;
    bool numLock;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {Key::KP4, true, {'4'}},  {Key::KP4, false, {0, 0x4B}}, {Key::KP8, false, {0, 0x48}},
      {Key::KP0, true, {'0'}},  {Key::KP0, false, {0, 0x52}}, {Key::KP5, false, {}},
      {Key::KPPlus, false, {'+'}},
  };
  for (const Case& c : cases) {
    pc::Machine m(config(), nullptr);
    m.poke(0x40, 0x17, c.numLock ? 0x20 : 0x00);
    tap(m, Key::named(c.key));
    std::vector<int> got;
    while (m.keyWaiting()) got.push_back(m.readKey());
    EXPECT_EQ(got, c.bytes) << "key " << int(c.key) << " numLock " << c.numLock;
  }
}

TEST(Keyboard, HeldKeyRepeatsAtTheAtDefaults) {
  pc::Machine m(config(), nullptr);
  m.press(Key::character('j'));
  // Nothing repeats before 500 ms.
  m.delay(pc::msToClocks(499));
  EXPECT_EQ(m.readKey(), 'j');
  EXPECT_FALSE(m.keyWaiting());
  // From 500 ms on, about 10.9 keys a second (read as they come, so the
  // 15-key buffer never fills).
  int repeats = 0;
  for (int step = 0; step < 15; ++step) {
    m.delay(pc::msToClocks(100) + (step == 0 ? pc::msToClocks(1) : 0));
    while (m.keyWaiting()) {
      EXPECT_EQ(m.readKey(), 'j');
      ++repeats;
    }
  }
  EXPECT_EQ(repeats, 17);  // at 500 ms and every 91.7 ms after, up to 2 s
  m.release(Key::character('j'));
  m.delay(pc::msToClocks(1000));
  EXPECT_FALSE(m.keyWaiting());
}

TEST(Keyboard, OnlyTheLastPressedKeyRepeats) {
  pc::Machine m(config(), nullptr);
  m.press(Key::character('a'));
  m.press(Key::character('d'));
  m.delay(pc::msToClocks(600));
  m.release(Key::character('d'));  // 'a' is still held but does not resume
  m.delay(pc::msToClocks(600));
  std::string got;
  while (m.keyWaiting()) got += static_cast<char>(m.readKey());
  EXPECT_EQ(got, "addd");  // repeats of d at 500 and 592 ms
}

TEST(Keyboard, FullBufferDropsKeys) {
  pc::Machine m(config(), nullptr);
  for (int i = 0; i < 20; ++i) tap(m, Key::character(static_cast<std::uint8_t>('a' + i)));
  std::string got;
  while (m.keyWaiting()) got += static_cast<char>(m.readKey());
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST(Keyboard, SpinningOnKeyWaitingMovesTimeOneEventAtATime) {
  pc::Machine m(config(), nullptr);
  m.schedule(pc::msToClocks(300), [&m] { tap(m, Key::named(Key::Enter)); }, true);
  int questions = 0;
  while (!m.keyWaiting()) ++questions;
  // Time moved through the ticks up to the key, never past it.
  EXPECT_EQ(m.now(), pc::msToClocks(300));
  EXPECT_GE(questions, 5);
  EXPECT_EQ(m.readKey(), 13);
  // A single question after work answers at once.
  pc::Clocks t = m.now();
  m.outPort(0x80, 0);
  EXPECT_FALSE(m.keyWaiting());
  EXPECT_EQ(m.now(), t);
}

TEST(Keyboard, BlockingReadWithNothingMoreToComeEndsTheRun) {
  pc::Machine m(config(), nullptr);
  EXPECT_THROW(m.readKey(), pc::ProgramExit);
}

}  // namespace
