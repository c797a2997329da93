/*
 * Turns a system-clock time point into local calendar fields, writes such fields in fixed text
 * layouts, and finds where the next local day begins. ToLocalTime uses the C library's localtime_r
 * and falls back to gmtime_r. Format reads only the LocalTime fields and never consults the time
 * zone, so it can be tested without one. FormatLocal just chains the two. NextLocalMidnight works
 * on std::tm directly and lets mktime resolve the day's first moment.
 */
#include "common/local_time.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace calmora {

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, not a cast, so times before 1970 round down and the fraction stays positive: -1.5 s
  // becomes -2 s plus 500 ms.
  const auto seconds = floor<std::chrono::seconds>(t);
  const auto whole = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  if (::localtime_r(&whole, &tm) == nullptr) {
    // Cleared before gmtime_r so no field from the failed local conversion is left behind.
    tm = std::tm{};
    ::gmtime_r(&whole, &tm);
  }
  return LocalTime{
      .year = tm.tm_year + 1900,
      .month = tm.tm_mon + 1,
      .day = tm.tm_mday,
      .hour = tm.tm_hour,
      .minute = tm.tm_min,
      .second = tm.tm_sec,
      .nanosecond = static_cast<int>(duration_cast<nanoseconds>(t - seconds).count()),
      .offsetSeconds = tm.tm_gmtoff,
  };
}

std::string Format(const LocalTime& t, TimeLayout layout) {
  // Large enough for any int fields, so snprintf never cuts the text short.
  char buf[128];
  int length = 0;
  switch (layout) {
    case TimeLayout::kDate:
      length = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
      break;
    case TimeLayout::kDateTime:
    case TimeLayout::kSlashedDateTime: {
      const char sep = layout == TimeLayout::kDateTime ? '-' : '/';
      length = std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d:%02d:%02d", t.year, sep,
                             t.month, sep, t.day, t.hour, t.minute, t.second);
      break;
    }
    case TimeLayout::kRfc3339: {
      length = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month,
                             t.day, t.hour, t.minute, t.second);
      std::string out(buf, static_cast<std::size_t>(length));
      // A zero fraction writes nothing, not even the dot.
      if (t.nanosecond != 0) {
        length = std::snprintf(buf, sizeof buf, ".%09d", t.nanosecond);
        std::string_view fraction(buf, static_cast<std::size_t>(length));
        // Trailing zeros are cut: 250000000 prints ".250000000", the last non-zero digit is at
        // index 2, leaving ".25". A non-zero value always keeps at least one digit.
        out += fraction.substr(0, fraction.find_last_not_of('0') + 1);
      }
      if (t.offsetSeconds == 0) {
        out += 'Z';
      } else {
        // Seconds below a whole minute are dropped, so 19800 gives 330 minutes, "+05:30", and 59
        // gives "+00:00" rather than Z.
        const long minutes = std::labs(t.offsetSeconds) / 60;
        length = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", t.offsetSeconds < 0 ? '-' : '+',
                               minutes / 60, minutes % 60);
        out.append(buf, static_cast<std::size_t>(length));
      }
      return out;
    }
  }
  // Reached only by kDate and the two date-time layouts.
  return std::string(buf, static_cast<std::size_t>(length));
}

std::string FormatLocal(std::chrono::system_clock::time_point t, TimeLayout layout) {
  return Format(ToLocalTime(t), layout);
}

std::chrono::system_clock::time_point NextLocalMidnight(std::chrono::system_clock::time_point t) {
  const std::time_t whole =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm day{};
  // Only the date fields matter here; hour, minute and second are overwritten next.
  if (localtime_r(&whole, &day) == nullptr) gmtime_r(&whole, &day);
  day.tm_mday += 1;  // mktime carries it into the next month or year
  day.tm_hour = 0;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;  // whatever the clocks say that day
  const std::time_t next = std::mktime(&day);
  // If mktime cannot place the day, one day of 24 hours is used instead.
  if (next == static_cast<std::time_t>(-1)) return t + std::chrono::hours(24);
  return std::chrono::system_clock::from_time_t(next);
}

}  // namespace calmora
