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

// SIGINT and SIGTERM ask the running program to close down at its next wait.
void installStopSignals();
bool stopRequested();

class HostBase : public pc::MachineHost {
 public:
  // Captures the host takes at given virtual times (pictures, sound).
  virtual void scheduleCaptures(pc::Machine&) {}
  // Just before the program starts: sound output.
  virtual void begin(pc::Machine&) {}
  // After the program has ended: flush files, close the window.
  virtual void finish(pc::Machine&) {}
  // Keys the user types go here instead of into the machine (a network
  // game orders them first).
  using KeySink = std::function<void(bool down, const pc::Key&)>;
  virtual void setKeySink(KeySink) {}
  virtual void setTitle(const std::string&) {}
};

class HeadlessHost : public HostBase {
 public:
  explicit HeadlessHost(const Options& options);
  bool beforeAdvance(pc::Machine&, pc::Clocks next) override;
  void scheduleCaptures(pc::Machine& machine) override;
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
