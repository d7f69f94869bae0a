// Writes the shipped default settings and chart files into a directory:
//   make_defaults DIR
// The settings go through the program's own saver, so the file is exactly
// what the program would write.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "base/records.h"
#include "chart/chart.h"
#include "pc/machine.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_defaults DIR\n";
    return 2;
  }
  using namespace stackle;
  // The best this port offers: SVGA graphics, every phrase through the DSP
  // card (it plays beside the game), music on the FM chip.
  settings.samePieces = 1;
  settings.penalizeOthers = 1;
  settings.speechSpeed = 200;
  settings.speechLevel = 2;
  settings.playMode = 0;
  settings.speechDevice = 2;
  settings.computerSides = 1;
  settings.panning = 1;
  settings.panWhen = 1;
  settings.musicDevice = 3;
  settings.graphicsMode = 0;
  // Two players ready to play, two computer players, and free slots whose
  // empty passwords let a new player take them with C.
  const char* names[kPlayers] = {"Player One", "Player Two", "Computer", "Computer"};
  for (int p = 0; p < kPlayers; ++p) {
    std::memset(chart.playerNames[p], 0, kNameField);
    if (names[p]) std::strcpy(chart.playerNames[p], names[p]);
  }
  std::strcpy(baseName, "stackle");

  pc::Machine::Config config;
  config.gameDir = argv[1];
  pc::Machine machine(config, nullptr);
  if (saveSettings(machine) != 0) {
    std::cerr << "make_defaults: cannot write stackle.set in " << argv[1] << "\n";
    return 1;
  }
  std::ofstream dat(std::string(argv[1]) + "/stackle.dat", std::ios::binary | std::ios::trunc);
  std::vector<char> zeros(kPlayers * kPlayers * 2, 0);
  dat.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  return dat ? 0 : 1;
}
