#pragma once

// The tray item's menu, for the desktops whose tray opens a menu on a click
// instead of passing the click on to the program.

#include <optional>
#include <string_view>
#include <vector>

#include "shell/platform.h"

namespace calmora::menubar {

// The ids of the entries, as the tray item hands them back.
inline constexpr std::string_view kMenuOpen = "open";
inline constexpr std::string_view kMenuToggle = "toggle";
inline constexpr std::string_view kMenuPauseHalfHour = "pause-30";
inline constexpr std::string_view kMenuPauseHour = "pause-60";
inline constexpr std::string_view kMenuPauseTomorrow = "pause-tomorrow";
inline constexpr std::string_view kMenuResumes = "resumes";  // says when; cannot be chosen
inline constexpr std::string_view kMenuResume = "resume";
inline constexpr std::string_view kMenuQuit = "quit";

// When a timed pause ends, in local time, and whether that is on a later day
// than today.
struct Resumption {
  int hour = 0;
  int minute = 0;
  bool laterDay = false;

  friend bool operator==(const Resumption&, const Resumption&) = default;
};

// Labelled in English for "en" and in Chinese for any other language:
// - running: open, pause, pause for 30 minutes, for an hour, until
//   tomorrow, a separator, quit;
// - in a timed pause (`resumes`): open, when the reminders come back (not
//   choosable), resume now, a separator, quit;
// - paused: open, start, a separator, quit.
std::vector<shell::TrayMenuEntry> TrayMenu(std::string_view language, bool running,
                                           std::optional<Resumption> resumes = std::nullopt);

}  // namespace calmora::menubar
