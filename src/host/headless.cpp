#include "host/headless.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>

#include "host/captures.h"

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

void HeadlessHost::scheduleCaptures(pc::Machine& machine) {
  pc::Display* display = machine.display();
  if (!display) return;
  for (const TimedFile& shot : options_.shots) {
    std::string file = shot.file;
    machine.schedule(pc::msToClocks(shot.ms), [display, file] {
      if (!writeShot(*display, file)) std::cerr << "stackle: cannot write " << file << "\n";
    });
  }
  for (const TimedFile& text : options_.texts) {
    std::string file = text.file;
    machine.schedule(pc::msToClocks(text.ms), [display, file] {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << textCapture(*display);
      if (!out) std::cerr << "stackle: cannot write " << file << "\n";
    });
  }
}

}  // namespace host
