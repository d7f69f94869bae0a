#pragma once

namespace pc {
class Machine;
}

namespace stackle {

// The title screen: returns when play is to begin; quits the program from
// Esc or Q after saving both files.
void titleScreen(pc::Machine& pc);
// Saves the settings and the chart, reports what failed, and ends the
// program.
[[noreturn]] void quitProgram(pc::Machine& pc);
// The same close-down when the host ends the program (window closed, or a
// signal) at one of the program's waits: music stopped, both files saved,
// failures reported. Returns the exit status.
int closeDownFromHost(pc::Machine& pc);

}  // namespace stackle
