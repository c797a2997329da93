#include "app/call_args.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "common/utf8.h"
#include "contract/contract.h"

namespace calmora::app {

using nlohmann::json;

namespace {

std::string_view Kind(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::null:
      return "null";
    default:
      return "an unsupported value";
  }
}

std::string Invalid(std::size_t position, std::string_view why) {
  return "invalid argument " + std::to_string(position) + ": " + std::string(why);
}

// What a new item's members fill, in the contract's order.
constexpr std::pair<const char*, std::string store::NewItem::*> kNewItemMembers[] = {
    {"title", &store::NewItem::Title},
    {"subtitle", &store::NewItem::Subtitle},
    {"backgroundColor", &store::NewItem::BackgroundColor},
    {"fontColor", &store::NewItem::FontColor},
};
static_assert(std::ranges::equal(kNewItemMembers, contract::kNewItemMembers,
                                 [](const auto& member, std::string_view name) {
                                   return name == member.first;
                                 }));

// No argument of any method nests deeper than an object in the argument
// array; this leaves ample room and keeps a page from making the decoder
// build (and free) a million nested containers.
constexpr std::size_t kMaxDepth = 32;

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of the "\uXXXX" escape at text[i] ("\\" included),
// or -1 when there is none.
int EscapedUnit(std::string_view text, std::size_t i) {
  if (text.size() - i < 6 || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The strings of a JSON text that are not valid UTF-8 (raw bytes, or an
// escaped lone surrogate as a page's JSON.stringify writes it), found before
// parsing: each is mended in a copy of the text (a bad byte becomes "?", a
// lone surrogate "\ufffd", neither changing the text's shape), so that the
// parser still reads the whole text and refuses what is malformed anywhere
// in it, while the argument that holds the first broken string fails.
struct BrokenStrings {
  std::string mended;     // the mended text; empty when nothing was broken
  std::size_t first = 0;  // the first broken string, counted from 1 in text order
};

BrokenStrings FindBrokenStrings(std::string_view text) {
  BrokenStrings found;
  std::size_t ordinal = 0;
  bool inString = false;
  const auto mend = [&](std::size_t at, std::string_view with) {
    if (found.mended.empty()) found.mended.assign(text);
    found.mended.replace(at, with.size(), with);
    if (found.first == 0) found.first = ordinal;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') {
        inString = true;
        ++ordinal;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      ++i;
    } else if (c == '\\') {
      const int unit = EscapedUnit(text, i);
      if (unit < 0xD800 || unit > 0xDFFF) {
        i += unit < 0 ? 2 : 6;  // a bad escape is the parser's to refuse
      } else if (unit <= 0xDBFF) {
        const int low = EscapedUnit(text, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 12;
        } else {
          mend(i, "\\ufffd");
          i += 6;
        }
      } else {
        mend(i, "\\ufffd");
        i += 6;
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
    } else {
      const std::size_t start = i;
      if (utf8::Decode(text, i) == utf8::kInvalid) mend(start, "?");
    }
  }
  return found;
}

}  // namespace

// Builds the argument values from the parser's events. nlohmann's own DOM
// builder would silently keep the last of two members with the same name and
// forget how a number was written, so this one records both.
struct ArgsReader {
  struct Open {
    json* node;
    std::set<std::string, std::less<>> keys;
  };

  json root;
  std::vector<Open> open;  // open containers; open[0] is the argument array
  std::vector<CallArgs::Arg> args;
  std::string pendingKey;  // the member whose value comes next
  bool done = false;
  std::optional<std::string> failure;  // the text is no array of arguments
  std::size_t brokenAt = 0;            // the first argument with a broken string
  std::size_t brokenString = 0;        // which string that is (see BrokenStrings)
  std::size_t strings = 0;             // strings and member names read so far

  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }

  // Places a new value; returns where it lives, or null to stop parsing.
  json* place(json value) {
    if (open.empty()) {
      fail(done ? "malformed arguments" : "arguments must be a JSON array");
      return nullptr;
    }
    json& parent = *open.back().node;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      if (open.size() == 1) args.emplace_back();
      return &parent.back();
    }
    json& slot = parent[pendingKey];
    slot = std::move(value);
    return &slot;
  }
  bool scalar(json value) { return place(std::move(value)) != nullptr; }

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    if (!scalar(value)) return false;
    if (open.size() == 1) args.back().numberText = text;
    return true;
  }
  // Counts the strings in text order, to find the argument that holds the
  // first broken one: inside an argument's container that argument is the
  // last one placed; directly in the array it is the one being read.
  void countString() {
    if (++strings != brokenString || open.empty()) return;
    brokenAt = open.size() > 1 ? args.size() : args.size() + 1;
  }
  bool string(json::string_t& value) {
    countString();
    return scalar(std::move(value));
  }
  bool binary(json::binary_t&) { return fail("malformed arguments"); }

  bool tooDeep() {
    if (open.size() < kMaxDepth) return false;
    return !fail("arguments are nested too deeply");
  }

  bool start_object(std::size_t) {
    if (tooDeep()) return false;
    json* node = place(json::object());
    if (node == nullptr) return false;
    open.push_back({node, {}});
    return true;
  }
  bool key(json::string_t& name) {
    countString();
    auto& current = open.back();
    // Only the members of an argument itself matter: a nested object is no
    // valid value for any argument anyway.
    if (!current.keys.insert(name).second && open.size() == 2 && !args.back().duplicate) {
      args.back().duplicate = name;
    }
    pendingKey = std::move(name);
    return true;
  }
  bool end_object() {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (tooDeep()) return false;
    if (open.empty() && !done) {
      root = json::array();
      open.push_back({&root, {}});
      return true;
    }
    json* node = place(json::array());
    if (node == nullptr) return false;
    open.push_back({node, {}});
    return true;
  }
  bool end_array() {
    open.pop_back();
    if (open.empty()) done = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return fail(open.empty() && !done ? "arguments must be a JSON array" : "malformed arguments");
  }
};

Result<CallArgs> CallArgs::Parse(std::string_view text) {
  // The parser takes a NUL byte for the end of the text, which would let
  // anything after one through unread; JSON has no place for a raw NUL.
  if (text.find('\0') != std::string_view::npos) return Fail("malformed arguments");
  BrokenStrings broken = FindBrokenStrings(text);
  if (!broken.mended.empty()) text = broken.mended;
  ArgsReader reader;
  reader.brokenString = broken.first;
  try {
    json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception&) {
    return Fail("malformed arguments");
  }
  if (reader.failure) return Fail(*reader.failure);
  if (!reader.done) return Fail("arguments must be a JSON array");
  CallArgs result;
  for (std::size_t i = 0; i < reader.args.size(); ++i) {
    reader.args[i].value = std::move(reader.root[i]);
  }
  result.args_ = std::move(reader.args);
  result.brokenAt_ = reader.brokenAt;
  if (result.brokenAt_ != 0 && result.args_.size() >= result.brokenAt_) {
    result.args_.resize(result.brokenAt_ - 1);  // the broken one and those after it
  }
  return result;
}

Result<const CallArgs::Arg*> CallArgs::at(std::size_t position) const {
  if (brokenAt_ != 0 && position >= brokenAt_) {
    return Fail(Invalid(brokenAt_, "string is not valid UTF-8"));
  }
  if (position == 0 || position > args_.size()) return nullptr;
  const Arg& arg = args_[position - 1];
  if (arg.value.is_null()) return nullptr;
  return &arg;
}

Result<std::string> CallArgs::String(std::size_t position) const {
  const auto arg = at(position);
  if (!arg) return std::unexpected(arg.error());
  if (*arg == nullptr) return std::string();
  const json& value = (*arg)->value;
  if (!value.is_string()) {
    return Fail(Invalid(position, "expected a string, got " + std::string(Kind(value))));
  }
  return value.get<std::string>();
}

Result<std::int64_t> CallArgs::WholeNumber(std::size_t position) const {
  const auto arg = at(position);
  if (!arg) return std::unexpected(arg.error());
  if (*arg == nullptr) return 0;
  const json& value = (*arg)->value;
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    return Fail(Invalid(position, "number " + std::to_string(number) + " is out of range"));
  }
  if (value.is_number_float()) {
    const std::string& text = (*arg)->numberText;
    // A plain integer too long for 64 bits also arrives as a float.
    if (text.find_first_of(".eE") == std::string::npos) {
      return Fail(Invalid(position, "number " + utf8::Excerpt(text) + " is out of range"));
    }
    return Fail(Invalid(position, "expected a whole number, got " + utf8::Excerpt(text)));
  }
  return Fail(Invalid(position, "expected a whole number, got " + std::string(Kind(value))));
}

Result<store::NewItem> CallArgs::NewItem(std::size_t position) const {
  const auto arg = at(position);
  if (!arg) return std::unexpected(arg.error());
  store::NewItem item;
  if (*arg == nullptr) return item;
  const json& value = (*arg)->value;
  if (!value.is_object()) {
    return Fail(Invalid(position, "expected an object, got " + std::string(Kind(value))));
  }
  if ((*arg)->duplicate) {
    return Fail(
        Invalid(position, "duplicate member \"" + utf8::Excerpt(*(*arg)->duplicate) + "\""));
  }
  for (const auto& [name, field] : kNewItemMembers) {
    const auto it = value.find(name);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return Fail(Invalid(position, "member \"" + std::string(name) +
                                        "\": expected a string, got " + std::string(Kind(*it))));
    }
    item.*field = it->get<std::string>();
  }
  return item;
}

}  // namespace calmora::app
