#include "host/headless.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace host {

namespace {

// The sound file is written in pieces of at least this many frames.
constexpr std::uint64_t kAudioChunk = pc::kMixerRate / 10;

}  // namespace

HeadlessHost::HeadlessHost(const Options& options) : options_(options) {}

bool HeadlessHost::beforeAdvance(pc::Machine& machine, pc::Clocks) {
  if (stopRequested()) throw pc::HostQuit{};
  if (wav_ && pc::frameOfClocks(machine.now()) >= machine.mixer().position() + kAudioChunk) renderAudio(machine);
  return true;
}

void HeadlessHost::begin(pc::Machine& machine) {
  if (options_.audio.empty())
    machine.mixer().discardSound();
  else
    wav_ = std::make_unique<WavWriter>(options_.audio, pc::kMixerRate, 2);
}

// Every event up to virtual time now has been queued, so the frames that
// end by now can be rendered for good: the file depends on virtual time only.
void HeadlessHost::renderAudio(pc::Machine& machine) {
  pc::Mixer& mixer = machine.mixer();
  std::uint64_t end = pc::frameOfClocks(machine.now());
  while (mixer.position() < end) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - mixer.position(), kAudioChunk));
    audioBuffer_.resize(2 * n);
    mixer.render(audioBuffer_.data(), n);
    wav_->write(audioBuffer_.data(), n);
  }
}

void HeadlessHost::finish(pc::Machine& machine) {
  if (!wav_) return;
  renderAudio(machine);
  if (!wav_->close()) {
    std::cerr << "stackle: cannot write " << options_.audio << "\n";
    noteOutputFailed();
  }
  wav_.reset();
}


}  // namespace host
