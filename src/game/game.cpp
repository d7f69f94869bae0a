#include "game/game.h"

#include "pc/machine.h"
#include "shell/entry.h"

namespace stackle {

void playGame(pc::Machine& pc) {
  currentScreen = "game";
  while (pc.readKey() != 27) {
  }
}

}  // namespace stackle
