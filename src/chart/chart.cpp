#include "chart/chart.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/records.h"
#include "pc/machine.h"

namespace stackle {

Chart chart;
std::int16_t leftPlayer = 0;
std::int16_t rightPlayer = 0;

void resetChart() {
  chart = Chart{};
  leftPlayer = rightPlayer = 0;
}

namespace {

std::string chartFileName() { return std::string(baseName) + ".dat"; }

}  // namespace

std::int16_t loadChart(pc::Machine& pc) {
  pc::GameDirectory& files = pc.files();
  int f = files.open(chartFileName(), "r+b");
  if (f < 0) return -1;
  for (int l = 0; l < kPlayers; ++l) {
    for (int w = 0; w < kPlayers; ++w) {
      // One read per cell; a file that ends early leaves the cells past its
      // end as they were.
      std::uint8_t cell[2];
      std::size_t n = files.read(f, cell, 2);
      auto& d = chart.defeats[l][w];
      auto old = static_cast<std::uint16_t>(d);
      if (n >= 1) old = static_cast<std::uint16_t>((old & 0xFF00) | cell[0]);
      if (n == 2) old = static_cast<std::uint16_t>((old & 0x00FF) | (cell[1] << 8));
      d = static_cast<std::int16_t>(old);
    }
  }
  files.close(f);
  return 0;
}

std::int16_t saveChart(pc::Machine& pc) {
  pc::GameDirectory& files = pc.files();
  // The chart file is only ever overwritten, never created; bytes past the
  // table stay as they are.
  int f = files.open(chartFileName(), "r+b");
  if (f < 0) return -1;
  std::uint8_t bytes[kPlayers * kPlayers * 2];
  for (int l = 0; l < kPlayers; ++l)
    for (int w = 0; w < kPlayers; ++w) {
      auto v = static_cast<std::uint16_t>(chart.defeats[l][w]);
      bytes[2 * (kPlayers * l + w)] = static_cast<std::uint8_t>(v);
      bytes[2 * (kPlayers * l + w) + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  files.write(f, bytes, sizeof bytes);
  return files.close(f) == 0 ? 0 : -1;
}

std::int16_t winPercentage(int p) {
  // Sums are formed wide so that a damaged file cannot overflow them.
  long wins = 0, losses = 0;
  for (int k = 0; k < kPlayers; ++k) {
    if (k == p) continue;
    wins += chart.defeats[k][p];
    losses += chart.defeats[p][k];
  }
  if (wins <= 0 && losses <= 0) return 0;
  long games = wins + losses;
  if (games <= 0) return 0;
  double percent = std::trunc(static_cast<double>(wins) * 100.0 / static_cast<double>(games) + 0.5);
  if (percent < 0) return 0;
  if (percent > 100) return 100;
  return static_cast<std::int16_t>(percent);
}

void recordDefeat(int loser, int winner) {
  std::int16_t& d = chart.defeats[loser][winner];
  if (d < 32767) ++d;
}

void resetSlot(int p) {
  for (int k = 0; k < kPlayers; ++k) {
    chart.defeats[p][k] = 0;
    chart.defeats[k][p] = 0;
  }
}

bool isComputerName(const char* name) { return ::strcasecmp(name, "computer") == 0; }

}  // namespace stackle
