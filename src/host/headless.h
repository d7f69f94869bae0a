// The headless host: virtual time jumps to the next event at once;
// pictures, sound and state go to files.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_base.h"
#include "host/options.h"
#include "host/wav_writer.h"

namespace host {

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
