#pragma once

#include <string_view>

namespace calmora::store {

// `s` without Unicode white space (the White_Space property: tabs, line
// breaks, spaces, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000) at either end. Bytes that do not decode as UTF-8
// count as text, never as space. (Whether text is valid UTF-8 at all is
// calmora::utf8::Valid, in common/utf8.h.)
std::string_view TrimSpace(std::string_view s);

}  // namespace calmora::store
