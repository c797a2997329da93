#pragma once

// The one notice of a first start: where Calmora lives, so that a newcomer
// does not wonder whether it runs while the first break is still far off.

#include <filesystem>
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

// The notice is said once: its mark, an empty file beside the settings file,
// is left once it has gone out. The language is still stored only with the
// first change, so a start without a settings file is not enough to tell.
bool FirstStartNoticeGiven(const std::filesystem::path& settingsFile);
// Leaves the mark (making the folder when there is none). A mark that cannot
// be left means the notice comes again at the next start, nothing worse.
void MarkFirstStartNoticeGiven(const std::filesystem::path& settingsFile);

}  // namespace calmora::app
