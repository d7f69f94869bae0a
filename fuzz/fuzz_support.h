// What the fuzz targets share: a game directory of the process's own, a
// fresh machine for every input (each target also puts the program back as
// it starts, with resetProgram), and a check that stops the run on a wrong
// result that is not a crash.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/records.h"
#include "chart/chart.h"
#include "chart/chart_screen.h"
#include "game/game.h"
#include "game/game_loop.h"
#include "game/playfield.h"
#include "gfx/blocks.h"
#include "gfx/effects.h"
#include "gfx/video_modes.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "settings/options_menu.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "shell/help.h"
#include "shell/logo.h"
#include "shell/title.h"
#include "sound/adlib.h"
#include "sound/music.h"
#include "sound/sound_clock.h"
#include "sound/speech.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? void() : ::fuzz::fail(#condition, __FILE__, __LINE__))

// The process's game directory, made at the first use and removed at exit.
// It lies on a memory file system where there is one: a save syncs its file,
// which on a disk would cost more than the rest of a run.
class GameDir {
 public:
  static GameDir& get() {
    static GameDir dir;
    return dir;
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Removes every file, so that each input starts from the same directory.
  void clear() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
      std::filesystem::remove_all(entry.path(), ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  void write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    write(name, std::string(reinterpret_cast<const char*>(data), size));
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  GameDir() {
    std::filesystem::path root = "/dev/shm";
    if (::access(root.c_str(), W_OK) != 0) root = std::filesystem::temp_directory_path();
    std::string pattern = (root / "stackle-fuzz-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) fail("cannot make a game directory", __FILE__, __LINE__);
    path_ = buf.data();
  }
  ~GameDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path path_;
};

enum class Video { None, Vga };

struct MachineSetup {
  Video video = Video::None;
  std::map<std::string, std::string> environment;
  pc::SoundDevices::Settings sound;
  std::set<std::string> deniedBuffers;
};

// A machine on the game directory. Its sound is dropped unless a target
// renders it, so that a long run does not keep it.
inline std::unique_ptr<pc::Machine> makeMachine(MachineSetup setup = {}) {
  pc::Machine::Config config;
  config.gameDir = GameDir::get().path();
  config.seed = 1;
  config.environment = std::move(setup.environment);
  config.sound = setup.sound;
  config.deniedBuffers = std::move(setup.deniedBuffers);
  std::unique_ptr<pc::VideoAdapter> video;
  if (setup.video == Video::Vga) video = std::make_unique<pc::Display>(pc::AdapterKind::Vga);
  auto machine = std::make_unique<pc::Machine>(config, std::move(video));
  machine->setStdoutSink([](const std::string&) {});
  return machine;
}

inline std::unique_ptr<pc::Machine> makeMachine(Video video) {
  MachineSetup setup;
  setup.video = video;
  return makeMachine(std::move(setup));
}

// The optional buffers, as start-up obtains them.
inline void obtainBuffers(pc::Machine& m) {
  using namespace stackle;
  blockImageBuffer = m.allocate(kBlockImageBufferSize, "blocks");
  musicEventBuffer = m.allocate(kMusicEvents * 4, "music");
  speechSampleBuffer = m.allocate(kSpeechSampleBufferSize, "speech");
  memoryFeatures = 7;
}

// Runs part of the program: false when it ended the run (shutdown).
template <class F>
bool runs(F&& part) {
  try {
    part();
    return true;
  } catch (const pc::ProgramExit&) {
    return false;
  }
}

// A complete instrument bank of 256 records, each different.
inline std::string instrumentBankFile() {
  std::string bank;
  for (int i = 0; i < stackle::kInstruments; ++i) {
    std::string record(33, '\0');
    std::snprintf(record.data(), 21, "instrument %d", i);
    for (int k = 0; k < stackle::kInstrumentDataBytes; ++k) record[20 + k] = static_cast<char>(i * 7 + k * 29);
    bank += record;
  }
  return bank;
}

}  // namespace fuzz
