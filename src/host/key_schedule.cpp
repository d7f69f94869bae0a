/*
 * Converts a key script's millisecond events into timer-clock times, then hands each to the
 * machine as a scheduled press or release.
 */
#include "host/key_schedule.h"

namespace host {

std::vector<TimedKey> timedKeys(const std::vector<KeyEvent>& script) {
  std::vector<TimedKey> keys;
  keys.reserve(script.size());
  for (const KeyEvent& e : script) keys.push_back({pc::msToClocks(e.ms), e.action == KeyEvent::Action::Down, e.key});
  return keys;
}

void scheduleKeys(pc::Machine& machine, const std::vector<TimedKey>& keys) {
  for (const TimedKey& k : keys) {
    pc::Key key = k.key;
    // The key is copied into each lambda, while the machine is captured by reference and so must
    // outlive every scheduled event.
    if (k.down)
      machine.schedule(k.time, [&machine, key] { machine.press(key); }, true);
    else
      machine.schedule(k.time, [&machine, key] { machine.release(key); }, true);
  }
}

}  // namespace host
