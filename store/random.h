#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace calmora::store {

// A uniform integer from 0 to n - 1 (n > 0) from the process-wide generator.
// Safe to call from any thread.
std::uint64_t RandomBelow(std::uint64_t n);

// "custom-" followed by 26 characters from a-z and 2-7, each from 5 bits of
// the kernel's cryptographically strong source (getentropy).
Result<std::string> NewCustomKey();

}  // namespace calmora::store
