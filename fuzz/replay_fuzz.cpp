// Replay files: a file is parsed or refused naming its line; a parsed one
// written out again reads back the same, and its scratch directory is made
// (or refused with a message) without a file landing outside it.
#include "fuzz_support.h"
#include "host/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Replay replay;
  try {
    replay = host::Replay::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const std::string text = replay.text();
  host::Replay again = host::Replay::parse(text);
  FUZZ_CHECK(again.text() == text);

  const fuzz::GameDir& dir = fuzz::GameDir::get();
  dir.clear();
  std::filesystem::create_directory(dir / "game");
  std::filesystem::create_directory(dir / "scratch");
  dir.write("game/insts.dat", "bank");
  try {
    host::prepareReplayDirectory(replay, dir / "game", dir / "scratch");
  } catch (const std::runtime_error&) {
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  FUZZ_CHECK(entries == 2);
  return 0;
}
