#include "sound/speech.h"

#include "pc/machine.h"

namespace stackle {

std::int16_t playSpeech(pc::Machine& pc, const char* name) {
  int f = pc.files().open(name, "rb");
  if (f < 0) return -1;
  pc.files().close(f);
  return 0;
}

}  // namespace stackle
