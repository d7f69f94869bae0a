#include "host/window_host.h"

#include "shell/program.h"
#include "host/controls.h"
#include "host/realtime.h"

namespace host {

std::unique_ptr<HostBase> makeWindowHost(const Options& options, bool userKeys) {
  auto window = std::make_unique<RealtimeHost>(options, userKeys);
  // The controls follow the screen the program shows; its name, which the
  // program keeps for its state reports, is all they need of it.
  window->setInputContext([] { return contextOfScreen(program::currentScreen()); });
  return window;
}

}  // namespace host
