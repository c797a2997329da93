#pragma once

// The notification window's page address and options.

#include <string>
#include <string_view>

#include "contract/contract.h"
#include "shell/platform.h"
#include "store/items.h"

namespace calmora::scheduler {

inline constexpr int kNotificationWidth = contract::kNotificationWidth;
inline constexpr int kNotificationHeight = contract::kNotificationHeight;
// The card's corner radius, as its page paints it.
inline constexpr int kNotificationCornerRadius = contract::kNotificationCornerRadius;
// The room around the card for its shadow where the screen composites.
inline constexpr int kNotificationShadowRoom = contract::kNotificationShadowRoom;

// HTML form encoding over the UTF-8 bytes: ASCII letters, digits and "-_.~"
// stay, a space becomes "+", every other byte "%XX" with upper-case hex.
std::string FormEncode(std::string_view text);

// The query of the notification page: color, key, lang, later (whether the
// card offers "later": 1 or 0), subtitle and title of the item in `lang`, in
// that order.
std::string NotificationQuery(const store::NotifyItem& item, std::string_view lang,
                              bool later = true);

// The options of the notification window for a query, placed on the primary
// display with bounds `primary`: centred horizontally, its top edge where a
// 300-point-tall window would have its centre at 35 % of the height.
shell::WindowOptions NotificationWindowOptions(std::string_view query, const shell::Rect& primary);

}  // namespace calmora::scheduler
