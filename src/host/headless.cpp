#include "host/headless.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {

std::atomic<bool> stopSignal{false};

void onStopSignal(int) { stopSignal = true; }

}  // namespace

void installStopSignals() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

bool stopRequested() { return stopSignal; }

HeadlessHost::HeadlessHost(const Options& options) : options_(options) {}

bool HeadlessHost::beforeAdvance(pc::Machine&, pc::Clocks) {
  if (stopRequested()) throw pc::HostQuit{};
  return true;
}

void HeadlessHost::scheduleCaptures(pc::Machine&) {}

}  // namespace host
