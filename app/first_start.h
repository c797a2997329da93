#pragma once

// The one notice of a first start: where Calmora lives, so that a newcomer
// does not wonder whether it runs while the first break is still far off.

#include <string>
#include <string_view>

namespace calmora::app {

struct Notice {
  std::string summary;
  std::string body;

  friend bool operator==(const Notice&, const Notice&) = default;
};

// In English for "en", else in Chinese. `inTray`: whether a tray shows the
// icon; without one the notice says how to get one on GNOME.
Notice FirstStartNotice(std::string_view language, bool inTray);

}  // namespace calmora::app
