/*
 * Reads the built-in items from the embedded catalog and prefixes a read error with "catalog: ".
 * It also maps older Chinese titles of custom items to the built-in keys they now stand for.
 */
#include "store/items.h"

#include <array>
#include <utility>

#include "store/settings_json.h"

namespace calmora::embedded {
extern const std::string_view builtinItems;
}

namespace calmora::store {

Result<std::vector<NotifyItem>> BuiltinItems() {
  auto items = ReadItemList(embedded::builtinItems);
  if (!items) return Fail("catalog: " + items.error().message);
  return items;
}

std::optional<std::string_view> LegacyTitleKey(std::string_view title) {
  // Older Chinese titles of custom items that are built-in items now.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTable{{
      {"侧肩拉伸", "side-shoulder-stretch"},
      {"靠墙天使", "wall-angel"},
      {"爬楼梯", "stair-climb"},
      {"爬五层楼梯", "stair-climb"},
      {"下巴内收", "chin-tuck"},
  }};
  // Exact match over a short table, with nullopt for no match; two older titles lead to the same
  // key.
  for (const auto& [older, key] : kTable) {
    if (older == title) return key;
  }
  return std::nullopt;
}

}  // namespace calmora::store
