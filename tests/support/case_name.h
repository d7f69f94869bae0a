// Readable names for the cases of a parameterised suite, made from how a
// case prints itself ("attack 7 (+3)" becomes "Attack7Plus3"), so that ctest
// lists each case by what it is rather than by its bytes.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testing_support {

inline std::string caseName(const std::string& text) {
  std::string name;
  bool wordStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      name += wordStart ? static_cast<char>(std::toupper(u)) : c;
      wordStart = false;
    } else {
      if (c == '+') name += "Plus";
      const bool number = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
      if (c == '-' && number && wordStart) name += "Minus";
      wordStart = true;
    }
  }
  return name;
}

struct ReadableCaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return caseName(::testing::PrintToString(info.param));
  }
};

}  // namespace testing_support
