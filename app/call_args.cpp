#include "app/call_args.h"

#include <limits>
#include <set>
#include <utility>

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
  std::size_t brokenAt = 0;            // the argument where the text broke off
  std::string brokenWhy;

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
  bool string(json::string_t& value) { return scalar(std::move(value)); }
  bool binary(json::binary_t&) { return fail("malformed arguments"); }

  bool start_object(std::size_t) {
    json* node = place(json::object());
    if (node == nullptr) return false;
    open.push_back({node, {}});
    return true;
  }
  bool key(json::string_t& name) {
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

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (open.empty()) {
      return fail(done ? "malformed arguments" : "arguments must be a JSON array");
    }
    // A string that is not valid UTF-8 (raw bytes, or an escaped lone
    // surrogate as a page's JSON.stringify writes it) is a fault of that one
    // argument; anything else means the text is no JSON array at all.
    const std::string_view what = error.what();
    if (what.find("UTF-8") == std::string_view::npos &&
        what.find("surrogate") == std::string_view::npos) {
      return fail("malformed arguments");
    }
    // Inside an argument's container that argument is the last one placed;
    // directly in the array it is the one being read.
    brokenAt = open.size() > 1 ? args.size() : args.size() + 1;
    brokenWhy = "string is not valid UTF-8";
    return false;
  }
};

Result<CallArgs> CallArgs::Parse(std::string_view text) {
  ArgsReader reader;
  try {
    json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception&) {
    return Fail("malformed arguments");
  }
  if (reader.failure) return Fail(*reader.failure);
  if (reader.brokenAt == 0 && !reader.done) return Fail("arguments must be a JSON array");
  CallArgs result;
  for (std::size_t i = 0; i < reader.args.size(); ++i) {
    reader.args[i].value = std::move(reader.root[i]);
  }
  result.args_ = std::move(reader.args);
  result.brokenAt_ = reader.brokenAt;
  result.brokenWhy_ = std::move(reader.brokenWhy);
  if (result.brokenAt_ != 0 && result.args_.size() >= result.brokenAt_) {
    result.args_.resize(result.brokenAt_ - 1);  // the broken one is incomplete
  }
  return result;
}

Result<const CallArgs::Arg*> CallArgs::at(std::size_t position) const {
  if (brokenAt_ != 0 && position >= brokenAt_) return Fail(Invalid(brokenAt_, brokenWhy_));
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
      return Fail(Invalid(position, "number " + text + " is out of range"));
    }
    return Fail(Invalid(position, "expected a whole number, got " + text));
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
    return Fail(Invalid(position, "duplicate member \"" + *(*arg)->duplicate + "\""));
  }
  const std::pair<const char*, std::string*> members[] = {
      {"title", &item.Title},
      {"subtitle", &item.Subtitle},
      {"backgroundColor", &item.BackgroundColor},
      {"fontColor", &item.FontColor},
  };
  for (const auto& [name, field] : members) {
    const auto it = value.find(name);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return Fail(Invalid(position, "member \"" + std::string(name) +
                                        "\": expected a string, got " + std::string(Kind(*it))));
    }
    *field = it->get<std::string>();
  }
  return item;
}

}  // namespace calmora::app
