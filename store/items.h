#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace calmora::store {

// A language code: "zh" (the default) or "en".
using Locale = std::string;

struct LocalizedText {
  std::string Zh;
  std::string En;

  // The English text for exactly "en", the Chinese text for anything else.
  const std::string& In(std::string_view locale) const { return locale == "en" ? En : Zh; }

  friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

struct NotifyItem {
  std::string Key;
  LocalizedText Title;
  LocalizedText Subtitle;
  bool Enabled = false;
  std::string BackgroundColor;
  std::string FontColor;
  bool IsCustom = false;

  friend bool operator==(const NotifyItem&, const NotifyItem&) = default;
};

// The 17 built-in items, in catalog order, read from the embedded catalog.
Result<std::vector<NotifyItem>> BuiltinItems();

// The built-in key that an older Chinese title now stands for.
std::optional<std::string_view> LegacyTitleKey(std::string_view title);

}  // namespace calmora::store
