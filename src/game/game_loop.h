// The game loop's records and steps: the keys of both players, the timed
// fall step of a side, the speed-up of the timer, and who steers a side.
#pragma once
#include <cstdint>
#include <string>

namespace pc {
class Machine;
}

namespace stackle {

extern std::uint32_t lastClock;  // clockMs of the previous pass
extern std::uint8_t gameKey;     // the key read last; the loop's end test looks at it
void resetGameLoop();

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kEnter = 13;

// Every due fall step shortens the timer count by 12, which makes clockMs,
// the game and the music run faster. The count stops at 4,096: sixteen times
// the standard rate (about 291 interrupts a second, a 500 ms fall interval
// passing in 31 ms). Faster still, the game is far beyond any player and the
// interrupts would crowd out the program (at the count of 3 the machine would
// take some 400,000 of them a second); without a floor the count would wrap
// to 65,527 after 5,461 steps and the game would suddenly crawl.
constexpr std::uint16_t timerDivisorFloor = 4096;
constexpr std::uint16_t timerSpeedUpStep = 12;
void speedUp(pc::Machine& pc);

// The chart player of a side (leftPlayer for 0, rightPlayer for 1), or -1
// when the pairing does not name one of the twenty players.
int sidePlayer(int side);
// That player's chart name; empty without a valid player.
std::string sidePlayerName(int side);
bool isComputerDriven(int side);

// One key as the game reads it: arrows translated to I, J, K, L, other
// extended keys to 0, letters upper-cased.
std::uint8_t readGameKey(pc::Machine& pc);
void handleKey(pc::Machine& pc, std::uint8_t key);
void fallStep(pc::Machine& pc, std::int16_t side);

}  // namespace stackle
