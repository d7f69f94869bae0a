// Builds the FM instrument bank from its text source:
//   make_bank SOURCE -o insts.dat
// A bad source is reported as "SOURCE:LINE: reason" with exit status 1.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "make_bank/bank.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[2]) != "-o") {
    std::cerr << "usage: make_bank SOURCE -o BANK\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string bytes;
  try {
    bytes = bank::encodeBank(bank::compileBank(text.str()));
  } catch (const bank::BankError& e) {
    std::cerr << argv[1] << ":" << (e.line() ? std::to_string(e.line()) + ":" : "") << " " << e.what() << "\n";
    return 1;
  }
  std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
  o << bytes;
  if (!o.flush()) {
    std::cerr << argv[3] << ": cannot write\n";
    return 1;
  }
  return 0;
}
