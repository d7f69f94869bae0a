// The settings file: whatever it holds loads, every value has its text in
// the options menu and a step back into range, and it saves as a file of 51
// plain lines that is a fixed point: loading and saving it again gives the
// same bytes.
#include "fuzz_support.h"

namespace {

using namespace stackle;

// 51 lines, each ending in CR LF: eleven numbers, twenty names without a
// control code that ends a line or the file, twenty passwords of fourteen
// bytes of 32 or more.
void checkStructure(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos);
    lines.push_back(file.substr(start, end - start));
    start = end + 2;
  }
  FUZZ_CHECK(lines.size() == 51);
  FUZZ_CHECK(file.find('\x1a') == std::string::npos);
  for (int k = 0; k < 11; ++k) {
    const std::string& l = lines[static_cast<std::size_t>(k)];
    char* end = nullptr;
    long v = std::strtol(l.c_str(), &end, 10);
    FUZZ_CHECK(!l.empty() && *end == '\0' && v >= -32768 && v <= 32767);
  }
  for (int p = 0; p < kPlayers; ++p) {
    const std::string& l = lines[static_cast<std::size_t>(11 + p)];
    FUZZ_CHECK(l.size() <= 14 && l.find('\n') == std::string::npos);
  }
  for (int p = 0; p < kPlayers; ++p) {
    const std::string& l = lines[static_cast<std::size_t>(31 + p)];
    FUZZ_CHECK(l.size() == 14);
    for (unsigned char c : l) FUZZ_CHECK(c >= 32);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  stackle::resetProgram();
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  dir.clear();
  dir.write("fuzz.set", data, size);
  std::strcpy(baseName, "fuzz");
  auto m = fuzz::makeMachine();

  FUZZ_CHECK(loadSettings(*m) == 0);
  for (int k = 0; k < 11; ++k) {
    const std::int16_t v = option(settings, k);
    char text[16];
    optionValueText(k, v, text);
    FUZZ_CHECK(std::strlen(text) < sizeof text);
    for (bool up : {false, true}) {
      const std::int16_t stepped = stepOption(k, v, up);
      FUZZ_CHECK(stepped >= 0 && stepped <= (k == 2 ? 9999 : 3));
    }
  }

  FUZZ_CHECK(saveSettings(*m) == 0);
  const std::string first = dir.read("fuzz.set");
  checkStructure(first);
  settings = Settings{};
  chart = Chart{};
  FUZZ_CHECK(loadSettings(*m) == 0);
  FUZZ_CHECK(saveSettings(*m) == 0);
  FUZZ_CHECK(dir.read("fuzz.set") == first);
  return 0;
}
