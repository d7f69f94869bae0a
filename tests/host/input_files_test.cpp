// The host's own input files and options taken apart by bad input: each is
// refused with a message naming the line, never with a crash or an error
// that says nothing. The cases come from the fuzz targets' findings.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/keyscript.h"

namespace {

// The line named in the message of a refused key script, or -1 when it was
// taken or refused without one.
int refusedLine(const std::string& script) {
  try {
    host::parseKeyScript(script);
    return -1;
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    const std::string prefix = "key script line ";
    if (what.rfind(prefix, 0) != 0) return -1;
    return std::stoi(what.substr(prefix.size()));
  }
}

TEST(KeyScript, LinesWithATimeAndNothingElseAreRefusedByNumber) {
  const struct {
    const char* script;
    int line;
  } cases[] = {
      {"100 \n", 1},                     // a time and a blank: found by the fuzzer
      {"100 Enter\n200\t\t\n", 2},       // and tabs
      {"100 Enter\n  300   \r\n", 2},    // with its line end
      {"100\n", 1},                      // no blank at all
      {"# comment\n\n 100 Esc\n400 ", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(refusedLine(c.script), c.line) << c.script;
}

TEST(KeyScript, EveryFormOfEntryIsTaken) {
  auto events = host::parseKeyScript(
      "100 Enter\n200 down Space\n260 up Space\n300 type ab\n400 code 255\n410 ext 59\n\t 500\tq\r\n");
  // Enter, Space down and up, two typed characters, a code, an extended key, q.
  EXPECT_EQ(events.size(), 2u + 1u + 1u + 4u + 2u + 2u + 2u);
  EXPECT_EQ(events.back().ms, 500u);
}

}  // namespace
