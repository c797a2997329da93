#include "app/first_start.h"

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

}  // namespace calmora::app
