#include "shell/title.h"

#include "chart/chart.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"

namespace stackle {

namespace {

int saveBothFiles(pc::Machine& pc) {
  int status = 0;
  if (saveSettings(pc) != 0) {
    pc.writeStdout("Cannot save .SET file.\n");
    status = 1;
  }
  if (saveChart(pc) != 0) {
    pc.writeStdout("Cannot save .DAT file.\n");
    status = 1;
  }
  return status;
}

}  // namespace

void quitProgram(pc::Machine& pc) { shutdown(pc, saveBothFiles(pc)); }

int closeDownFromHost(pc::Machine& pc) { return saveBothFiles(pc); }

void titleScreen(pc::Machine& pc) {
  currentScreen = "title";
  for (;;) {
    std::uint8_t key = pc.readKey();
    if (key == 0) key = pc.readKey();
    if (key == 27 || key == 'q' || key == 'Q') quitProgram(pc);
    if (key == 13) return;
  }
}

}  // namespace stackle
