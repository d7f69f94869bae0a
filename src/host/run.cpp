#include "host/run.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "host/gamedir.h"
#include "host/headless.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/realtime.h"
#include "pc/machine.h"
#include "shell/entry.h"
#include "shell/state_report.h"
#include "shell/title.h"

extern char** environ;

namespace host {

namespace {

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::unique_ptr<pc::VideoAdapter> makeAdapter(const std::string&) { return nullptr; }

bool writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Every port write as "MICROSECONDS out PORT VALUE".
class PortTrace {
 public:
  PortTrace(const std::string& path, std::vector<PortRange> ports)
      : file_(std::fopen(path.c_str(), "w")), ports_(std::move(ports)) {
    if (!file_) throw std::runtime_error("cannot write trace " + path);
  }
  ~PortTrace() { std::fclose(file_); }
  void write(pc::Clocks t, std::uint16_t port, std::uint8_t value) {
    if (!ports_.empty()) {
      bool wanted = false;
      for (const PortRange& r : ports_) wanted = wanted || (port >= r.first && port <= r.last);
      if (!wanted) return;
    }
    std::fprintf(file_, "%llu out %x %02x\n", static_cast<unsigned long long>(pc::clocksToUs(t)), port, value);
  }

 private:
  std::FILE* file_;
  std::vector<PortRange> ports_;
};

void scheduleKeys(pc::Machine& m, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    pc::Key key = e.key;
    if (e.action == KeyEvent::Action::Down)
      m.schedule(pc::msToClocks(e.ms), [&m, key] { m.press(key); });
    else
      m.schedule(pc::msToClocks(e.ms), [&m, key] { m.release(key); });
  }
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& executable) {
  Options options;
  try {
    options = parseOptions(args);
  } catch (const std::invalid_argument& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << helpText();
    return 0;
  }

  pc::Machine::Config config;
  std::vector<KeyEvent> keys;
  try {
    config.gameDir = chooseGameDir(options.gameDir, executable);
    if (!options.keys.empty()) keys = loadKeyScript(options.keys);
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  config.seed = options.seed;
  config.deniedBuffers = options.denyBuffers;
  config.environment = processEnvironment();
  config.sound.soundFont = options.soundFont;

  pc::Machine machine(config, makeAdapter(options.adapter));
  std::unique_ptr<PortTrace> trace;
  std::unique_ptr<HostBase> host;
  try {
    if (!options.trace.empty()) {
      trace = std::make_unique<PortTrace>(options.trace, options.tracePorts);
      machine.bus().observeWrites([t = trace.get()](pc::Clocks c, std::uint16_t p, std::uint8_t v) { t->write(c, p, v); });
    }
    if (options.headless)
      host = std::make_unique<HeadlessHost>(options);
    else
      host = std::make_unique<RealtimeHost>(options);
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  machine.setHost(host.get());
  machine.setStateReporter([&machine] { return stackle::programStateJson(machine); });
  scheduleKeys(machine, keys);
  for (const TimedFile& s : options.states) {
    std::string file = s.file;
    machine.schedule(pc::msToClocks(s.ms), [&machine, file] {
      if (!writeTextFile(file, machine.reportState() + "\n"))
        std::cerr << "stackle: cannot write " << file << "\n";
    });
  }
  host->scheduleCaptures(machine);
  try {
    host->begin(machine);
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  if (options.runFor)
    machine.schedule(pc::msToClocks(*options.runFor), [] { throw pc::ProgramExit{0}; });

  installStopSignals();
  int status = 0;
  try {
    stackle::stackleMain(machine, options.programArgs);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const pc::HostQuit&) {
    status = stackle::closeDownFromHost(machine);
  }
  host->finish(machine);
  return status;
}

}  // namespace host
