#include "common/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "common/utf8.h"

namespace calmora {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHigh = 0x8080808080808080;

// The high bit of each byte of `v` that is zero.
constexpr std::uint64_t ZeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }

// Whether the eight bytes at `p` are all ASCII that is written as it is,
// tested together on one 64-bit word.
template <bool kHtml>
bool PlainWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;  // a byte below 0x20
  std::uint64_t special = ZeroBytes(word ^ (kOnes * '"')) | ZeroBytes(word ^ (kOnes * '\\'));
  if constexpr (kHtml) {
    special |= ZeroBytes(word ^ (kOnes * '<')) | ZeroBytes(word ^ (kOnes * '>')) |
               ZeroBytes(word ^ (kOnes * '&'));
  }
  return ((word & kHigh) | control | special) == 0;
}

// Which bytes are ASCII written as they are, in each format.
template <bool kHtml>
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0x20; b < 0x80; ++b) plain[b] = true;
  plain['"'] = plain['\\'] = false;
  if (kHtml) plain['<'] = plain['>'] = plain['&'] = false;
  return plain;
}();

// The length of the run of plain ASCII at the start of `text`.
template <bool kHtml>
std::size_t PlainPrefix(std::string_view text) {
  const char* p = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  if (size >= 8) {
    // Eight bytes at a time: most texts are keys, day keys and English. The
    // last word may overlap bytes already checked, which are plain.
    while (i + 8 <= size && PlainWord<kHtml>(p + i)) i += 8;
    if (i + 8 > size && PlainWord<kHtml>(p + size - 8)) return size;
  }
  while (i < size && kPlainBytes<kHtml>[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// The most bytes a text of `size` bytes takes as a string literal: each byte
// becomes at most six (a control character as \u00XX), and the quotes.
constexpr std::size_t MaxQuoted(std::size_t size) { return 6 * size + 2; }

char* Copy(std::string_view s, char* p) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// The same for the few bytes of a separator or a colon, where a call to
// memcpy would cost more than the copy.
char* CopyShort(std::string_view s, char* p) {
  for (const char c : s) *p++ = c;
  return p;
}

// Writes `text` as a string literal at `p`, which has room for
// MaxQuoted(text.size()) bytes. Returns the end, or null when `text` is not
// valid UTF-8.
template <bool kHtml>
char* Quote(std::string_view text, char* p) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '"';
  std::size_t i = PlainPrefix<kHtml>(text);
  p = Copy(text.substr(0, i), p);
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kPlainBytes<kHtml>[byte]) {
      const std::size_t n = PlainPrefix<kHtml>(text.substr(i));
      p = Copy(text.substr(i, n), p);
      i += n;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t at = i;
      const char32_t cp = utf8::Decode(text, i);
      if (cp == utf8::kInvalid) return nullptr;
      if (cp == 0x2028 || cp == 0x2029) {
        p = CopyShort(cp == 0x2028 ? "\\u2028" : "\\u2029", p);
      } else {
        p = CopyShort(text.substr(at, i - at), p);
      }
      continue;
    }
    *p++ = '\\';
    switch (byte) {
      case '"':
      case '\\':
        *p++ = static_cast<char>(byte);
        break;
      case '\b':
        *p++ = 'b';
        break;
      case '\f':
        *p++ = 'f';
        break;
      case '\n':
        *p++ = 'n';
        break;
      case '\r':
        *p++ = 'r';
        break;
      case '\t':
        *p++ = 't';
        break;
      default:  // the other control characters, and "<", ">", "&" for HTML
        p = CopyShort("u00", p);
        *p++ = kHex[byte >> 4];
        *p++ = kHex[byte & 0x0F];
    }
    ++i;
  }
  *p++ = '"';
  return p;
}

char* Quote(std::string_view text, bool escapeHtml, char* p) {
  return escapeHtml ? Quote<true>(text, p) : Quote<false>(text, p);
}

// A comma, a line break and the indentation of the deepest level that the
// separators are cut from.
constexpr std::size_t kMaxCutIndent = 64;
constexpr std::string_view kBreaks =
    ",\n                                                                ";
static_assert(kBreaks.size() == 2 + kMaxCutIndent);

}  // namespace

bool AppendJsonString(std::string& out, std::string_view text, bool escapeHtml) {
  bool ok = true;
  const std::size_t at = out.size();
  // The callback returns the new length itself: GCC 12's library may pass it
  // the grown capacity instead of the length asked for.
  out.resize_and_overwrite(at + MaxQuoted(text.size()), [&](char* p, std::size_t) {
    const char* end = Quote(text, escapeHtml, p + at);
    ok = end != nullptr;
    return ok ? static_cast<std::size_t>(end - p) : at;
  });
  return ok;
}

JsonWriter::JsonWriter(JsonStyle style, std::size_t reserve) : style_(style) {
  Grow(std::max<std::size_t>(reserve, 64));
}

std::string JsonWriter::Take() && {
  buf_.resize(length_);
  length_ = 0;
  return std::move(buf_);
}

void JsonWriter::Grow(std::size_t n) {
  // Room never needs to be zeroed: resize_and_overwrite leaves it as it is.
  // The callback returns the new size itself: GCC 12's library may pass it
  // the grown capacity instead of the size asked for.
  const std::size_t size = std::max(2 * buf_.size(), length_ + n);
  buf_.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

std::string_view JsonWriter::Break(bool comma) {
  const std::size_t indent = 2 * static_cast<std::size_t>(depth_);
  if (indent <= kMaxCutIndent) return kBreaks.substr(comma ? 0 : 1, (comma ? 2 : 1) + indent);
  scratch_.assign(comma ? ",\n" : "\n");
  scratch_.append(indent, ' ');
  return scratch_;
}

void JsonWriter::Raw(std::string_view lead, std::string_view text) {
  char* p = Room(lead.size() + text.size());
  Done(CopyShort(text, CopyShort(lead, p)));
}

void JsonWriter::Open(char bracket) {
  Raw(Separator(), std::string_view(&bracket, 1));
  ++depth_;
  first_ = true;
}

void JsonWriter::Close(char bracket) {
  --depth_;
  Raw(!first_ && style_.indent ? Break(false) : std::string_view(), std::string_view(&bracket, 1));
  first_ = false;
}

void JsonWriter::Key(std::string_view name) {
  Quoted(name, style_.indent ? std::string_view(": ") : std::string_view(":"));
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) { Quoted(text, {}); }

void JsonWriter::Quoted(std::string_view text, std::string_view tail) {
  const std::string_view lead = Separator();
  char* p = CopyShort(lead, Room(lead.size() + MaxQuoted(text.size()) + tail.size()));
  char* end = Quote(text, style_.escapeHtml, p);
  if (end == nullptr) {
    end = CopyShort("\"\"", p);
    ok_ = false;
  }
  Done(CopyShort(tail, end));
}

void JsonWriter::Int(std::int64_t value) {
  const std::string_view lead = Separator();
  char* p = CopyShort(lead, Room(lead.size() + 20));  // "-9223372036854775808"
  Done(std::to_chars(p, p + 20, value).ptr);
}

void JsonWriter::Bool(bool value) { Raw(Separator(), value ? "true" : "false"); }

void JsonWriter::Null() { Raw(Separator(), "null"); }

}  // namespace calmora
