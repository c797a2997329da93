#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "store/active_hours.h"
#include "store/items.h"
#include "store/store.h"

// Reading and writing the store's JSON documents: the settings file and the
// built-in catalog. Reading is lenient in the same way for both: member names
// match exactly or else without regard to ASCII letter case, unknown members
// are ignored, null leaves the zero value; a value of the wrong JSON type (or
// a fraction or exponent where an integer belongs) fails the whole document.
namespace calmora::store {

// The settings file as read. Members that are absent or null keep these
// zero values.
struct SettingsDocument {
  // Each value read from a bare boolean (null = false) or, for older files,
  // from {"enabled": bool} (missing = false).
  std::map<std::string, bool> ItemStates;
  std::vector<NotifyItem> CustomItems;
  std::int64_t IntervalMinutes = 0;
  std::string Language;
  std::optional<StatsData> Stats;
  // Every day, all day unless the file says otherwise; a member that cannot
  // be read leaves that, and the rest of the file stands.
  ActiveHours Hours;
};

Result<SettingsDocument> ReadSettings(std::string_view data);

// A JSON array of items, such as the built-in catalog.
Result<std::vector<NotifyItem>> ReadItemList(std::string_view data);

// The settings file for these values: built-in items contribute their enabled
// flag to "item_states", custom items are written whole to "custom_items";
// "interval_minutes" is left out when 0, "language" when empty,
// "stats_data" when `stats` is null and "active_hours" when always. Two-space indentation, keyed tables in
// byte order, "<", ">", "&", U+2028 and U+2029 escaped, no final line break.
// Fails on text that is not valid UTF-8.
Result<std::string> WriteSettings(const std::vector<NotifyItem>& items,
                                  std::int64_t intervalMinutes, std::string_view language,
                                  const StatsData* stats, const ActiveHours& hours = {});

}  // namespace calmora::store
