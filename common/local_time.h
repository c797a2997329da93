#pragma once

// Local date and time: the one conversion to the local time zone and the
// layouts the program writes.

#include <chrono>
#include <cstdint>
#include <string>

namespace calmora {

// A moment broken down in the local time zone.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;          // 0 to 60 (a leap second)
  int nanosecond = 0;      // 0 to 999'999'999
  long offsetSeconds = 0;  // east of UTC: +19800 for UTC+05:30

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// `t` in the process's time zone (TZ, else the system's), through
// localtime_r; in UTC when the zone cannot represent it. Times before 1970
// are floored to the second before, as the calendar does.
LocalTime ToLocalTime(std::chrono::system_clock::time_point t);

enum class TimeLayout {
  kDate,             // 2025-03-07
  kDateTime,         // 2025-03-07 09:05:07
  kSlashedDateTime,  // 2025/03/07 09:05:07
  // RFC 3339: 2025-03-07T09:05:07.25+05:30. The fraction of a second has up
  // to nine digits and no trailing zeros (none at all when it is zero); the
  // offset is +hh:mm or -hh:mm, or Z when it is zero.
  kRfc3339,
};

// `t` in `layout`. Years have at least four digits.
std::string Format(const LocalTime& t, TimeLayout layout);

// Format(ToLocalTime(t), layout).
std::string FormatLocal(std::chrono::system_clock::time_point t, TimeLayout layout);

// The start of the local day after the one `t` falls on: its midnight, or,
// where a change of the clocks skips midnight, the first moment that day
// has.
std::chrono::system_clock::time_point NextLocalMidnight(std::chrono::system_clock::time_point t);

}  // namespace calmora
