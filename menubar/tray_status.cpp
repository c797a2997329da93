/*
 * Turns the tray state into a tooltip text and an icon name. The tooltip uses the first case that
 * applies, in this order: a card showing, stopped (plainly or until a moment), outside active
 * hours, counting down to a break, then reminding or all off. Moments are converted with
 * ToLocalTime and printed as hour and minute, with the weekday first when they fall on a different
 * day from now.
 */
#include "menubar/tray_status.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/local_time.h"

namespace calmora::menubar {
namespace {

using Clock = std::chrono::system_clock;

struct Text {
  std::string_view zh;
  std::string_view en;
  std::string In(std::string_view language) const {
    return std::string(language == "en" ? en : zh);
  }
};

// "{n}" stands for minutes, "{t}" for a moment.
constexpr Text kNext{.zh = "{n} 分钟后休息", .en = "Next break in {n} min"};
constexpr Text kPaused{.zh = "已暂停", .en = "Paused"};
constexpr Text kPausedUntil{.zh = "暂停至 {t}", .en = "Paused until {t}"};
constexpr Text kShowing{.zh = "休息提醒中", .en = "A break is showing"};
constexpr Text kDue{.zh = "提醒中", .en = "Reminding"};
constexpr Text kAllOff{.zh = "提醒已全部关闭", .en = "All reminders are off"};
constexpr Text kOffHours{.zh = "非提醒时段，{t} 恢复", .en = "Outside active hours until {t}"};
constexpr std::array<Text, 7> kWeekdays = {{{"周日", "Sun"},
                                            {"周一", "Mon"},
                                            {"周二", "Tue"},
                                            {"周三", "Wed"},
                                            {"周四", "Thu"},
                                            {"周五", "Fri"},
                                            {"周六", "Sat"}}};

// Replaces only the first occurrence of the mark; a text without the mark comes back unchanged.
std::string Fill(std::string text, std::string_view mark, std::string_view value) {
  if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

// "14:30" on the day of `now`, else with its weekday first.
std::string Moment(Clock::time_point t, Clock::time_point now, std::string_view language) {
  const LocalTime at = ToLocalTime(t);
  const LocalTime today = ToLocalTime(now);
  // Eight bytes hold "HH:MM" and its terminator when the hour and minute have two digits.
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", at.hour, at.minute);
  // Any moment on the same local calendar date prints as the bare time, even if it is hours away.
  if (at.year == today.year && at.month == today.month && at.day == today.day) return time;
  const std::chrono::year_month_day date{std::chrono::year(at.year),
                                         std::chrono::month(static_cast<unsigned>(at.month)),
                                         std::chrono::day(static_cast<unsigned>(at.day))};
  // c_encoding counts from 0 for Sunday to 6 for Saturday, which matches the order of kWeekdays; a
  // Saturday gives 6, "Sat" or "周六".
  const auto weekday = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding();
  return kWeekdays[weekday].In(language) + " " + time;
}

}  // namespace

std::string TrayTooltip(const TrayState& state, std::string_view language, Clock::time_point now) {
  if (state.cardShowing) return kShowing.In(language);
  if (!state.running) {
    if (!state.pausedUntil) return kPaused.In(language);
    return Fill(kPausedUntil.In(language), "{t}", Moment(*state.pausedUntil, now, language));
  }
  if (state.resumesAt) {
    return Fill(kOffHours.In(language), "{t}", Moment(*state.resumesAt, now, language));
  }
  if (state.next) {
    // Rounding up turns 11 min 30 s into 12; a break already due gives 0 or less and is shown as
    // 1.
    const auto minutes =
        std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::minutes>(state.next->At - now).count());
    return Fill(kNext.In(language), "{n}", std::to_string(minutes));
  }
  // Running with nothing counted down: the tooltip says reminding if any item is enabled, and all
  // off otherwise.
  return state.anyEnabled ? kDue.In(language) : kAllOff.In(language);
}

// Depends only on `running`, so the plain mark still shows when all reminders are off.
std::string_view TrayIconName(const TrayState& state) {
  return state.running ? kIconName : kPausedIconName;
}

}  // namespace calmora::menubar
