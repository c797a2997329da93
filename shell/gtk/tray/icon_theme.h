#pragma once

// The tray icon's theme folder, $XDG_RUNTIME_DIR/calmora/icons: trays that
// look icons up by name find the symbolic icon there and tint it. The
// runtime folder is shared with every other program of the session, so
// nothing here follows a link: each folder is opened with O_NOFOLLOW from the
// one above it, and each file is written to a temporary file made afresh
// (O_EXCL) and renamed over the old one. A `calmora` folder that is a link,
// not the user's own or writable by others is refused as it is.

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace calmora::shell::gtk {

// Writes `svg` as `fileName` to <runtime>/calmora/icons/hicolor/scalable/apps
// and to <runtime>/calmora/icons (for lookups that do not go through a
// theme), each only when it does not hold those bytes already; the folders
// it makes are 0700. Returns the theme folder, or why it cannot be used:
// the error names the path, escaped, and says what is wrong with it.
Result<std::filesystem::path> WriteIconTheme(const std::filesystem::path& runtime,
                                             std::string_view fileName, std::string_view svg);

}  // namespace calmora::shell::gtk
