/*
 * Trims Unicode white space from both ends of UTF-8 text and returns a view into it. TrimSpace
 * decodes each code point, keeping where the first non-space starts and the last one ends. Empty
 * or all-space input gives an empty view.
 */
#include "store/text.h"

#include <cstddef>

#include "common/utf8.h"

namespace calmora::store {
namespace {

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (!IsSpace(utf8::Decode(s, i))) {
      if (begin == s.size()) begin = at;
      end = i;
    }
  }
  if (end == 0) return s.substr(0, 0);
  return s.substr(begin, end - begin);
}

}  // namespace calmora::store
