#pragma once

namespace pc {
class Machine;
}

namespace stackle {

// Plays one whole game and returns.
void playGame(pc::Machine& pc);

}  // namespace stackle
