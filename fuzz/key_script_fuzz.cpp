// Key scripts: a script is parsed or refused naming its line, and the keys
// of a parsed one go through the BIOS keyboard, with its typematic repeat,
// into the reads a program makes, a few at a time.
#include "fuzz_support.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "pc/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<host::KeyEvent> events;
  try {
    events = host::parseKeyScript(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("key script line ", 0) == 0);
    return 0;
  }
  pc::Keyboard keyboard;
  std::size_t n = 0;
  for (const host::KeyEvent& e : events) {
    FUZZ_CHECK(e.ms <= host::kLatestMs);
    const pc::Clocks now = pc::msToClocks(e.ms);
    if (auto repeat = keyboard.nextRepeat(); repeat && *repeat <= now) keyboard.repeat(n % 2 == 0);
    if (e.action == host::KeyEvent::Action::Down)
      keyboard.press(e.key, n % 3 == 0, now);
    else
      keyboard.release(e.key, now);
    FUZZ_CHECK(keyboard.size() <= pc::Keyboard::kBufferKeys);
    if (++n % 8 == 0)
      while (!keyboard.empty()) keyboard.take();
    if (n == 4096) break;
  }
  while (!keyboard.empty()) keyboard.take();
  return 0;
}
