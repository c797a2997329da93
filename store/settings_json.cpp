#include "store/settings_json.h"

#include <charconv>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace calmora::store {
namespace {

using nlohmann::json;

// ---- Reading ---------------------------------------------------------------

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The member called `name`, matched exactly or, failing that, without regard
// to letter case; null when the object has neither.
const json* Member(const json& object, std::string_view name) {
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFold(it.key(), name)) return &*it;
  }
  return nullptr;
}

std::string Join(const std::string& where, std::string_view name) {
  if (where.empty()) return std::string(name);
  return where + "." + std::string(name);
}

std::unexpected<Error> WrongType(const std::string& where, std::string_view want, const json& got) {
  return Fail((where.empty() ? std::string("document") : where) + ": expected " +
              std::string(want) + ", found " + got.type_name());
}

Result<bool> ReadBool(const json& v, const std::string& where) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  return WrongType(where, "a boolean", v);
}

Result<std::int64_t> ReadInt(const json& v, const std::string& where) {
  if (v.is_null()) return 0;
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    return Fail(where + ": number out of range");
  }
  // A fraction, an exponent or a number too large for 64 bits: the parser
  // gives all of them as floating point, and none is a valid integer.
  if (v.is_number_float()) return Fail(where + ": expected an integer, found " + v.dump());
  return WrongType(where, "an integer", v);
}

Result<std::string> ReadString(const json& v, const std::string& where) {
  if (v.is_null()) return std::string();
  if (v.is_string()) return v.get<std::string>();
  return WrongType(where, "a string", v);
}

// Reads one member's value into its field.
using FieldReader = std::function<Result<void>(const json&, const std::string&)>;

// Runs the reader of each member of `object` that the record knows; members
// it does not know are ignored.
Result<void> ReadRecord(const json& object, const std::string& where,
                        std::initializer_list<std::pair<std::string_view, FieldReader>> fields) {
  for (const auto& [name, read] : fields) {
    if (const json* v = Member(object, name)) {
      if (auto ok = read(*v, Join(where, name)); !ok) return ok;
    }
  }
  return {};
}

template <class T>
FieldReader Into(T& field, Result<T> (*read)(const json&, const std::string&)) {
  return [&field, read](const json& v, const std::string& where) -> Result<void> {
    auto got = read(v, where);
    if (!got) return std::unexpected(got.error());
    field = std::move(*got);
    return {};
  };
}

Result<LocalizedText> ReadText(const json& v, const std::string& where) {
  LocalizedText text;
  if (v.is_null()) return text;
  if (!v.is_object()) return WrongType(where, "an object", v);
  auto ok = ReadRecord(v, where,
                       {
                           {"zh", Into(text.Zh, ReadString)},
                           {"en", Into(text.En, ReadString)},
                       });
  if (!ok) return std::unexpected(ok.error());
  return text;
}

Result<NotifyItem> ReadItem(const json& v, const std::string& where) {
  NotifyItem item;
  if (v.is_null()) return item;
  if (!v.is_object()) return WrongType(where, "an object", v);
  auto ok = ReadRecord(v, where,
                       {
                           {"key", Into(item.Key, ReadString)},
                           {"title", Into(item.Title, ReadText)},
                           {"subtitle", Into(item.Subtitle, ReadText)},
                           {"enabled", Into(item.Enabled, ReadBool)},
                           {"backgroundColor", Into(item.BackgroundColor, ReadString)},
                           {"fontColor", Into(item.FontColor, ReadString)},
                           {"isCustom", Into(item.IsCustom, ReadBool)},
                       });
  if (!ok) return std::unexpected(ok.error());
  return item;
}

Result<std::vector<NotifyItem>> ReadItems(const json& v, const std::string& where) {
  std::vector<NotifyItem> items;
  if (v.is_null()) return items;
  if (!v.is_array()) return WrongType(where, "an array", v);
  items.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto item = ReadItem(v[i], where + "[" + std::to_string(i) + "]");
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// The current form is a bare boolean; older files wrote {"enabled": bool}.
Result<bool> ReadEnabledState(const json& v, const std::string& where) {
  if (v.is_null() || v.is_boolean()) return v.is_boolean() && v.get<bool>();
  if (!v.is_object()) return WrongType(where, "a boolean or an object", v);
  bool enabled = false;
  auto ok = ReadRecord(v, where, {{"enabled", Into(enabled, ReadBool)}});
  if (!ok) return std::unexpected(ok.error());
  return enabled;
}

// An object whose members are all read by `read`; null gives an empty table.
template <class T>
Result<std::map<std::string, T>> ReadTable(const json& v, const std::string& where,
                                           Result<T> (*read)(const json&, const std::string&)) {
  std::map<std::string, T> table;
  if (v.is_null()) return table;
  if (!v.is_object()) return WrongType(where, "an object", v);
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto value = read(it.value(), Join(where, it.key()));
    if (!value) return std::unexpected(value.error());
    table.emplace(it.key(), std::move(*value));
  }
  return table;
}

Result<std::optional<DayCounts>> ReadDay(const json& v, const std::string& where) {
  if (v.is_null()) return std::optional<DayCounts>();
  auto day = ReadTable<std::int64_t>(v, where, ReadInt);
  if (!day) return std::unexpected(day.error());
  return std::optional<DayCounts>(std::move(*day));
}

Result<std::map<std::string, std::optional<DayCounts>>> ReadDaily(const json& v,
                                                                  const std::string& where) {
  return ReadTable<std::optional<DayCounts>>(v, where, ReadDay);
}

Result<DayCounts> ReadCounts(const json& v, const std::string& where) {
  return ReadTable<std::int64_t>(v, where, ReadInt);
}

Result<std::optional<StatsData>> ReadStats(const json& v, const std::string& where) {
  if (v.is_null()) return std::optional<StatsData>();
  if (!v.is_object()) return WrongType(where, "an object", v);
  StatsData stats;
  auto ok = ReadRecord(v, where,
                       {
                           {"daily", Into(stats.Daily, ReadDaily)},
                           {"total", Into(stats.Total, ReadCounts)},
                       });
  if (!ok) return std::unexpected(ok.error());
  return std::optional<StatsData>(std::move(stats));
}

Result<std::map<std::string, bool>> ReadItemStates(const json& v, const std::string& where) {
  return ReadTable<bool>(v, where, ReadEnabledState);
}

Result<json> Parse(std::string_view data) {
  try {
    return json::parse(data.begin(), data.end());
  } catch (const json::exception& e) {
    // Drop the "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (const auto end = what.find("] "); !what.empty() && what[0] == '[' && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    return Fail("invalid JSON: " + std::string(what));
  }
}

// ---- Writing ---------------------------------------------------------------

// Builds the indented text. Strings go through nlohmann's escaping and then
// get the HTML-safe escapes; the first invalid UTF-8 string is remembered and
// fails the whole document.
class Writer {
 public:
  std::string out;
  std::string error;

  void String(std::string_view s) {
    if (Plain(s)) {
      out += '"';
      out += s;
      out += '"';
      return;
    }
    std::string escaped;
    try {
      escaped = json(s).dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
      if (error.empty()) error = "cannot save text that is not valid UTF-8";
      out += "\"\"";
      return;
    }
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      const char c = escaped[i];
      if (c == '<') {
        out += "\\u003c";
      } else if (c == '>') {
        out += "\\u003e";
      } else if (c == '&') {
        out += "\\u0026";
      } else if (c == '\xE2' && i + 2 < escaped.size() && escaped[i + 1] == '\x80' &&
                 (escaped[i + 2] == '\xA8' || escaped[i + 2] == '\xA9')) {
        out += escaped[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 2;
      } else {
        out += c;
      }
    }
  }

  void Int(std::int64_t v) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
  }
  void Bool(bool v) { out += v ? "true" : "false"; }

  // Opens a record or table; Key() then starts each member.
  void Open(char bracket) {
    out += bracket;
    ++depth_;
    first_ = true;
  }
  void Key(std::string_view name) {
    Element();
    String(name);
    out += ": ";
  }
  // Starts an array element (or, through Key, a member) on a line of its own.
  void Element() {
    if (!first_) out += ',';
    first_ = false;
    Newline();
  }
  // Closes what Open opened; an empty one stays on one line as {} or [].
  void Close(char bracket) {
    --depth_;
    if (!first_) Newline();
    out += bracket;
    first_ = false;
  }

 private:
  // Printable ASCII that needs no escape at all: keys, day keys, colours.
  static bool Plain(std::string_view s) {
    for (const char c : s) {
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
        return false;
      }
    }
    return true;
  }

  void Newline() {
    out += '\n';
    out.append(2 * static_cast<std::size_t>(depth_), ' ');
  }

  int depth_ = 0;
  bool first_ = true;
};

void WriteText(Writer& w, const LocalizedText& text) {
  w.Open('{');
  w.Key("zh");
  w.String(text.Zh);
  w.Key("en");
  w.String(text.En);
  w.Close('}');
}

void WriteItem(Writer& w, const NotifyItem& item) {
  w.Open('{');
  w.Key("key");
  w.String(item.Key);
  w.Key("title");
  WriteText(w, item.Title);
  w.Key("subtitle");
  WriteText(w, item.Subtitle);
  w.Key("enabled");
  w.Bool(item.Enabled);
  w.Key("backgroundColor");
  w.String(item.BackgroundColor);
  w.Key("fontColor");
  w.String(item.FontColor);
  if (item.IsCustom) {
    w.Key("isCustom");
    w.Bool(true);
  }
  w.Close('}');
}

template <class T, class WriteValue>
void WriteTable(Writer& w, const std::map<std::string, T>& table, WriteValue write) {
  w.Open('{');
  for (const auto& [key, value] : table) {
    w.Key(key);
    write(value);
  }
  w.Close('}');
}

void WriteStats(Writer& w, const StatsData& stats) {
  const auto count = [&](std::int64_t n) { w.Int(n); };
  w.Open('{');
  w.Key("daily");
  WriteTable(w, stats.Daily, [&](const std::optional<DayCounts>& day) {
    if (day) {
      WriteTable(w, *day, count);
    } else {
      w.out += "null";
    }
  });
  w.Key("total");
  WriteTable(w, stats.Total, count);
  w.Close('}');
}

}  // namespace

Result<SettingsDocument> ReadSettings(std::string_view data) {
  auto root = Parse(data);
  if (!root) return std::unexpected(root.error());
  SettingsDocument doc;
  if (root->is_null()) return doc;
  if (!root->is_object()) return WrongType("", "an object", *root);
  auto ok = ReadRecord(*root, "",
                       {
                           {"item_states", Into(doc.ItemStates, ReadItemStates)},
                           {"custom_items", Into(doc.CustomItems, ReadItems)},
                           {"interval_minutes", Into(doc.IntervalMinutes, ReadInt)},
                           {"language", Into(doc.Language, ReadString)},
                           {"stats_data", Into(doc.Stats, ReadStats)},
                       });
  if (!ok) return std::unexpected(ok.error());
  return doc;
}

Result<std::vector<NotifyItem>> ReadItemList(std::string_view data) {
  auto root = Parse(data);
  if (!root) return std::unexpected(root.error());
  return ReadItems(*root, "");
}

Result<std::string> WriteSettings(const std::vector<NotifyItem>& items,
                                  std::int64_t intervalMinutes, std::string_view language,
                                  const StatsData* stats) {
  std::map<std::string, bool> states;
  for (const auto& item : items) {
    if (!item.IsCustom) states.emplace(item.Key, item.Enabled);
  }

  Writer w;
  w.out.reserve(4096);
  w.Open('{');
  w.Key("item_states");
  WriteTable(w, states, [&](bool enabled) { w.Bool(enabled); });
  w.Key("custom_items");
  w.Open('[');
  for (const auto& item : items) {
    if (!item.IsCustom) continue;
    w.Element();
    WriteItem(w, item);
  }
  w.Close(']');
  if (intervalMinutes != 0) {
    w.Key("interval_minutes");
    w.Int(intervalMinutes);
  }
  if (!language.empty()) {
    w.Key("language");
    w.String(language);
  }
  if (stats != nullptr) {
    w.Key("stats_data");
    WriteStats(w, *stats);
  }
  w.Close('}');
  if (!w.error.empty()) return Fail(w.error);
  return std::move(w.out);
}

}  // namespace calmora::store
