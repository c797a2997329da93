/*
 * Checks the active-hours rules against fixed moments in a chosen time zone: which moments fall
 * inside a set of days and hours, when the next flip between inside and outside comes, how a
 * skipped daylight hour moves a start, how the text forms parse and print, and how the settings
 * file stores the hours. Fixtures come from Hours, which parses the same text forms a settings
 * file holds, and moments come from At, which counts days from a Monday. Each table-driven test
 * labels its cases so a failure names the one that broke.
 */
#include "store/active_hours.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "store/settings_json.h"
#include "test_support.h"

namespace calmora::store {
namespace {

using namespace std::chrono;
using testing::LocalTime;
using testing::ScopedZone;

// Monday 2025-03-03 is the first day of these weeks.
system_clock::time_point At(int day, int hour, int minute = 0) {
  // Days past 6 run into the next week: day 7 is Monday 2025-03-10 and day 11 is Friday
  // 2025-03-14, as the cases below rely on.
  return LocalTime(2025, 3, 3 + day, hour, minute, 0);
}

ActiveHours Hours(std::string_view days, std::string_view from, std::string_view to) {
  auto hours = ParseActiveHours(days, from, to);
  // A fixture text that fails to parse fails the test here instead of quietly turning into
  // ActiveHours{}, which the first case of WhenRemindersRun shows to be active at every moment.
  EXPECT_TRUE(hours.has_value()) << days << " " << from << " " << to;
  return hours.value_or(ActiveHours{});
}

TEST(ActiveHoursTest, WhenRemindersRun) {
  // Every moment here is made and judged in the POSIX zone UTC0, so no daylight change falls
  // inside these weeks.
  ScopedZone zone("UTC0");
  // The start counts as inside and the end as outside: 09:00 is active, 18:00 is not.
  const auto workdays = Hours("mon,tue,wed,thu,fri", "09:00", "18:00");
  // An end earlier than the start runs past midnight and belongs to the day it starts on: Saturday
  // 05:59 is still Friday's night, while Monday 03:00 is outside because Sunday is not chosen.
  const auto nights = Hours("fri,sat", "22:00", "06:00");
  // Equal ends, 00:00 to 00:00, cover a chosen day whole: Sunday 23:59 is inside, Monday 00:00 is
  // not.
  const auto weekend = Hours("sat,sun", "00:00", "00:00");
  const struct {
    const char* what;
    ActiveHours hours;
    system_clock::time_point at;
    bool active;
  } cases[] = {
      {"always", ActiveHours{}, At(6, 3), true},
      {"Monday 09:00", workdays, At(0, 9), true},
      {"Monday 08:59", workdays, At(0, 8, 59), false},
      {"Monday 17:59", workdays, At(0, 17, 59), true},
      {"Monday 18:00", workdays, At(0, 18), false},
      {"Saturday noon", workdays, At(5, 12), false},
      {"Friday 23:00", nights, At(4, 23), true},
      {"Saturday 05:59, the morning after Friday", nights, At(5, 5, 59), true},
      {"Saturday 06:00", nights, At(5, 6), false},
      {"Sunday 03:00, the morning after Saturday", nights, At(6, 3), true},
      {"Monday 03:00, after a Sunday not chosen", nights, At(7, 3), false},
      {"Thursday 23:00", nights, At(3, 23), false},
      {"Sunday all day", weekend, At(6, 23, 59), true},
      {"Monday just after midnight", weekend, At(7, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsActive(c.hours, c.at), c.active) << c.what;
}

// NextChange gives the next moment at which IsActive flips: the end while inside, otherwise the
// next start on a chosen day. At 09:00 sharp the window has already begun, so the answer is 18:00.
// From Friday 18:00 the weekend is skipped to Monday 09:00 (day 7), and from Sunday 07:00 the
// nights come back on Friday 22:00 (day 11).
TEST(ActiveHoursTest, TheNextChange) {
  ScopedZone zone("UTC0");
  const auto workdays = Hours("mon,tue,wed,thu,fri", "09:00", "18:00");
  const auto nights = Hours("fri,sat", "22:00", "06:00");
  const struct {
    const char* what;
    ActiveHours hours;
    system_clock::time_point from;
    system_clock::time_point next;
  } cases[] = {
      {"inside: the end of the day", workdays, At(0, 10), At(0, 18)},
      {"after work: the next morning", workdays, At(0, 19), At(1, 9)},
      {"Friday evening: Monday morning", workdays, At(4, 18), At(7, 9)},
      {"at the very start: its end", workdays, At(0, 9), At(0, 18)},
      {"before the night: its start", nights, At(4, 12), At(4, 22)},
      {"inside the night: its morning", nights, At(4, 23), At(5, 6)},
      {"Sunday morning: Friday night", nights, At(6, 7), At(11, 22)},
  };
  for (const auto& c : cases) EXPECT_EQ(NextChange(c.hours, c.from), c.next) << c.what;
  // Hours that are always active never flip, so there is no next change.
  EXPECT_FALSE(NextChange(ActiveHours{}, At(0, 0)).has_value());
}

// Where a change of the clocks skips the start, the start moves by as much
// as the clocks did, and stays on its day.
TEST(ActiveHoursTest, ADaylightChangeMovesTheMomentNotTheDay) {
  // A POSIX zone one hour ahead of UTC, with summer time from the last Sunday of March at 02:00 to
  // the last Sunday of October at 03:00.
  ScopedZone zone("CET-1CEST,M3.5.0/2,M10.5.0/3");
  const auto early = Hours("sun", "02:30", "04:00");
  // 2025-03-30, a Sunday: the clocks go from 02:00 to 03:00.
  const auto start = NextChange(early, LocalTime(2025, 3, 29, 12, 0, 0));
  ASSERT_TRUE(start.has_value());
  EXPECT_TRUE(IsActive(early, *start));
  EXPECT_EQ(*start, LocalTime(2025, 3, 30, 3, 30, 0));
}

TEST(ActiveHoursTest, TextsRoundTripAndNonsenseIsRefused) {
  // Printing the parsed days and clock times gives back the texts they came from, with two-digit
  // hours and minutes.
  const auto hours = Hours("sun,wed,sat", "07:05", "23:59");
  EXPECT_EQ(DaysText(hours.Days), "sun,wed,sat");
  EXPECT_EQ(ClockText(hours.From), "07:05");
  EXPECT_EQ(ClockText(hours.To), "23:59");
  // Refused, in order: no days, an unknown day name, hour 24, a one-digit hour, minute 60, and a
  // day name not in lower case.
  for (const auto& [days, from, to] : {std::tuple{"", "09:00", "18:00"},
                                       std::tuple{"mon,xyz", "09:00", "18:00"},
                                       std::tuple{"mon", "24:00", "18:00"},
                                       std::tuple{"mon", "9:00", "18:00"},
                                       std::tuple{"mon", "09:00", "18:60"},
                                       std::tuple{"Mon", "09:00", "18:00"}}) {
    EXPECT_FALSE(ParseActiveHours(days, from, to).has_value()) << days << " " << from << " " << to;
  }
}

TEST(ActiveHoursTest, StoredOnlyWhenNotAlwaysAndAnOddMemberLeavesTheDefault) {
  const auto hours = Hours("mon,tue", "09:00", "18:00");
  const auto bytes = WriteSettings({}, 25, "zh", nullptr, hours);
  ASSERT_TRUE(bytes.has_value());
  // The hours are written as the document's last member, in the two-space indented layout checked
  // here byte for byte.
  EXPECT_TRUE(bytes->ends_with(
      "\"active_hours\": {\n    \"days\": \"mon,tue\",\n    \"from\": \"09:00\",\n    \"to\": "
      "\"18:00\"\n  }\n}"))
      << *bytes;
  const auto read = ReadSettings(*bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Hours, hours);
  // Hours that are always active leave the member out of the file entirely.
  EXPECT_EQ(WriteSettings({}, 25, "zh", nullptr, ActiveHours{})->find("active_hours"),
            std::string::npos);
  // A malformed active_hours, whether of the wrong type, with no days, or with a number for a
  // time, is not an error: the hours fall back to always, and the other members, here the
  // interval, are still read.
  for (const char* odd : {R"({"active_hours": 5, "interval_minutes": 30})",
                          R"({"active_hours": {"days": "", "from": "09:00", "to": "18:00"},
                              "interval_minutes": 30})",
                          R"({"active_hours": {"days": "mon", "from": 9}, "interval_minutes": 30})"}) {
    const auto doc = ReadSettings(odd);
    ASSERT_TRUE(doc.has_value()) << odd;
    EXPECT_TRUE(doc->Hours.Always()) << odd;
    EXPECT_EQ(doc->IntervalMinutes, 30) << odd;
  }
}

}  // namespace
}  // namespace calmora::store
