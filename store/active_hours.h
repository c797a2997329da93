#pragma once

// Active hours: the days of the week and the time of day during which
// reminders run. Outside them no countdown runs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace calmora::store {

struct ActiveHours {
  static constexpr std::uint8_t kEveryDay = 0x7F;

  // Bit d for weekday d: 0 Sunday, 1 Monday … 6 Saturday.
  std::uint8_t Days = kEveryDay;
  // Minutes after local midnight, 0 to 1439. From == To: the whole day.
  // From > To: a span across midnight, from From on a chosen day to To on
  // the day after.
  int From = 0;
  int To = 0;

  // Every day, all day: reminders run whenever they are started.
  bool Always() const { return Days == kEveryDay && From == To; }

  friend bool operator==(const ActiveHours&, const ActiveHours&) = default;
};

// The days as written: "sun,mon,…" in week order; the times as "09:00".
std::string DaysText(std::uint8_t days);
std::string ClockText(int minutes);

// Reads what DaysText and ClockText write. At least one day; times from
// "00:00" to "23:59". Fails with "invalid active hours" otherwise.
Result<ActiveHours> ParseActiveHours(std::string_view days, std::string_view from,
                                     std::string_view to);

// Whether reminders run at `t`, in the local time zone.
bool IsActive(const ActiveHours& hours, std::chrono::system_clock::time_point t);

// The first moment after `t` at which IsActive turns the other way; none when
// it never does (always active).
std::optional<std::chrono::system_clock::time_point> NextChange(
    const ActiveHours& hours, std::chrono::system_clock::time_point t);

}  // namespace calmora::store
