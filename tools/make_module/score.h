// The score language and its compiler to a music module.
//
// A score is plain text: directives and notes separated by white space,
// '#' at the start of a word comments out the rest of the line. See
// data/music/README for the language.
#pragma once
#include <stdexcept>
#include <string>

#include "music/module.h"

namespace qmd {

// A fault in a score, with the line it was found on (0 when it belongs to
// the score as a whole).
class ScoreError : public std::runtime_error {
 public:
  ScoreError(int line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// What the compiler found out about the piece on the way.
struct Summary {
  int ticks = 0;            // length of one pass of the piece, in timer ticks
  std::uint32_t origin = 0;  // module time of the first tick
  int tickIncrement = 15;
  int speakerGaps = 0;      // ticks where the speaker would drop the tune
  int speakerHolds = 0;     // speaker-only events added to keep it
};

music::Module compileScore(const std::string& text, Summary* summary = nullptr);

}  // namespace qmd
