// What every host shares: the steps around a run (sound output before the
// program starts, files and window after it ends), the record of an output
// file that could not be written, the program's standard output and the
// machine's messages on the process's own streams, and the signals that ask
// a running program to close down.
#pragma once
#include <functional>
#include <string>

#include "pc/machine.h"

namespace host {

// SIGTERM, SIGHUP and every other signal that would end the process ask
// the running program to close down at its next wait, saving its files.
void installStopSignals();
bool stopRequested();
int stopSignalNumber();

class HostBase : public pc::MachineHost {
 public:
  // Just before the program starts: sound output.
  virtual void begin(pc::Machine&) {}
  // After the program has ended: flush files, close the window.
  virtual void finish(pc::Machine&) {}
  // Keys the user types go here instead of into the machine (a network
  // game orders them first).
  using KeySink = std::function<void(bool down, const pc::Key&)>;
  virtual void setKeySink(KeySink) {}
  virtual void setTitle(const std::string&) {}
  // An output file could not be written: the run ends with status 1.
  void noteOutputFailed() { outputFailed_ = true; }
  bool outputFailed() const { return outputFailed_; }
  // The run's exit status for a failure of the host's own (0: none).
  virtual int failureStatus() const { return outputFailed_ ? 1 : 0; }

  // The program's standard output and the machine's messages, on the
  // process's standard output and standard error.
  void standardOutput(const std::string& text) override;
  void tellUser(const std::string& message) override;

 private:
  bool outputFailed_ = false;
};

}  // namespace host
