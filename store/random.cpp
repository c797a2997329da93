#include "store/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <random>

namespace calmora::store {
namespace {

// One generator for the whole process, seeded with 256 bits from the OS when
// first used. Draws are rare (one per reminder cycle and per wait), so a plain
// mutex costs nothing measurable; it is a leaf lock that never calls out, so
// taking it under the store's lock cannot deadlock.
class Generator {
 public:
  Generator() {
    std::random_device device;
    std::array<std::uint32_t, 8> seed{};
    for (auto& word : seed) word = device();
    std::seed_seq seq(seed.begin(), seed.end());
    engine_.seed(seq);
  }

  std::uint64_t Below(std::uint64_t n) {
    // uniform_int_distribution rejects the excess range in libstdc++ and
    // libc++ alike, so the draw has no modulo bias.
    std::uniform_int_distribution<std::uint64_t> dist(0, n - 1);
    std::lock_guard lock(mu_);
    return dist(engine_);
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

Generator& Shared() {
  static Generator generator;
  return generator;
}

// getentropy rather than getrandom: the same kernel source on Linux, and the
// one of the two that macOS has too. It fills at most 256 bytes a call.
Result<void> FillRandom(unsigned char* buf, std::size_t size) {
  constexpr std::size_t kMaxPerCall = 256;
  while (size > 0) {
    const std::size_t n = size < kMaxPerCall ? size : kMaxPerCall;
    if (::getentropy(buf, n) != 0) {
      return Fail(std::string("getentropy: ") + std::strerror(errno));
    }
    buf += n;
    size -= n;
  }
  return {};
}

}  // namespace

std::uint64_t RandomBelow(std::uint64_t n) { return Shared().Below(n); }

Result<std::string> NewCustomKey() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  static constexpr std::size_t kChars = 26;
  std::array<unsigned char, (kChars * 5 + 7) / 8> bits{};
  if (auto filled = FillRandom(bits.data(), bits.size()); !filled) {
    return std::unexpected(filled.error());
  }
  std::string key = "custom-";
  for (std::size_t c = 0; c < kChars; ++c) {
    unsigned value = 0;
    for (std::size_t b = c * 5; b < c * 5 + 5; ++b) {
      value = (value << 1) | ((bits[b / 8] >> (7 - b % 8)) & 1u);
    }
    key += kAlphabet[value];
  }
  return key;
}

}  // namespace calmora::store
