/*
 * Chooses the first-start notice by language and by whether a tray shows the icon, and records
 * that it went out with an empty mark file in the settings folder. FirstStartNoticeGiven only
 * checks whether the mark exists, and MarkFirstStartNoticeGiven creates it.
 */
#include "app/first_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace calmora::app {

Notice FirstStartNotice(std::string_view language, bool inTray) {
  const bool en = language == "en";
  if (inTray) {
    return {"Calmora", en ? "Calmora is running in the tray. Click its icon to see the next break."
                          : "Calmora 正在托盘中运行。点击它的图标，查看下次休息。"};
  }
  return {"Calmora",
          en ? "Calmora is running, but this desktop shows no tray icons. On GNOME, turn on the "
               "AppIndicator extension to see its icon."
             : "Calmora 正在运行，但这个桌面不显示托盘图标。在 GNOME 上，请启用 AppIndicator "
               "扩展来显示它的图标。"};
}

namespace {

std::filesystem::path MarkOf(const std::filesystem::path& settingsFile) {
  return settingsFile.parent_path() / "first-start-notice-given";
}

}  // namespace

bool FirstStartNoticeGiven(const std::filesystem::path& settingsFile) {
  // lstat does not follow a link, so a link at the mark's path counts as the mark.
  struct stat info {};
  return ::lstat(MarkOf(settingsFile).c_str(), &info) == 0;
}

void MarkFirstStartNoticeGiven(const std::filesystem::path& settingsFile) {
  // The folder as the first save makes it: the person's alone.
  std::error_code ignored;
  // The parent folders get default permissions; the settings folder itself is made with 0700. The
  // mkdir result is not checked.
  std::filesystem::create_directories(settingsFile.parent_path().parent_path(), ignored);
  ::mkdir(settingsFile.parent_path().c_str(), 0700);
  // Made afresh, never through a link; what it holds does not matter.
  const int fd = ::open(MarkOf(settingsFile).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL fails when the mark already exists; that failure, like any other, is ignored.
  if (fd >= 0) ::close(fd);
}

}  // namespace calmora::app
