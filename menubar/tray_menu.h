#pragma once

// The tray item's menu, for the desktops whose tray opens a menu on a click
// instead of passing the click on to the program.

#include <string_view>
#include <vector>

#include "shell/platform.h"

namespace calmora::menubar {

// The ids of the entries, as the tray item hands them back.
inline constexpr std::string_view kMenuOpen = "open";
inline constexpr std::string_view kMenuToggle = "toggle";
inline constexpr std::string_view kMenuQuit = "quit";

// Open, start or pause, a separator, quit: labelled in English for "en" and
// in Chinese for any other language; the middle entry pauses the reminders
// while they run and starts them while paused.
std::vector<shell::TrayMenuEntry> TrayMenu(std::string_view language, bool running);

}  // namespace calmora::menubar
