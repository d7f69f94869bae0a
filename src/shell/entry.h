// Program entry and the main loop between the screens.
#pragma once
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace stackle {

// Whether the arguments ask for the usage text ('?' as the first or second
// character of one): the program prints it and ends at once.
bool asksForUsage(const std::vector<std::string>& args);

// Every record of the program as it starts: each subsystem's own reset in
// turn. stackleMain begins with it, so a second run in the same process
// starts as the first did.
void resetProgram();

// Runs the program with its own command-line arguments; ends only through
// shutdown (a pc::ProgramExit).
[[noreturn]] void stackleMain(pc::Machine& pc, const std::vector<std::string>& args);

}  // namespace stackle
