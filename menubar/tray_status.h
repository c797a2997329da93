#pragma once

// What the tray item says of the reminders: its tooltip, in the current
// language, and whether its icon shows them paused.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace calmora::menubar {

// The icon names: the mark, and the same mark with a pause badge.
inline constexpr std::string_view kIconName = "calmora-symbolic";
inline constexpr std::string_view kPausedIconName = "calmora-paused-symbolic";

// The program's state as the tray item shows it.
struct TrayState {
  bool running = false;
  std::optional<store::Next> next;
  std::optional<std::chrono::system_clock::time_point> pausedUntil;
  std::optional<std::chrono::system_clock::time_point> resumesAt;  // outside active hours
  bool cardShowing = false;
  bool anyEnabled = true;

  friend bool operator==(const TrayState&, const TrayState&) = default;
};

// "Next break in 12 min", "Paused", "Paused until 14:30", "A break is
// showing", "All reminders are off", "Outside active hours until Mon 09:00",
// or their Chinese texts for any language but "en"; local times.
std::string TrayTooltip(const TrayState& state, std::string_view language,
                        std::chrono::system_clock::time_point now);

// The paused icon while the reminders are stopped, else the mark.
std::string_view TrayIconName(const TrayState& state);

}  // namespace calmora::menubar
