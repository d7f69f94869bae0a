// The hosts' common part and the headless host: virtual time jumps to the
// next event at once; pictures, sound and state go to files.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/wav_writer.h"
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

 private:
  bool outputFailed_ = false;
};

class HeadlessHost : public HostBase {
 public:
  explicit HeadlessHost(const Options& options);
  bool beforeAdvance(pc::Machine&, pc::Clocks next) override;
  void begin(pc::Machine& machine) override;
  void finish(pc::Machine& machine) override;

 private:
  // Renders the sound up to virtual time now into the WAV file.
  void renderAudio(pc::Machine& machine);

  Options options_;
  std::unique_ptr<WavWriter> wav_;
  std::vector<std::int16_t> audioBuffer_;
};

}  // namespace host
