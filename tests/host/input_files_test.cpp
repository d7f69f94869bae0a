// The host's own input files and options taken apart by bad input: each is
// refused with a message naming the line, never with a crash or an error
// that says nothing. The cases come from the fuzz targets' findings.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/keyscript.h"
#include "host/options.h"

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

TEST(KeyScript, KeyNamesAreTakenInAnyCase) {
  for (const char* name : {"Space", "space", "SPACE", "sPaCe"}) {
    auto events = host::parseKeyScript(std::string("100 ") + name + "\n200 down " + name + "\n");
    ASSERT_EQ(events.size(), 3u) << name;
    for (const auto& e : events) EXPECT_TRUE(e.key == pc::Key::named(pc::Key::Space)) << name;
  }
  EXPECT_TRUE(host::parseKeyScript("1 kp+\n")[0].key == pc::Key::named(pc::Key::KPPlus));
  EXPECT_TRUE(host::parseKeyScript("1 f12\n")[0].key == pc::Key::named(pc::Key::F12));
  EXPECT_TRUE(host::parseKeyScript("1 ESC\n")[0].key == pc::Key::named(pc::Key::Esc));
  // One character is that character: a and A are two keys.
  EXPECT_TRUE(host::parseKeyScript("1 A\n")[0].key == pc::Key::character('A'));
  EXPECT_TRUE(host::parseKeyScript("1 a\n")[0].key == pc::Key::character('a'));
  EXPECT_EQ(refusedLine("1 Enter\n2 Spaces\n"), 2);
}

TEST(KeyScript, TimesBeyondTheLatestAreRefusedNotWrapped) {
  const std::string latest = std::to_string(host::kLatestMs);
  EXPECT_EQ(refusedLine(latest + " Enter\n"), -1);
  EXPECT_EQ(refusedLine("1 Enter\n" + std::to_string(host::kLatestMs + 1) + " Enter\n"), 2);
  EXPECT_EQ(refusedLine("18446744073709551615 Enter\n"), 1);
  // Typed characters come 20 ms apart: the last may not pass the latest.
  EXPECT_EQ(refusedLine(std::to_string(host::kLatestMs - 40) + " type ab\n"), -1);
  EXPECT_EQ(refusedLine(std::to_string(host::kLatestMs - 40) + " type abc\n"), 1);
}

TEST(KeyScript, EveryFormOfEntryIsTaken) {
  auto events = host::parseKeyScript(
      "100 Enter\n200 down Space\n260 up Space\n300 type ab\n400 code 255\n410 ext 59\n\t 500\tq\r\n");
  // Enter, Space down and up, two typed characters, a code, an extended key, q.
  EXPECT_EQ(events.size(), 2u + 1u + 1u + 4u + 2u + 2u + 2u);
  EXPECT_EQ(events.back().ms, 500u);
}

// What parseOptions says of a command line: "" when it takes it.
std::string refusal(const std::vector<std::string>& args) {
  try {
    host::parseOptions(args);
    return "";
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
}

TEST(Options, NumbersOutOfTheirRangeAreRefusedWithTheRange) {
  const std::string latest = std::to_string(host::kLatestMs), beyond = std::to_string(host::kLatestMs + 1);
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"--scale", "1"}, ""},
      {{"--scale=16"}, ""},
      {{"--scale", "0"}, "--scale: expected 1 to 16, got '0'"},
      {{"--scale", "17"}, "--scale: expected 1 to 16, got '17'"},
      {{"--scale", "-1"}, "--scale: expected 1 to 16, got '-1'"},
      {{"--scale", "2147483647"}, "--scale: expected 1 to 16, got '2147483647'"},  // 640 times it overflowed
      {{"--run-for", latest}, ""},
      {{"--run-for", beyond}, "--run-for: expected 0 to " + latest + ", got '" + beyond + "'"},
      {{"--state", beyond + ":s.json"}, "--state: expected 0 to " + latest + ", got '" + beyond + "'"},
      {{"--shot", "18446744073709551615:s.png"},
       "--shot: expected 0 to " + latest + ", got '18446744073709551615'"},
      {{"--text", latest + ":t.txt"}, ""},
      {{"--music-volume", "0"}, ""},
      {{"--speech-volume=200"}, ""},
      {{"--music-volume", "201"}, "--music-volume: expected 0 to 200, got '201'"},
      {{"--speech-volume", "-1"}, "--speech-volume: expected 0 to 200, got '-1'"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.refusal) << c.args[0];
}

}  // namespace
