/*
 * Builds whole-text checks and rewrites on Decode: Valid scans for well-formed UTF-8, Escape and
 * Mend rewrite text one decoded unit at a time, and Excerpt cuts on a code-point boundary before
 * escaping. Each loop relies on Decode advancing i by at least one byte, so every loop reaches the
 * end.
 */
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
      // Zero-byte test: subtracting one from every byte turns a zero byte into 0xFF, and masking
      // with ~word drops bytes whose high bit was already set, so this term is nonzero exactly
      // when some byte of the word is zero.
      if (refuseNul) stop |= (word - kOnes) & ~word & kHigh;
      if (stop != 0) break;
      i += 8;
    }
    // The word loop can stop exactly at the end of the text, and Decode needs i < s.size().
    if (i >= s.size()) break;
    // Reached at a word holding a high byte or, when NUL is refused, a zero byte, or with fewer
    // than eight bytes left; one code point is checked, then the word scan resumes from there.
    const char32_t cp = Decode(s, i);
    if (cp == kInvalid || (cp == 0 && refuseNul)) return false;
  }
  return true;
}

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = Decode(s, i);
    // NUL falls under cp < 0x20. For a bad sequence Decode moved i by one byte, so only s[start]
    // is escaped and the following bytes are decoded afresh: "\xED\xA0\x80" becomes three escapes.
    // C1 controls such as U+0085 are at least 0x20 and are kept.
    if (cp == kInvalid || cp < 0x20 || cp == 0x7F) {
      const auto byte = static_cast<std::uint8_t>(s[start]);
      if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\t') {
        out += "\\t";
      } else {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    } else if (cp == '\\') {
      out += "\\\\";
    } else {
      // Copies the code point's own bytes from the input rather than encoding cp again.
      out.append(s, start, i - start);
    }
  }
  return out;
}

std::string Mend(std::string_view s) {
  // Text that is already valid and free of NUL is returned as a copy without the byte walk.
  if (Valid(s, Nul::kRefused)) return std::string(s);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = Decode(s, i);
    // The same one-byte step as Escape, but every other control, line break and backslash is
    // copied unchanged.
    if (cp == kInvalid || cp == 0) {
      const auto byte = static_cast<std::uint8_t>(s[start]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out.append(s, start, i - start);
    }
  }
  return out;
}

std::string Excerpt(std::string_view s, std::size_t maxBytes) {
  // The limit counts input bytes, not escaped output: a line break counts as one byte although it
  // is written as two characters.
  if (s.size() <= maxBytes) return Escape(s);
  std::size_t end = 0;
  while (end < s.size()) {
    std::size_t next = end;
    (void)Decode(s, next);
    // Stops before the first code point that would end past maxBytes: 63 'a' followed by a
    // two-byte é with maxBytes 64 gives next 65, so end stays 63. A bad byte advances by one and
    // so counts as one byte.
    if (next > maxBytes) break;
    end = next;
  }
  return Escape(s.substr(0, end)) + "\u2026";
}

}  // namespace calmora::utf8
