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

#include "host/gamedir.h"
#include "host/headless.h"
#include "host/keyscript.h"
#include "host/netplay.h"
#include "host/options.h"
#include "host/realtime.h"
#include "host/replay.h"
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

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  std::optional<Replay> replay;
  std::unique_ptr<ScratchDir> scratch;
  std::filesystem::path ownGameDir;
  const bool network = options.hostPort || !options.joinAddress.empty();
  Replay netSetup;
  std::unique_ptr<net::Channel> guestChannel;
  try {
    std::filesystem::path gameDir = chooseGameDir(options.gameDir, executable);
    config.gameDir = gameDir;
    if (!options.keys.empty()) keys = loadKeyScript(options.keys);
    config.seed = options.seed;
    config.deniedBuffers = options.denyBuffers;
    config.environment = processEnvironment();
    config.sound.soundFont = options.soundFont;
    ownGameDir = gameDir;
    auto startFrom = [&](const Replay& r) {
      config.gameDir = scratch->path();
      config.seed = r.seed;
      config.deniedBuffers = r.denyBuffers;
      config.environment = r.environment;
      options.adapter = r.adapter;
      options.programArgs = r.programArgs;
    };
    if (!options.replay.empty()) {
      // A replay runs in a scratch directory made from it, never in the
      // player's own.
      replay = Replay::parse(readFile(options.replay));
      scratch = std::make_unique<ScratchDir>();
      prepareReplayDirectory(*replay, gameDir, scratch->path());
      startFrom(*replay);
    } else if (!options.joinAddress.empty()) {
      // The guest of a network game plays in a scratch copy of the host's
      // game directory, as a replay does.
      auto code = net::canonicalJoinCode(options.joinCode);
      if (!code)
        throw std::invalid_argument("--join: '" + options.joinCode +
                                    "' is not a join code (eight letters and digits, as the host shows it)");
      scratch = std::make_unique<ScratchDir>();
      GuestStart start = joinGame(options.joinAddress, options.joinPort, *code, gameDir, scratch->path(), options.netLog);
      guestChannel = std::move(start.channel);
      startFrom(start.setup);
    } else if (options.hostPort) {
      if (!config.seed) config.seed = static_cast<std::uint32_t>(std::time(nullptr));
      netSetup = hostSetup(gameDir, *config.seed, options.adapter, config.deniedBuffers, config.environment,
                           options.programArgs);
    }
  } catch (const std::invalid_argument& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 1;
  }

  pc::Machine machine(config, makeAdapter(options.adapter));
  std::unique_ptr<PortTrace> trace;
  std::unique_ptr<HostBase> host;
  NetplayHost* netplay = nullptr;
  try {
    if (!options.trace.empty()) {
      trace = std::make_unique<PortTrace>(options.trace, options.tracePorts);
      machine.bus().observeWrites([t = trace.get()](pc::Clocks c, std::uint16_t p, std::uint8_t v) { t->write(c, p, v); });
    }
    if (options.headless)
      host = std::make_unique<HeadlessHost>(options);
    else
      host = std::make_unique<RealtimeHost>(options, /*userKeys=*/!replay);
    if (network) {
      auto role = options.hostPort ? NetplayHost::Role::Host : NetplayHost::Role::Guest;
      auto net = std::make_unique<NetplayHost>(role, std::move(host), std::move(keys), netSetup, std::move(guestChannel),
                                               options.hostPort.value_or(0));
      netplay = net.get();
      host = std::move(net);
      keys.clear();
    }
  } catch (const std::exception& e) {
    std::cerr << "stackle: " << e.what() << "\n";
    return 2;
  }
  machine.setHost(host.get());
  machine.setStateReporter([&machine] { return stackle::programStateJson(machine); });
  std::unique_ptr<Recorder> recorder;
  if (!options.record.empty() || netplay) {
    recorder = std::make_unique<Recorder>(machine, options.adapter, config.deniedBuffers, options.programArgs);
    machine.setInputObserver(recorder.get());
  }
  if (netplay) {
    netplay->setRecorder(recorder.get());
    netplay->setReplayDir(ownGameDir);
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
    if (replay->endAt) {
      if (replay->endQuits)
        machine.schedule(*replay->endAt, [] { throw pc::HostQuit{}; });
      else
        machine.schedule(*replay->endAt, [] { throw pc::ProgramExit{0}; });
    }
  }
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
  bool ranOut = false;
  if (options.runFor)
    machine.schedule(pc::msToClocks(*options.runFor), [&ranOut] {
      ranOut = true;
      throw pc::ProgramExit{0};
    });

  installStopSignals();
  int status = 0;
  bool quit = false;
  try {
    stackle::stackleMain(machine, options.programArgs);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const pc::HostQuit&) {
    quit = true;
    status = stackle::closeDownFromHost(machine);
  }
  host->finish(machine);
  if (netplay && netplay->failed() && status == 0) status = 3;
  if (!options.record.empty()) {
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
