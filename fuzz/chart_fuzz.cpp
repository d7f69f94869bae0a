// The chart file: whatever it holds loads, every count has its text in the
// chart's cells and every player a percentage of 0 to 100, it takes more
// results, and it saves back into the same file: the table in its first 800
// bytes, every byte after it kept.
#include "fuzz_support.h"

namespace {

using namespace stackle;

std::int16_t cellIn(const std::string& file, int l, int w) {
  const std::size_t at = 2 * static_cast<std::size_t>(kPlayers * l + w);
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(file[at]) |
                                   (static_cast<std::uint8_t>(file[at + 1]) << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  stackle::resetProgram();
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  dir.clear();
  const std::string input(reinterpret_cast<const char*>(data), size);
  dir.write("fuzz.dat", input);
  std::strcpy(baseName, "fuzz");
  auto m = fuzz::makeMachine();

  FUZZ_CHECK(loadChart(*m) == 0);
  for (int p = 0; p < kPlayers; ++p) {
    const std::int16_t percent = winPercentage(p);
    FUZZ_CHECK(percent >= 0 && percent <= 100);
    for (int q = 0; q < kPlayers; ++q) {
      char text[8];
      chartCellText(chart.defeats[p][q], text);
      FUZZ_CHECK(std::strlen(text) <= 3);
    }
  }

  // More results: a count never passes 32,767 and never goes down.
  const Chart before = chart;
  for (int k = 0; k < 3; ++k) {
    recordDefeat(0, 1);
    recordDefeat(19, 18);
  }
  for (auto [l, w] : {std::pair{0, 1}, std::pair{19, 18}}) {
    FUZZ_CHECK(chart.defeats[l][w] >= before.defeats[l][w]);
    FUZZ_CHECK(chart.defeats[l][w] == 32767 || chart.defeats[l][w] == before.defeats[l][w] + 3);
  }

  FUZZ_CHECK(saveChart(*m) == 0);
  const std::string saved = dir.read("fuzz.dat");
  FUZZ_CHECK(saved.size() == std::max<std::size_t>(800, size));
  for (int l = 0; l < kPlayers; ++l)
    for (int w = 0; w < kPlayers; ++w) FUZZ_CHECK(cellIn(saved, l, w) == chart.defeats[l][w]);
  if (size > 800) FUZZ_CHECK(saved.compare(800, std::string::npos, input, 800, std::string::npos) == 0);

  const Chart kept = chart;
  chart = Chart{};
  FUZZ_CHECK(loadChart(*m) == 0);
  FUZZ_CHECK(std::memcmp(chart.defeats, kept.defeats, sizeof kept.defeats) == 0);
  return 0;
}
