#pragma once

// UTF-8: the one decoder of the program and the validity check built on it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calmora::utf8 {

// What Decode gives for bytes that are not a well-formed sequence. It is
// above U+10FFFF, so it never equals a real code point.
inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point that starts at s[i] (i < s.size()) and advances i
// past it. Bytes that do not start a well-formed sequence (a stray
// continuation byte, a sequence cut short, an overlong form, a UTF-16
// surrogate, anything above U+10FFFF) give kInvalid and advance i by one
// byte, so a caller that goes on treats each bad byte as one unit of text.
constexpr char32_t Decode(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;  // the smallest code point this length may carry
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1Fu, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u, least = 0x10000;
  } else {
    ++i;
    return kInvalid;
  }
  if (s.size() - i < length) {
    ++i;
    return kInvalid;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += length;
  return cp;
}

// Whether a NUL byte (U+0000) counts as text. It is valid UTF-8, and JSON
// writes it as \u0000; text handed on as a C string must refuse it, since
// the string would end there.
enum class Nul { kAllowed, kRefused };

// Whether `s` is well-formed UTF-8 throughout, as Decode reads it; with
// Nul::kRefused, also free of NUL bytes.
bool Valid(std::string_view s, Nul nul = Nul::kAllowed);

// `s` made safe to write on one line of text and read back without doubt:
// "\n", "\r" and "\t" as a backslash and a letter, a backslash as two, every
// other C0 control and DEL as "\x1b" style, and each byte that is not part of
// well-formed UTF-8 as "\xff" style. Everything else is kept.
std::string Escape(std::string_view s);

// `s` as text that can be handed on as a C string of valid UTF-8: each byte
// that is not part of well-formed UTF-8, and each NUL, as "\xff" style;
// everything else, line breaks and backslashes too, is kept. Well-formed
// text without NUL comes back unchanged.
std::string Mend(std::string_view s);

// The start of `s` for an error text or a log line: at most `maxBytes` bytes,
// cut before a character that would not fit whole, then escaped as Escape
// does, with "…" after it when something was cut off.
std::string Excerpt(std::string_view s, std::size_t maxBytes = 64);

}  // namespace calmora::utf8
