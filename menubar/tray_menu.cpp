/*
 * Builds the tray menu's entries in one of three layouts. The layout depends on whether the
 * reminders run and, when they don't, on whether a timed pause has a known end. Each text carries
 * both languages, and the language picks one when the menu is built.
 */
#include "menubar/tray_menu.h"

#include <cstdio>
#include <string>

namespace calmora::menubar {
namespace {

// A text of the menu in both languages, kept like the pages' texts.
struct Text {
  std::string_view zh;
  std::string_view en;

  // Only "en" gets English; any other value, including an empty one, gets Chinese.
  std::string In(std::string_view language) const {
    return std::string(language == "en" ? en : zh);
  }
};

constexpr Text kOpenText{.zh = "打开 Calmora", .en = "Open Calmora"};
constexpr Text kPauseText{.zh = "暂停提醒", .en = "Pause reminders"};
constexpr Text kStartText{.zh = "开始提醒", .en = "Start reminders"};
constexpr Text kQuitText{.zh = "退出", .en = "Quit"};
constexpr Text kPauseHalfHourText{.zh = "暂停 30 分钟", .en = "Pause for 30 minutes"};
constexpr Text kPauseHourText{.zh = "暂停 1 小时", .en = "Pause for an hour"};
constexpr Text kPauseTomorrowText{.zh = "暂停到明天", .en = "Pause until tomorrow"};
constexpr Text kResumeText{.zh = "立即恢复", .en = "Resume now"};
// "{time}" stands for the hour and minute.
constexpr Text kResumesText{.zh = "{time} 恢复提醒", .en = "Reminders resume at {time}"};
constexpr Text kResumesTomorrowText{.zh = "明天 {time} 恢复提醒",
                                    .en = "Reminders resume tomorrow at {time}"};

// For hour 9, minute 5 and a later day, this gives "Reminders resume tomorrow at 09:05" in
// English.
std::string ResumesLabel(std::string_view language, const Resumption& at) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", at.hour, at.minute);
  std::string label = (at.laterDay ? kResumesTomorrowText : kResumesText).In(language);
  // Both templates contain "{time}" and 6 is its length, so the find always succeeds here.
  label.replace(label.find("{time}"), 6, time);
  return label;
}

shell::TrayMenuEntry Entry(std::string_view id, const Text& text, std::string_view language) {
  return {.id = std::string(id), .label = text.In(language)};
}

}  // namespace

std::vector<shell::TrayMenuEntry> TrayMenu(std::string_view language, bool running,
                                           std::optional<Resumption> resumes) {
  std::vector<shell::TrayMenuEntry> entries{Entry(kMenuOpen, kOpenText, language)};
  // Running takes precedence over a known resumption, so a passed `resumes` is ignored while
  // running.
  if (running) {
    entries.push_back(Entry(kMenuToggle, kPauseText, language));
    entries.push_back(Entry(kMenuPauseHalfHour, kPauseHalfHourText, language));
    entries.push_back(Entry(kMenuPauseHour, kPauseHourText, language));
    entries.push_back(Entry(kMenuPauseTomorrow, kPauseTomorrowText, language));
  } else if (resumes) {
    // Its label is built from `resumes` rather than from a fixed text, so it goes through
    // ResumesLabel instead of Entry.
    entries.push_back({.id = std::string(kMenuResumes),
                       .label = ResumesLabel(language, *resumes),
                       .enabled = false});
    entries.push_back(Entry(kMenuResume, kResumeText, language));
  } else {
    entries.push_back(Entry(kMenuToggle, kStartText, language));
  }
  entries.push_back({});  // separator
  // Quit always ends the list, after the empty separator entry.
  entries.push_back(Entry(kMenuQuit, kQuitText, language));
  return entries;
}

}  // namespace calmora::menubar
