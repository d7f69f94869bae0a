// Compiles a score to a music module:
//   make_module [-v] SCORE -o MODULE
// A bad score is reported as "SCORE:LINE: reason" with exit status 1.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "make_module/score.h"

int main(int argc, char** argv) {
  std::string in, out;
  bool verbose = false;
  // -v may come anywhere and -o takes the word after it; the first other word not starting with
  // '-' is the score.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v") {
      verbose = true;
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (in.empty() && !a.empty() && a[0] != '-') {
      in = a;
    } else {
      // Clearing the score name turns a second score, a stray option or a trailing -o into the
      // usage error below.
      in.clear();
      break;
    }
  }
  if (in.empty() || out.empty()) {
    std::cerr << "usage: make_module [-v] SCORE -o MODULE\n";
    return 2;
  }
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    std::cerr << in << ": cannot read\n";
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();

  qmd::Summary summary;
  music::Module module;
  try {
    module = qmd::compileScore(text.str(), &summary);
  } catch (const qmd::ScoreError& e) {
    // A line of 0 marks a fault of the whole piece, printed as "SCORE: reason" with no line
    // number.
    std::cerr << in << ":" << (e.line() ? std::to_string(e.line()) + ":" : "") << " " << e.what() << "\n";
    return 1;
  }
  // The output is opened only after compiling succeeds, so a bad score leaves an existing MODULE
  // untouched.
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o << music::encodeModule(module);
  if (!o.flush()) {
    std::cerr << out << ": cannot write\n";
    return 1;
  }
  if (verbose) {
    // A tick lasts 43775/1193182 s (about 0.0367) at increment 10, else 65536/1193182 s (about
    // 0.0549); 100 normal ticks print as about 5.49 s.
    double tick = (summary.tickIncrement == 10 ? 43775.0 : 65536.0) / 1193182.0;
    std::cout << in << ": " << module.events.size() << " events, " << summary.ticks << " ticks of "
              << summary.tickIncrement << " units (" << summary.ticks * tick << " s), starts at "
              << summary.origin << "; speaker gaps " << summary.speakerGaps << ", held " << summary.speakerHolds
              << "\n";
  }
  return 0;
}
