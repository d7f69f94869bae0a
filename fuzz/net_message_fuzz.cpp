// Network game messages, as they come out of the channel: a message is
// refused or taken whole, and one taken is written back byte for byte.
#include "fuzz_support.h"
#include "host/net/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto m = host::net::decode(bytes);
  if (!m) return 0;
  FUZZ_CHECK(host::net::encode(*m) == bytes);
  for (const host::net::StampedKey& k : m->keys) FUZZ_CHECK(k.time <= m->time);
  return 0;
}
