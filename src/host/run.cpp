#include "host/run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/captures.h"
#include "host/gamedir.h"
#include "host/headless.h"
#include "host/key_schedule.h"
#include "host/keyscript.h"
#include "host/net/network_game.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/window_host.h"
#include "host/replay.h"
#include "pc/blaster_line.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "shell/program.h"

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

std::unique_ptr<pc::VideoAdapter> makeAdapter(const std::string& name) {
  return std::make_unique<pc::Display>(pc::parseAdapterKind(name).value_or(pc::AdapterKind::Svga));
}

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

// A scratch game directory for a replay, removed when the run is over.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stackle-replay-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a scratch directory for the replay");
    path_ = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A replay is read whole; none that a run could make comes near this.
constexpr std::uintmax_t kLargestReplay = 64u << 20;

std::string readFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("cannot read " + path + ": not a file");
  if (std::filesystem::file_size(path, ec) > kLargestReplay)
    throw std::runtime_error(path + " is larger than any replay (" + std::to_string(kLargestReplay >> 20) + " MB)");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A run that cannot go on: the message for the user, and the exit status
// (2 when the command line or the host cannot be used, 1 when a file the
// run needs failed, 128 + N when signal N stopped it before the game began).
struct RunFailure : std::runtime_error {
  RunFailure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// One step of the set-up: whatever it throws ends the run with `status`,
// and a bad argument always with 2.
template <class Step>
void setUpStep(int status, Step&& step) {
  try {
    step();
  } catch (const RunFailure&) {
    throw;
  } catch (const std::invalid_argument& e) {
    throw RunFailure(2, e.what());
  } catch (const std::exception& e) {
    throw RunFailure(status, e.what());
  }
}

// Everything one run holds, in the order it is made (and unmade in reverse:
// the host goes before the machine, the lock and the scratch directory last).
struct Run {
  Options options;
  pc::Machine::Config config;
  std::vector<TimedKey> keys;  // from the key script, then from the replay
  std::optional<Replay> replay;
  std::unique_ptr<ScratchDir> scratch;
  std::unique_ptr<GameDirLock> lock;
  std::unique_ptr<NetworkGame> network;
  std::vector<KeyEvent> networkKeys;  // a network game orders its player's keys itself
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<PortTrace> trace;
  std::unique_ptr<HostBase> host;
  std::unique_ptr<Recorder> recorder;
  bool ranOut = false;  // --run-for ended it
  bool quit = false;    // the host ended it (window closed, signal, replay)
};

// The game directory, the key script and the machine's configuration; a
// replay brings its own of each, in a scratch directory made from it.
void prepareInputs(Run& r, const std::string& executable) {
  Options& options = r.options;
  pc::Machine::Config& config = r.config;
  std::filesystem::path gameDir = chooseGameDir(options.gameDir, executable);
  config.gameDir = gameDir;
  checkOutputs(options, gameDir);
  if (!options.keys.empty()) {
    std::vector<KeyEvent> script = loadKeyScript(options.keys);
    if (isHost(options) || isGuest(options))
      r.networkKeys = std::move(script);
    else
      r.keys = timedKeys(script);
  }
  config.seed = options.seed;
  config.deniedBuffers = options.denyBuffers;
  config.environment = processEnvironment();
  config.sound.soundFont = options.soundFont;
  if (!options.replay.empty()) {
    // A replay runs in a scratch directory made from it, never in the
    // player's own.
    r.replay = Replay::parse(readFile(options.replay));
    r.scratch = std::make_unique<ScratchDir>();
    prepareReplayDirectory(*r.replay, gameDir, r.scratch->path());
    config.gameDir = r.scratch->path();
    config.seed = r.replay->seed;
    config.deniedBuffers = r.replay->denyBuffers;
    config.environment = r.replay->environment;
    options.adapter = r.replay->adapter;
    options.programArgs = r.replay->programArgs;
    r.keys.insert(r.keys.end(), r.replay->keys.begin(), r.replay->keys.end());
  } else if (isGuest(options)) {
    // The guest of a network game plays in a scratch copy of the host's
    // game directory, as a replay does.
    r.scratch = std::make_unique<ScratchDir>();
    r.network = joinNetworkGame(options, config, r.scratch->path());
  } else {
    // A run saves into the game directory: one copy at a time, and what
    // a crash cut short is finished first.
    r.lock = std::make_unique<GameDirLock>(gameDir);
    HostBase streams;
    pc::GameDirectory(gameDir, [&streams](const std::string& m) { streams.tellUser(m); }).finishInterruptedSaves();
    if (isHost(options)) r.network = hostNetworkGame(options, config);
  }

  // The emulated card sits where the machine's own BLASTER line says.
  auto blasterLine = config.environment.find("BLASTER");
  pc::BlasterPlace blaster = pc::placeBlaster(
      blasterLine == config.environment.end() ? std::nullopt : std::optional<std::string>(blasterLine->second));
  config.sound.blasterPort = blaster.port;
  config.sound.blasterDma = blaster.dma;
  if (!blaster.problem.empty()) std::cerr << "stackle: " << blaster.problem << "\n";
}

// The machine under its host, with the port trace and the recorder watching.
void buildMachine(Run& r) {
  Options& options = r.options;
  // The usage text needs no window and no sound device.
  if (program::asksForUsage(options.programArgs)) options.headless = true;
  r.machine = std::make_unique<pc::Machine>(r.config, makeAdapter(options.adapter));
  pc::Machine& machine = *r.machine;
  machine.mixer().setVolumes(options.musicVolume / 100.0f, options.speechVolume / 100.0f);
  setUpStep(2, [&] {
    if (!options.trace.empty()) {
      r.trace = std::make_unique<PortTrace>(options.trace, options.tracePorts);
      machine.bus().observeWrites([t = r.trace.get()](pc::Clocks c, std::uint16_t p, std::uint8_t v) { t->write(c, p, v); });
    }
    if (options.headless)
      r.host = std::make_unique<HeadlessHost>(options);
    else
      r.host = makeWindowHost(options, /*userKeys=*/!r.replay);
    if (r.network) r.host = r.network->play(std::move(r.host), r.networkKeys);
  });
  machine.setHost(r.host.get());
  machine.setStateReporter([&machine] { return programState(machine); });
  if (!options.record.empty()) {
    r.recorder = std::make_unique<Recorder>(machine, options.adapter, r.config.deniedBuffers, options.programArgs);
    machine.setInputObserver(r.recorder.get());
  }
}

// Keys, captures and the end of the run, at their virtual times. Actions due
// at one moment run in the order scheduled: keys, then captures, then the
// end, so a capture due at a replay's last moment is still taken.
void scheduleRun(Run& r) {
  pc::Machine& machine = *r.machine;
  HostBase& host = *r.host;
  scheduleKeys(machine, r.keys);
  for (const TimedFile& s : r.options.states) {
    std::string file = s.file;
    machine.schedule(pc::msToClocks(s.ms), [&machine, &host, file] {
      if (!writeTextFile(file, machine.reportState() + "\n")) {
        std::cerr << "stackle: cannot write " << file << "\n";
        host.noteOutputFailed();
      }
    });
  }
  scheduleScreenCaptures(machine, r.options, [&host] { host.noteOutputFailed(); });
  if (r.replay) scheduleReplayEnd(machine, *r.replay);
}

// Sound output is opened; then the run's time limit starts to count.
void beginHost(Run& r) {
  setUpStep(2, [&] { r.host->begin(*r.machine); });
  if (r.options.runFor)
    r.machine->schedule(pc::msToClocks(*r.options.runFor), [&r] {
      r.ranOut = true;
      throw pc::ProgramExit{0};
    });
  if (stopRequested())
    throw RunFailure(128 + stopSignalNumber(),
                     "stopped by signal " + std::to_string(stopSignalNumber()) + " before the game began");
}

// While the program runs: a library that ends the process itself (the X
// library when the display is lost) still has the program close down and
// save its files first, its messages on the process's own streams.
pc::Machine* runningMachine = nullptr;

void closeDownAtExit() {
  pc::Machine* machine = runningMachine;
  if (!machine) return;
  runningMachine = nullptr;
  std::cerr << "stackle: the process is being ended from outside the game (display lost?); saving first\n";
  HostBase streams;  // the host's window may be gone: the process's own streams
  machine->setHost(&streams);
  try {
    program::closeDown(*machine);
  } catch (...) {
  }
  machine->setHost(nullptr);
}

// The program itself, to its end; returns its exit status.
int runProgram(Run& r) {
  static const bool exitHook = std::atexit(closeDownAtExit) == 0;
  (void)exitHook;
  pc::Machine& machine = *r.machine;
  int status = 0;
  runningMachine = &machine;
  try {
    program::start(machine, r.options.programArgs);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const pc::HostQuit&) {
    r.quit = true;
    status = program::closeDown(machine);
  }
  runningMachine = nullptr;
  return status;
}

// The host's files and window, and the recording: a run whose outputs could
// not all be written ends with status 1.
int finishRun(Run& r, int status) {
  r.host->finish(*r.machine);
  if (r.host->failureStatus() && status == 0) status = r.host->failureStatus();
  if (r.recorder) {
    std::optional<pc::Clocks> endAt;
    if (r.quit || r.ranOut) endAt = r.machine->now();
    if (!writeTextFile(r.options.record, r.recorder->finish(endAt, r.quit).text())) {
      std::cerr << "stackle: cannot write the replay " << r.options.record << "\n";
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& executable) {
  // From the start: a signal during set-up must not leave a replay's
  // scratch directory behind.
  installStopSignals();
  Run r;
  try {
    setUpStep(2, [&] { r.options = parseOptions(args); });
    if (r.options.help) {
      std::cout << helpText();
      return 0;
    }
    setUpStep(1, [&] { prepareInputs(r, executable); });
    buildMachine(r);
    scheduleRun(r);
    beginHost(r);
  } catch (const RunFailure& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return e.status;
  }
  return finishRun(r, runProgram(r));
}

}  // namespace host
