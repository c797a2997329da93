#pragma once

#include <filesystem>

#include "common/error.h"

namespace calmora::shell {

// The user's configuration folder ($XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config). Not created.
Result<std::filesystem::path> ConfigFolder();

// The application's data folder: the configuration folder joined with the
// application's name. Created with its missing parents (0755).
Result<std::filesystem::path> DataFolder();

// The application's log folder: $XDG_STATE_HOME (absolute) or
// $HOME/.local/state, joined with the application's name. Created with its
// missing parents (0755).
Result<std::filesystem::path> LogFolder();

}  // namespace calmora::shell
