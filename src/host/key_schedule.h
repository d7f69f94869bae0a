// Keys handed to the machine at the virtual times a key script or a replay
// names: each goes down or up inside the first wait at or after its time,
// in the order given when several share a time.
#pragma once
#include <vector>

#include "host/keyscript.h"
#include "pc/machine.h"

namespace host {

struct TimedKey {
  pc::Clocks time;
  bool down;
  pc::Key key;
};

// A key script's events at their times in timer clocks.
std::vector<TimedKey> timedKeys(const std::vector<KeyEvent>& script);

void scheduleKeys(pc::Machine& machine, const std::vector<TimedKey>& keys);

}  // namespace host
