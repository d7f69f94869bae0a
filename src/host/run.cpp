#include "host/run.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <filesystem>
#include <cstdlib>

#include "host/captures.h"
#include "host/gamedir.h"
#include "host/headless.h"
#include "host/keyscript.h"
#include "host/net/network_game.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/window_host.h"
#include "host/replay.h"
#include "pc/blaster_line.h"
#include "pc/display.h"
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

void scheduleKeys(pc::Machine& m, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    pc::Key key = e.key;
    if (e.action == KeyEvent::Action::Down)
      m.schedule(pc::msToClocks(e.ms), [&m, key] { m.press(key); }, true);
    else
      m.schedule(pc::msToClocks(e.ms), [&m, key] { m.release(key); }, true);
  }
}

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

// While the program runs: a library that ends the process itself (the X
// library when the display is lost) still has the program close down and
// save its files first.
pc::Machine* runningMachine = nullptr;

void closeDownAtExit() {
  pc::Machine* machine = runningMachine;
  if (!machine) return;
  runningMachine = nullptr;
  std::cerr << "stackle: the process is being ended from outside the game (display lost?); saving first\n";
  machine->setHost(nullptr);  // the host's window may be gone
  try {
    stackle::closeDownFromHost(*machine);
  } catch (...) {
  }
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& executable) {
  // From the start: a signal during set-up must not leave a replay's
  // scratch directory behind.
  installStopSignals();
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
  std::optional<Replay> replay;
  std::unique_ptr<ScratchDir> scratch;
  std::unique_ptr<GameDirLock> lock;
  std::unique_ptr<NetworkGame> network;
  try {
    std::filesystem::path gameDir = chooseGameDir(options.gameDir, executable);
    config.gameDir = gameDir;
    checkOutputs(options, gameDir);
    if (!options.keys.empty()) keys = loadKeyScript(options.keys);
    config.seed = options.seed;
    config.deniedBuffers = options.denyBuffers;
    config.environment = processEnvironment();
    config.sound.soundFont = options.soundFont;
    if (!options.replay.empty()) {
      // A replay runs in a scratch directory made from it, never in the
      // player's own.
      replay = Replay::parse(readFile(options.replay));
      scratch = std::make_unique<ScratchDir>();
      prepareReplayDirectory(*replay, gameDir, scratch->path());
      config.gameDir = scratch->path();
      config.seed = replay->seed;
      config.deniedBuffers = replay->denyBuffers;
      config.environment = replay->environment;
      options.adapter = replay->adapter;
      options.programArgs = replay->programArgs;
    } else if (isGuest(options)) {
      // The guest of a network game plays in a scratch copy of the host's
      // game directory, as a replay does.
      scratch = std::make_unique<ScratchDir>();
      network = joinNetworkGame(options, config, scratch->path());
    } else {
      // A run saves into the game directory: one copy at a time, and what
      // a crash cut short is finished first.
      lock = std::make_unique<GameDirLock>(gameDir);
      pc::GameDirectory(gameDir).finishInterruptedSaves();
      if (isHost(options)) network = hostNetworkGame(options, config);
    }
  } catch (const std::invalid_argument& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 1;
  }

  // The emulated card sits where the machine's own BLASTER line says.
  auto blasterLine = config.environment.find("BLASTER");
  pc::BlasterPlace blaster = pc::placeBlaster(
      blasterLine == config.environment.end() ? std::nullopt : std::optional<std::string>(blasterLine->second));
  config.sound.blasterPort = blaster.port;
  config.sound.blasterDma = blaster.dma;
  if (!blaster.problem.empty()) std::cerr << "stackle: " << blaster.problem << "\n";

  // The usage text needs no window and no sound device.
  if (stackle::asksForUsage(options.programArgs)) options.headless = true;
  pc::Machine machine(config, makeAdapter(options.adapter));
  machine.mixer().setVolumes(options.musicVolume / 100.0f, options.speechVolume / 100.0f);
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
      host = makeWindowHost(options, /*userKeys=*/!replay);
    if (network) host = network->play(std::move(host), keys);
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  machine.setHost(host.get());
  machine.setStateReporter([&machine] { return stackle::programStateJson(machine); });
  std::unique_ptr<Recorder> recorder;
  if (!options.record.empty()) {
    recorder = std::make_unique<Recorder>(machine, options.adapter, config.deniedBuffers, options.programArgs);
    machine.setInputObserver(recorder.get());
  }
  scheduleKeys(machine, keys);
  if (replay) {
    for (const Replay::KeyRecord& k : replay->keys) {
      pc::Key key = k.key;
      if (k.down)
        machine.schedule(k.time, [&machine, key] { machine.press(key); }, true);
      else
        machine.schedule(k.time, [&machine, key] { machine.release(key); }, true);
    }
  }
  for (const TimedFile& s : options.states) {
    std::string file = s.file;
    machine.schedule(pc::msToClocks(s.ms), [&machine, &host, file] {
      if (!writeTextFile(file, machine.reportState() + "\n")) {
        std::cerr << "stackle: cannot write " << file << "\n";
        host->noteOutputFailed();
      }
    });
  }
  scheduleScreenCaptures(machine, options, [&host] { host->noteOutputFailed(); });
  // After the captures: one due at the replay's last moment is still taken.
  if (replay && replay->endAt) {
    if (replay->endQuits)
      machine.schedule(*replay->endAt, [] { throw pc::HostQuit{}; });
    else
      machine.schedule(*replay->endAt, [] { throw pc::ProgramExit{0}; });
  }
  try {
    host->begin(machine);
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  bool ranOut = false;
  if (options.runFor)
    machine.schedule(pc::msToClocks(*options.runFor), [&ranOut] {
      ranOut = true;
      throw pc::ProgramExit{0};
    });

  if (stopRequested()) {
    std::cerr << "stackle: stopped by signal " << stopSignalNumber() << " before the game began\n";
    return 128 + stopSignalNumber();
  }
  static const bool exitHook = std::atexit(closeDownAtExit) == 0;
  (void)exitHook;
  int status = 0;
  bool quit = false;
  runningMachine = &machine;
  try {
    stackle::stackleMain(machine, options.programArgs);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const pc::HostQuit&) {
    quit = true;
    status = stackle::closeDownFromHost(machine);
  }
  runningMachine = nullptr;
  host->finish(machine);
  if (host->failureStatus() && status == 0) status = host->failureStatus();
  if (recorder) {
    std::optional<pc::Clocks> endAt;
    if (quit || ranOut) endAt = machine.now();
    if (!writeTextFile(options.record, recorder->finish(endAt, quit).text())) {
      std::cerr << "stackle: cannot write the replay " << options.record << "\n";
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace host
