#include "store/active_hours.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "common/local_time.h"

namespace calmora::store {
namespace {

using Clock = std::chrono::system_clock;

constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};

bool Has(std::uint8_t days, int weekday) { return (days >> ((weekday % 7 + 7) % 7) & 1) != 0; }

// "HH:MM" as minutes after midnight.
std::optional<int> ParseClock(std::string_view text) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) {
    return std::nullopt;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

// The local weekday and minute of the day of `t`.
struct Moment {
  int weekday;
  int minute;
};

Moment LocalMoment(Clock::time_point t) {
  const LocalTime local = ToLocalTime(t);
  const std::chrono::year_month_day date{std::chrono::year(local.year),
                                         std::chrono::month(static_cast<unsigned>(local.month)),
                                         std::chrono::day(static_cast<unsigned>(local.day))};
  const auto weekday = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding();
  return {static_cast<int>(weekday), local.hour * 60 + local.minute};
}

// The moment `minute` minutes into the local day `days` after the day of
// `t`, as the clocks of that day say it (a time a change of the clocks skips
// comes out just after it).
Clock::time_point LocalAt(Clock::time_point t, int days, int minute) {
  const std::time_t whole = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm day{};
  if (localtime_r(&whole, &day) == nullptr) gmtime_r(&whole, &day);
  day.tm_mday += days;
  day.tm_hour = minute / 60;
  day.tm_min = minute % 60;
  day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t at = std::mktime(&day);
  return at == static_cast<std::time_t>(-1) ? t : Clock::from_time_t(at);
}

}  // namespace

std::string DaysText(std::uint8_t days) {
  std::string text;
  for (int d = 0; d < 7; ++d) {
    if (!Has(days, d)) continue;
    if (!text.empty()) text += ',';
    text += kDayNames[static_cast<std::size_t>(d)];
  }
  return text;
}

std::string ClockText(int minutes) {
  const int hours = minutes / 60;
  const int rest = minutes % 60;
  return {static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
          static_cast<char>('0' + rest / 10), static_cast<char>('0' + rest % 10)};
}

Result<ActiveHours> ParseActiveHours(std::string_view days, std::string_view from,
                                     std::string_view to) {
  ActiveHours hours;
  hours.Days = 0;
  while (!days.empty()) {
    const std::string_view name = days.substr(0, days.find(','));
    const auto at = std::find(kDayNames.begin(), kDayNames.end(), name);
    if (at == kDayNames.end()) return Fail("invalid active hours");
    hours.Days = static_cast<std::uint8_t>(hours.Days | 1 << (at - kDayNames.begin()));
    days.remove_prefix(std::min(days.size(), name.size() + 1));
  }
  const auto start = ParseClock(from);
  const auto end = ParseClock(to);
  if (hours.Days == 0 || !start || !end) return Fail("invalid active hours");
  hours.From = *start;
  hours.To = *end;
  return hours;
}

bool IsActive(const ActiveHours& hours, Clock::time_point t) {
  if (hours.Always()) return true;
  const Moment now = LocalMoment(t);
  if (hours.From == hours.To) return Has(hours.Days, now.weekday);
  if (hours.From < hours.To) {
    return Has(hours.Days, now.weekday) && now.minute >= hours.From && now.minute < hours.To;
  }
  // Across midnight: the evening of a chosen day, or the morning after one.
  return (Has(hours.Days, now.weekday) && now.minute >= hours.From) ||
         (Has(hours.Days, now.weekday - 1) && now.minute < hours.To);
}

std::optional<Clock::time_point> NextChange(const ActiveHours& hours, Clock::time_point t) {
  if (hours.Always()) return std::nullopt;
  // Whether reminders run can only turn at a local midnight or at From or To
  // of some day: the first of those ahead at which it does, within the next
  // eight days (a week and the night across its end).
  std::vector<Clock::time_point> candidates;
  for (int days = 0; days <= 8; ++days) {
    for (const int minute : {0, hours.From, hours.To}) candidates.push_back(LocalAt(t, days, minute));
  }
  std::sort(candidates.begin(), candidates.end());
  const bool active = IsActive(hours, t);
  for (const auto at : candidates) {
    if (at > t && IsActive(hours, at) != active) return at;
  }
  return std::nullopt;
}

}  // namespace calmora::store
