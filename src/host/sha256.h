// SHA-256, for the hashes of the data files a replay depends on.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace host
