// The files we ship, as the build made them.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// The bytes of a shipped file; "" when there is none of that name.
inline std::string shipped(const std::string& name) {
  std::ifstream in(std::string(STACKLE_SHIPPED_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies every shipped file into the directory.
inline void copyShipped(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(STACKLE_SHIPPED_DIR))
    std::filesystem::copy_file(e.path(), dir / e.path().filename());
}

}  // namespace testing_support
