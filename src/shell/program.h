// The program as its hosts see it: the one header a host includes. A host
// starts the program on a machine, may close it down from outside at one of
// its waits, asks it for its state, and takes the settings file in the form
// a replay may carry. Everything else of the program stays behind this door.
#pragma once
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace program {

// Whether the program's own arguments ask for its usage text: it prints it
// and ends at once, so a host needs no window for it.
bool asksForUsage(const std::vector<std::string>& args);

// Runs the program with its own command-line arguments; it ends only by
// throwing pc::ProgramExit (or pc::HostQuit out of a wait).
[[noreturn]] void start(pc::Machine& pc, const std::vector<std::string>& args);

// After pc::HostQuit (window closed, a signal): the program closes down as
// quitting does, music stopped and both files saved. Returns the exit
// status.
int closeDown(pc::Machine& pc);
// Saves the settings and the chart as quitting does, and goes on: for a
// host that may be closed without warning (a browser tab). Safe at any
// wait; never moves time. 0 when both were saved.
int saveFiles(pc::Machine& pc);

// The machine's own facts that the state report carries beside the
// program's records: the host reads them from the machine.
struct MachineFacts {
  long long timerCount = 0;  // the count timer channel 0 divides by
  long long virtualMs = 0;   // virtual milliseconds since start
};
// The program's state as JSON, under the program's own names; never a
// password.
std::string stateReport(pc::Machine& pc, const MachineFacts& facts);

// The name of the screen the program shows ("title", "chart", "game", ...).
const char* currentScreen();

// The bytes of a settings file with every password blanked: what a replay
// may carry.
std::string settingsWithoutPasswords(const std::string& file);

}  // namespace program
