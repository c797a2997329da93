/*
 * Hands each fuzz input, as raw bytes, to the call-argument check and aborts with its message
 * whenever the check reports a problem.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto wrong = calmora::fuzz::CheckCallArgs({reinterpret_cast<const char*>(data), size});
  if (wrong) {
    std::fprintf(stderr, "call args: %s\n", wrong->c_str());
    std::abort();
  }
  return 0;
}
