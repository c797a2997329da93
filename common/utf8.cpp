#include "common/utf8.h"

#include <cstring>

namespace calmora::utf8 {

bool Valid(std::string_view s, Nul nul) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const bool refuseNul = nul == Nul::kRefused;
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII is most of the text: eight bytes at a time while none has the
    // high bit set (and, when NUL is refused, none is zero).
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      std::uint64_t stop = word & kHigh;
      if (refuseNul) stop |= (word - kOnes) & ~word & kHigh;
      if (stop != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const char32_t cp = Decode(s, i);
    if (cp == kInvalid || (cp == 0 && refuseNul)) return false;
  }
  return true;
}

}  // namespace calmora::utf8
