// The command line: the port's options are parsed, or refused with a
// message, and the program's own arguments choose the base name and load
// the files, falling back to the default pair, until the title screen finds
// no graphics (the machine has no display, which ends the run quickly).
// Arguments are the input's pieces between zero bytes.
#include "fuzz_support.h"
#include "host/options.h"

namespace {

using namespace stackle;

std::vector<std::string> splitArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty() && args.size() < 32) args.push_back(arg);
  return args;
}

// The default pair, and a base name of each kind: both files, only the
// settings, only the chart.
void writeGameFiles(const fuzz::GameDir& dir) {
  static const std::string set = [] {
    std::string s;
    for (int k = 0; k < 11; ++k) s += "1\r\n";
    for (int p = 0; p < 20; ++p) s += "Player\r\n";
    for (int p = 0; p < 20; ++p) s += std::string(14, 'p') + "\r\n";
    return s;
  }();
  static const std::string dat(800, '\0');
  dir.write("stackle.set", set);
  dir.write("stackle.dat", dat);
  dir.write("ONE.SET", set);
  dir.write("one.dat", dat);
  dir.write("two.set", set);
  dir.write("three.dat", dat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = splitArguments(data, size);
  host::Options options;
  bool parsed = true;
  try {
    options = host::parseOptions(args);
  } catch (const std::invalid_argument&) {
    parsed = false;
  }
  if (parsed) {
    // Every number taken lies within what its use can hold.
    FUZZ_CHECK(options.scale >= 0 && options.scale <= host::kLargestScale);
    FUZZ_CHECK(!options.runFor || *options.runFor <= host::kLatestMs);
    for (const auto* timed : {&options.shots, &options.states, &options.texts})
      for (const host::TimedFile& t : *timed) FUZZ_CHECK(t.ms <= host::kLatestMs && !t.file.empty());
    for (const host::PortRange& r : options.tracePorts) FUZZ_CHECK(r.first <= r.last);
  } else {
    options.programArgs = args;
  }

  const fuzz::GameDir& dir = fuzz::GameDir::get();
  dir.clear();
  writeGameFiles(dir);
  stackle::resetProgram();
  fuzz::MachineSetup setup;
  setup.deniedBuffers = options.denyBuffers;
  auto m = fuzz::makeMachine(setup);
  m->mixer().discardSound();
  std::string out;
  m->setStdoutSink([&out](const std::string& s) { out += s; });
  FUZZ_CHECK(!fuzz::runs([&] { stackleMain(*m, options.programArgs); }));
  // The run ended at the usage text, or at the title screen for want of
  // graphics with a base name of at most 8 characters and no dot (the
  // default files are always there).
  if (out.find("Usage") != std::string::npos) return 0;
  FUZZ_CHECK(out == "\nPlay me when you get graphics!\n");
  FUZZ_CHECK(std::strlen(baseName) >= 1 && std::strlen(baseName) <= 8 && std::strchr(baseName, '.') == nullptr);
  return 0;
}
