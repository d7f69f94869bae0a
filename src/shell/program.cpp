/*
 * Forwards each call a host may make, through the one header it includes, to the matching function
 * of the stackle namespace, so the hosts never reach the program's own headers.
 */
#include "shell/program.h"

#include "base/records.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "shell/state_report.h"
#include "shell/title.h"

namespace program {

bool asksForUsage(const std::vector<std::string>& args) { return stackle::asksForUsage(args); }

void start(pc::Machine& pc, const std::vector<std::string>& args) { stackle::stackleMain(pc, args); }

int closeDown(pc::Machine& pc) { return stackle::closeDownFromHost(pc); }

int saveFiles(pc::Machine& pc) { return stackle::saveFilesFromHost(pc); }

std::string stateReport(pc::Machine& pc, const MachineFacts& facts) { return stackle::programStateJson(pc, facts); }

// Hands back whatever name the program last assigned, such as "title" once the title screen is
// entered.
const char* currentScreen() { return stackle::currentScreen; }

std::string settingsWithoutPasswords(const std::string& file) { return stackle::settingsWithoutPasswords(file); }

}  // namespace program
