/*
 * Hands host::run the arguments without the program name, plus that name, for the exit status.
 */
#include "host/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return host::run(args, argv[0]);
}
