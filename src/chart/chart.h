// The competition chart: twenty players with names and passwords, the
// defeats of every player against every other, and the pairing of the next
// game.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}

namespace stackle {

constexpr int kPlayers = 20;
constexpr int kNameField = 15;  // up to 14 characters and the terminating zero

struct Chart {
  std::int16_t defeats[kPlayers][kPlayers] = {};  // [loser][winner]
  char playerNames[kPlayers][kNameField] = {};
  char playerPasswords[kPlayers][kNameField] = {};
};

extern Chart chart;
extern std::int16_t leftPlayer;   // side 0, the chart's row cursor
extern std::int16_t rightPlayer;  // side 1, the chart's column cursor
void resetChart();

std::int16_t loadChart(pc::Machine& pc);
std::int16_t saveChart(pc::Machine& pc);

// Wins of p over all others, times 100, over all of p's games, rounded;
// 0 for a player with no games.
std::int16_t winPercentage(int p);
// One more defeat of loser against winner.
void recordDefeat(int loser, int winner);
// A slot given a new name starts with no games.
void resetSlot(int p);
// A player named "computer", in any letter case.
bool isComputerName(const char* name);

}  // namespace stackle
