/*
 * Checks that settings text the reader accepts comes back the same after a write and a second
 * read, and that a refusal's message is one non-empty line of UTF-8 without NUL bytes. An accepted
 * document is rebuilt as the store's item list, built-in states first and custom items after. That
 * list is written with the document's interval, language, statistics and hours, then read again
 * and compared part by part, and the first difference is named in the result.
 */
#include <vector>

#include "common/utf8.h"
#include "fuzz/checks.h"
#include "store/settings_json.h"

namespace calmora::fuzz {

std::optional<std::string> CheckSettings(std::string_view data) {
  auto read = store::ReadSettings(data);
  if (!read) {
    const std::string& message = read.error().message;
    // Only a line feed is refused here; neither the message's length nor a carriage return is
    // limited.
    if (message.empty() || !utf8::Valid(message, utf8::Nul::kRefused) ||
        message.find('\n') != std::string::npos) {
      return "an error that is not one line of UTF-8: " + utf8::Excerpt(message, 200);
    }
    return std::nullopt;
  }
  // The store's view of a document: the states of built-in items, and the
  // custom items (which the store marks custom whatever the file says).
  store::SettingsDocument first = std::move(*read);
  std::vector<store::NotifyItem> items;
  for (const auto& [key, enabled] : first.ItemStates) {
    store::NotifyItem item;
    item.Key = key;
    item.Enabled = enabled;
    items.push_back(std::move(item));
  }
  for (auto& item : first.CustomItems) {
    item.IsCustom = true;
    items.push_back(item);
  }
  // The statistics go by pointer, null when the document has none.
  const auto written = store::WriteSettings(items, first.IntervalMinutes, first.Language,
                                            first.Stats ? &*first.Stats : nullptr, first.Hours);
  if (!written) return "accepted settings cannot be written: " + written.error().message;
  const auto again = store::ReadSettings(*written);
  if (!again) return "written settings cannot be read: " + again.error().message;
  if (again->ItemStates != first.ItemStates) return "item states differ after a round trip";
  if (again->CustomItems != first.CustomItems) return "custom items differ after a round trip";
  if (again->IntervalMinutes != first.IntervalMinutes) return "the interval differs";
  if (again->Language != first.Language) return "the language differs";
  if (again->Stats != first.Stats) return "the statistics differ after a round trip";
  if (again->Hours != first.Hours) return "the active hours differ after a round trip";
  return std::nullopt;
}

}  // namespace calmora::fuzz
