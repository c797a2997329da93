/*
 * Turns settings text into a SettingsDocument and back. Parse builds a JSON tree, then ReadRecord
 * walks a fixed list of member names, each paired with an Into reader that stores its result in
 * one field. The first reader that fails ends the whole read, and its error names the path to the
 * bad value, such as "custom_items[2].title.zh". Writing runs the other way through JsonWriter:
 * members go out in a fixed order, keyed tables in map order, and members holding their zero value
 * are left out so that reading them back gives the same result.
 */
#include "store/settings_json.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_writer.h"
#include "common/utf8.h"

namespace calmora::store {
namespace {

using nlohmann::json;

// ---- Reading ---------------------------------------------------------------

bool EqualFold(std::string_view a, std::string_view b) {
  // Folds only ASCII A–Z, so "ENABLED" matches "enabled" but letters outside ASCII must match byte
  // for byte; folding keeps the length, so unequal sizes can be rejected first.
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
  // An exact match wins, so an object holding both "Key" and "key" yields "key"; otherwise the
  // first member in the object's own order that folds equal is taken.
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFold(it.key(), name)) return &*it;
  }
  return nullptr;
}

// At the root `where` is empty, so paths read "language" rather than ".language".
std::string Join(const std::string& where, std::string_view name) {
  if (where.empty()) return utf8::Excerpt(name);
  // A member name from the file may hold anything: the error shows its start,
  // escaped, so the error stays one line of UTF-8.
  return where + "." + utf8::Excerpt(name);
}

// An empty path means the root: a top-level array gives "document: expected an object, found
// array".
std::unexpected<Error> WrongType(const std::string& where, std::string_view want, const json& got) {
  return Fail((where.empty() ? std::string("document") : where) + ": expected " +
              std::string(want) + ", found " + got.type_name());
}

Result<bool> ReadBool(const json& v, const std::string& where) {
  // Null reads as the zero value, the same as an absent member.
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  return WrongType(where, "a boolean", v);
}

Result<std::int64_t> ReadInt(const json& v, const std::string& where) {
  if (v.is_null()) return 0;
  // The parser gives negative integers as signed and non-negative ones as unsigned, so this branch
  // takes only the negatives.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  // An unsigned value above INT64_MAX, such as 9223372036854775808, cannot fit and fails with
  // "number out of range".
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
  // The loop runs over the record's declared fields, not over the object, so unknown members are
  // never looked at. An absent field keeps its value, and errors surface in declaration order.
  for (const auto& [name, read] : fields) {
    if (const json* v = Member(object, name)) {
      if (auto ok = read(*v, Join(where, name)); !ok) return ok;
    }
  }
  return {};
}

template <class T>
FieldReader Into(T& field, Result<T> (*read)(const json&, const std::string&)) {
  // The reader holds `field` by reference, so it has to run while the field's record is alive, as
  // every call within ReadRecord does. The field is assigned only when the read succeeds.
  return [&field, read](const json& v, const std::string& where) -> Result<void> {
    auto got = read(v, where);
    if (!got) return std::unexpected(got.error());
    field = std::move(*got);
    return {};
  };
}

// Null, or an object with neither member, leaves both languages empty.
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
  // Each element is read with its index in the path, for example "custom_items[3].enabled".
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
  // Null is not a boolean, so it reads as false.
  if (v.is_null() || v.is_boolean()) return v.is_boolean() && v.get<bool>();
  if (!v.is_object()) return WrongType(where, "a boolean or an object", v);
  bool enabled = false;
  // A missing or null "enabled" inside the object also reads as false.
  auto ok = ReadRecord(v, where, {{"enabled", Into(enabled, ReadBool)}});
  if (!ok) return std::unexpected(ok.error());
  return enabled;
}

// An object whose members are all read by `read`; null gives an empty table.
template <class T>
Result<std::map<std::string, T>> ReadTable(const json& v, const std::string& where,
                                           Result<T> (*read)(const json&, const std::string&)) {
  // Unlike ReadRecord, this reads every member, and the keys are kept exactly as written, with no
  // case folding.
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
  // A null day stays an empty optional rather than an empty table, and WriteStats writes it back
  // as null.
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
    // Empty input is not JSON and fails here.
    return json::parse(data.begin(), data.end());
  } catch (const json::exception& e) {
    // Drop the "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    // The tag is stripped only when the message starts with '[' and holds "] ". Any other message
    // is kept whole.
    if (const auto end = what.find("] "); !what.empty() && what[0] == '[' && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    // The parser quotes the bytes it last read, which need not be UTF-8.
    return Fail("invalid JSON: " + utf8::Escape(what));
  }
}

// ---- Writing ---------------------------------------------------------------

void WriteText(JsonWriter& w, const LocalizedText& text) {
  w.BeginObject();
  w.Key("zh");
  w.String(text.Zh);
  w.Key("en");
  w.String(text.En);
  w.EndObject();
}

// Members go out in a fixed order, which the reader does not need, since it matches by name.
void WriteItem(JsonWriter& w, const NotifyItem& item) {
  w.BeginObject();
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
  // isCustom is written only when true, and an absent member reads back as false, so both cases
  // survive a round trip.
  if (item.IsCustom) {
    w.Key("isCustom");
    w.Bool(true);
  }
  w.EndObject();
}

// std::map iterates in key order, which gives the byte-ordered tables the header promises.
template <class T, class WriteValue>
void WriteTable(JsonWriter& w, const std::map<std::string, T>& table, WriteValue write) {
  w.BeginObject();
  for (const auto& [key, value] : table) {
    w.Key(key);
    write(value);
  }
  w.EndObject();
}

void WriteStats(JsonWriter& w, const StatsData& stats) {
  const auto count = [&](std::int64_t n) { w.Int(n); };
  w.BeginObject();
  w.Key("daily");
  WriteTable(w, stats.Daily, [&](const std::optional<DayCounts>& day) {
    // A day held as empty (not an empty table) is written as null, which ReadDay turns back into
    // an empty optional.
    if (day) {
      WriteTable(w, *day, count);
    } else {
      w.Null();
    }
  });
  w.Key("total");
  WriteTable(w, stats.Total, count);
  w.EndObject();
}

}  // namespace

// The literal `null` as the whole document reads as an all-default document.
Result<SettingsDocument> ReadSettings(std::string_view data) {
  auto root = Parse(data);
  if (!root) return std::unexpected(root.error());
  SettingsDocument doc;
  if (root->is_null()) return doc;
  // Any root other than an object or null fails, for example "document: expected an object, found
  // array".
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
  // Added later than the rest, and read more kindly: an odd value keeps
  // reminders running every day, all day, as files without it do.
  if (const json* hours = Member(*root, "active_hours"); hours && hours->is_object()) {
    const auto text = [&](std::string_view name) -> std::string {
      const json* v = Member(*hours, name);
      return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    if (auto read = ParseActiveHours(text("days"), text("from"), text("to"))) doc.Hours = *read;
  }
  return doc;
}

Result<std::vector<NotifyItem>> ReadItemList(std::string_view data) {
  auto root = Parse(data);
  if (!root) return std::unexpected(root.error());
  // A null root gives an empty list, while an object root fails as "document: expected an array,
  // found object".
  return ReadItems(*root, "");
}

Result<std::string> WriteSettings(const std::vector<NotifyItem>& items,
                                  std::int64_t intervalMinutes, std::string_view language,
                                  const StatsData* stats, const ActiveHours& hours) {
  // Built-in items keep only their enabled flag. emplace keeps the first of two items with the
  // same key, and the map writes the states in key order.
  std::map<std::string, bool> states;
  for (const auto& item : items) {
    if (!item.IsCustom) states.emplace(item.Key, item.Enabled);
  }

  JsonWriter w({.indent = true, .escapeHtml = true}, 4096);
  w.BeginObject();
  w.Key("item_states");
  WriteTable(w, states, [&](bool enabled) { w.Bool(enabled); });
  w.Key("custom_items");
  w.BeginArray();
  for (const auto& item : items) {
    if (item.IsCustom) WriteItem(w, item);
  }
  w.EndArray();
  // Zero is left out, and an absent member reads back as 0.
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
  // An always-on schedule is left out, and an absent member reads back as the default.
  if (!hours.Always()) {
    w.Key("active_hours");
    w.BeginObject();
    w.Key("days");
    w.String(DaysText(hours.Days));
    w.Key("from");
    w.String(ClockText(hours.From));
    w.Key("to");
    w.String(ClockText(hours.To));
    w.EndObject();
  }
  w.EndObject();
  // The writer's state is checked once, at the end. Any string that is not valid UTF-8 anywhere in
  // the document fails the whole write.
  if (!w.ok()) return Fail("cannot save text that is not valid UTF-8");
  return std::move(w).Take();
}

}  // namespace calmora::store
