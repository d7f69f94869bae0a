#include "host/host_base.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <vector>

namespace host {

namespace {

std::atomic<int> stopSignal{0};

void onStopSignal(int signal) { stopSignal = signal; }

}  // namespace

void installStopSignals() {
  // Every signal that ends a process by default and is not a fault of the
  // process itself: a closed terminal, a closed pipe, a timer, a user's.
  std::vector<int> signals = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                              SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGSTKFLT, SIGPWR};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : signals) ::sigaction(s, &action, nullptr);
  // A file grown past the process's limit is a failed write, reported as
  // such, not the end of the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool stopRequested() { return stopSignal != 0; }
int stopSignalNumber() { return stopSignal; }

void HostBase::standardOutput(const std::string& text) {
  std::cout << text;
  std::cout.flush();
}

void HostBase::tellUser(const std::string& message) { std::cerr << "stackle: " << message << "\n"; }

}  // namespace host
