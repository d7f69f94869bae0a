// The hosts' common part and the headless host: virtual time jumps to the
// next event at once; pictures, sound and state go to files.
#pragma once
#include "host/options.h"
#include "pc/machine.h"

namespace host {

// SIGINT and SIGTERM ask the running program to close down at its next wait.
void installStopSignals();
bool stopRequested();

class HostBase : public pc::MachineHost {
 public:
  // Captures the host takes at given virtual times (pictures, sound).
  virtual void scheduleCaptures(pc::Machine&) {}
  // After the program has ended: flush files, close the window.
  virtual void finish(pc::Machine&) {}
};

class HeadlessHost : public HostBase {
 public:
  explicit HeadlessHost(const Options& options);
  bool beforeAdvance(pc::Machine&, pc::Clocks next) override;
  void scheduleCaptures(pc::Machine& machine) override;

 private:
  Options options_;
};

}  // namespace host
