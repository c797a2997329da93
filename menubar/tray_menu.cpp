#include "menubar/tray_menu.h"

#include <string>

namespace calmora::menubar {
namespace {

// A text of the menu in both languages, kept like the pages' texts.
struct Text {
  std::string_view zh;
  std::string_view en;

  std::string In(std::string_view language) const {
    return std::string(language == "en" ? en : zh);
  }
};

constexpr Text kOpenText{.zh = "打开 Calmora", .en = "Open Calmora"};
constexpr Text kPauseText{.zh = "暂停提醒", .en = "Pause reminders"};
constexpr Text kStartText{.zh = "开始提醒", .en = "Start reminders"};
constexpr Text kQuitText{.zh = "退出", .en = "Quit"};

}  // namespace

std::vector<shell::TrayMenuEntry> TrayMenu(std::string_view language, bool running) {
  return {
      {.id = std::string(kMenuOpen), .label = kOpenText.In(language)},
      {.id = std::string(kMenuToggle), .label = (running ? kPauseText : kStartText).In(language)},
      {},  // separator
      {.id = std::string(kMenuQuit), .label = kQuitText.In(language)},
  };
}

}  // namespace calmora::menubar
