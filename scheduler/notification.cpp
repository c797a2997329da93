// The notification window: its page address and options, and opening it for
// a picked item.

#include "scheduler/notification.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "scheduler/scheduler.h"

namespace calmora::scheduler {

// Example: "a b/é" becomes "a+b%2F%C3%A9", with é encoded as its two UTF-8 bytes.
std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the most that any byte takes.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Unsigned, so bytes from 0x80 up compare as large values and shift to a valid index into
    // kHex.
    const auto byte = static_cast<unsigned char>(ch);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                      byte == '~';
    if (kept) {
      out.push_back(ch);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High nibble first, then low: byte 0x2F gives "2F".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// The names are plain ASCII letters, so they encode to themselves; the values are encoded, and
// `later` becomes "1" or "0".
std::string NotificationQuery(const store::NotifyItem& item, std::string_view lang, bool later) {
  // Sorted by name, as the page reads them.
  const std::pair<std::string_view, std::string_view> params[] = {
      {"color", item.BackgroundColor},
      {"key", item.Key},
      {"lang", lang},
      {"later", later ? "1" : "0"},
      {"subtitle", item.Subtitle.In(lang)},
      {"title", item.Title.In(lang)},
  };
  std::string query;
  for (const auto& [name, value] : params) {
    // An ampersand goes before every pair but the first.
    if (!query.empty()) query.push_back('&');
    query += FormEncode(name);
    query.push_back('=');
    query += FormEncode(value);
  }
  return query;
}

shell::WindowOptions NotificationWindowOptions(std::string_view query, const shell::Rect& primary) {
  shell::WindowOptions options;
  options.title = "Notification";
  options.page = "/notification.html?" + std::string(query);
  options.width = kNotificationWidth;
  options.height = kNotificationHeight;
  // Equal minimum and maximum widths keep the card at its fixed width.
  options.minWidth = kNotificationWidth;
  options.maxWidth = kNotificationWidth;
  // Integer division truncates toward zero, as the placement rule wants.
  const std::int64_t x =
      std::int64_t{primary.x} + (std::int64_t{primary.width} - kNotificationWidth) / 2;
  // Widened to 64 bits so that height times 35 cannot overflow. Multiplying before dividing keeps
  // precision: a height of 1081 gives 37835 / 100 = 378.
  const std::int64_t y =
      std::int64_t{primary.y} + std::int64_t{primary.height} * 35 / 100 - kNotificationHeight / 2;
  options.x = static_cast<int>(x);
  options.y = static_cast<int>(y);
  options.fitContent = true;
  // Created hidden; show() reveals it without focus once its page is ready.
  options.hidden = true;
  options.frameless = true;
  options.transparent = true;
  options.shape.cornerRadius = kNotificationCornerRadius;
  // Where the screen composites, the card casts its shadow all around.
  options.shape.shadowRoom = {.left = kNotificationShadowRoom,
                              .top = kNotificationShadowRoom,
                              .right = kNotificationShadowRoom,
                              .bottom = kNotificationShadowRoom};
  options.alwaysOnTop = true;
  options.panel = true;
  options.minimizable = false;
  options.maximizable = false;
  options.skipTaskbar = true;
  return options;
}

bool Scheduler::show(const store::NotifyItem& item) {
  if (card_) return false;
  const store::Locale lang = store_.Language();
  const shell::Rect primary = platform_.PrimaryDisplay().bounds;
  // Earlier put-offs count only when the pinned "later" item is this one; the card offers "later"
  // while that count is below kMaxLater.
  const int putOff = later_ && later_->Key == item.Key ? laterCount_ : 0;
  std::shared_ptr<shell::Window> window = platform_.OpenWindow(
      NotificationWindowOptions(NotificationQuery(item, lang, putOff < kMaxLater), primary));
  if (!window) return false;
  // The window has taken what was warmed up for it.
  prewarmed_ = false;
  // The handlers hold no strong reference: the window must not keep itself.
  std::weak_ptr<shell::Window> weak = window;
  // Shown without taking focus once the page is ready, and only if the window still exists.
  window->OnReadyToShow([weak] {
    if (auto shown = weak.lock()) shown->ShowInactive();
  });
  // The raw pointer lets closed() tell this card apart from one already replaced. Because the
  // handler captures this, the Scheduler destructor swaps it for an empty one.
  window->OnClosed([this, raw = window.get()] { closed(raw); });
  card_ = std::move(window);
  // Dismiss and closed() read current_ and shownLater_ when this card goes away.
  current_ = item;
  shownLater_ = putOff;
  log_.Printf("notification sent: %s", item.Title.In(lang));
  return true;
}

}  // namespace calmora::scheduler
