// Key scripts: a script is parsed or refused naming its line, and the keys
// of a parsed one go through the BIOS keyboard into DOS reads, a few at a
// time, as a program reading them would take them.
#include "fuzz_support.h"
#include "host/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<host::KeyEvent> events;
  try {
    events = host::parseKeyScript(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("key script line ", 0) == 0);
    return 0;
  }
  auto m = fuzz::makeMachine();
  std::size_t n = 0;
  for (const host::KeyEvent& e : events) {
    if (e.action == host::KeyEvent::Action::Down)
      m->press(e.key);
    else
      m->release(e.key);
    if (++n % 8 == 0)
      while (m->keyWaiting()) m->readKey();
    if (n == 4096) break;
  }
  while (m->keyWaiting()) m->readKey();
  return 0;
}
