#pragma once

// Writing JSON text: the one string escaper and a small streaming writer
// shared by the state the pages receive and the settings file.
//
// Both formats escape the same way: '"' and '\' with a backslash, the
// control characters U+0000 to U+001F as \b \f \n \r \t or \u00XX
// (lower-case hex), U+2028 and U+2029 as \u2028 and \u2029 (they end a line
// in older JavaScript parsers), everything else (DEL and all other non-ASCII
// text included) as its UTF-8 bytes. With JsonStyle::escapeHtml, "<", ">"
// and "&" become \u003c, \u003e and \u0026 as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calmora {

struct JsonStyle {
  // One member or element a line, two spaces a level, "key": value; empty
  // objects and arrays stay {} and []. Otherwise compact, with no space at all.
  bool indent = false;
  // "<", ">" and "&" escaped, for text that may pass through an HTML parser.
  bool escapeHtml = false;
};

// Appends `text` as a JSON string literal. Returns false, leaving `out` as it
// was, when `text` is not valid UTF-8 (see common/utf8.h).
bool AppendJsonString(std::string& out, std::string_view text, bool escapeHtml = false);

// Writes one JSON value into a string, in document order. Members are a Key
// followed by one value; the writer puts the commas, colons, line breaks and
// indentation. A text that is not valid UTF-8 is written as "" and makes
// ok() false; the caller checks ok() once at the end.
class JsonWriter {
 public:
  // `reserve`: the expected size of the text, to allocate once.
  explicit JsonWriter(JsonStyle style = {}, std::size_t reserve = 0);

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view name);

  void String(std::string_view text);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();

  // Whether every text written so far was valid UTF-8.
  bool ok() const { return ok_; }
  std::string_view text() const { return std::string_view(buf_.data(), length_); }
  std::string Take() &&;

 private:
  void Open(char bracket);
  void Close(char bracket);
  // What separates the next value from the one before it: a comma, and in
  // the indented style a line break and indentation; nothing right after a
  // Key or before the first value.
  std::string_view Separator() {
    if (afterKey_) {
      afterKey_ = false;
      return {};
    }
    if (depth_ == 0) return {};
    const bool comma = !first_;
    first_ = false;
    if (style_.indent) return Break(comma);
    return comma ? std::string_view(",") : std::string_view();
  }
  // A line break and the current indentation, after a comma or not.
  std::string_view Break(bool comma);
  // Room for `n` more bytes: where they go. Done(end) then takes what was
  // written up to `end`.
  char* Room(std::size_t n) {
    if (buf_.size() - length_ < n) Grow(n);
    return buf_.data() + length_;
  }
  void Grow(std::size_t n);
  void Done(const char* end) { length_ = static_cast<std::size_t>(end - buf_.data()); }
  // Writes `lead` and then `text` as they are.
  void Raw(std::string_view lead, std::string_view text);
  // Writes the separator, `text` as a string literal and then `tail`.
  void Quoted(std::string_view text, std::string_view tail);

  const JsonStyle style_;
  // The text is buf_[0, length_); the rest of buf_ is room to write into,
  // which spares a length check and a call for every small piece.
  std::string buf_;
  std::size_t length_ = 0;
  int depth_ = 0;
  bool first_ = true;      // nothing written yet in the innermost object or array
  bool afterKey_ = false;  // the next value is a member's value
  bool ok_ = true;
  std::string scratch_;  // a separator too deep to cut from the shared one
};

}  // namespace calmora
