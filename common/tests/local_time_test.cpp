#include "common/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace calmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// 2025-03-07 07:00:00 UTC.
constexpr Clock::time_point kMoment{std::chrono::seconds(1741330800)};

// Sets TZ for one test and puts it back afterwards. A POSIX zone string
// needs no zone database: "IST-5:30" is 5 h 30 min east of UTC.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(LocalTimeTest, ConvertsInTheProcessZone) {
  const struct {
    const char* zone;
    Clock::time_point time;
    LocalTime want;
  } cases[] = {
      {"UTC0", kMoment, {2025, 3, 7, 7, 0, 0, 0, 0}},
      // In microseconds: libc++'s system clock counts no finer.
      {"UTC0", kMoment + 123456us, {2025, 3, 7, 7, 0, 0, 123456000, 0}},
      {"UTC0", kMoment + 999999us, {2025, 3, 7, 7, 0, 0, 999999000, 0}},
      {"IST-5:30", kMoment, {2025, 3, 7, 12, 30, 0, 0, 19800}},
      {"NST+3:30", kMoment, {2025, 3, 7, 3, 30, 0, 0, -12600}},
      {"CET-1", kMoment + 17h + 999ms, {2025, 3, 8, 1, 0, 0, 999000000, 3600}},
      // Before 1970 the second is floored, so the fraction stays positive.
      {"UTC0", Clock::time_point(-1500ms), {1969, 12, 31, 23, 59, 58, 500000000, 0}},
      // Daylight saving time: 2025-07-01 is in summer time in this zone.
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       Clock::time_point(std::chrono::seconds(1751371200)),
       {2025, 7, 1, 14, 0, 0, 0, 7200}},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(ToLocalTime(c.time), c.want) << c.zone;
  }
}

TEST(LocalTimeTest, FormatsEachLayout) {
  const LocalTime morning{2025, 1, 31, 9, 5, 7, 0, 0};
  const LocalTime fraction{2025, 3, 7, 12, 30, 0, 250000000, 19800};
  const struct {
    LocalTime time;
    TimeLayout layout;
    const char* want;
  } cases[] = {
      {morning, TimeLayout::kDate, "2025-01-31"},
      {morning, TimeLayout::kDateTime, "2025-01-31 09:05:07"},
      {morning, TimeLayout::kSlashedDateTime, "2025/01/31 09:05:07"},
      {morning, TimeLayout::kRfc3339, "2025-01-31T09:05:07Z"},
      {fraction, TimeLayout::kDate, "2025-03-07"},
      {fraction, TimeLayout::kDateTime, "2025-03-07 12:30:00"},
      {fraction, TimeLayout::kSlashedDateTime, "2025/03/07 12:30:00"},
      {fraction, TimeLayout::kRfc3339, "2025-03-07T12:30:00.25+05:30"},
      {{999, 12, 31, 23, 59, 60, 0, 0}, TimeLayout::kDateTime, "0999-12-31 23:59:60"},
      {{12345, 1, 1, 0, 0, 0, 0, 0}, TimeLayout::kDate, "12345-01-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.time, c.layout), c.want);
}

TEST(LocalTimeTest, Rfc3339FractionAndOffset) {
  const struct {
    int nanosecond;
    long offset;
    const char* want;
  } cases[] = {
      {0, 0, "2025-03-07T07:00:00Z"},
      {500000000, 0, "2025-03-07T07:00:00.5Z"},
      {120000000, 0, "2025-03-07T07:00:00.12Z"},
      {123456789, 0, "2025-03-07T07:00:00.123456789Z"},
      {1, 0, "2025-03-07T07:00:00.000000001Z"},
      {100000, 0, "2025-03-07T07:00:00.0001Z"},
      {0, 19800, "2025-03-07T07:00:00+05:30"},
      {0, -12600, "2025-03-07T07:00:00-03:30"},
      {0, -18000, "2025-03-07T07:00:00-05:00"},
      {0, 50400, "2025-03-07T07:00:00+14:00"},
      {0, 59, "2025-03-07T07:00:00+00:00"},  // under a minute: not Z, yet no minute to show
  };
  for (const auto& c : cases) {
    const LocalTime t{2025, 3, 7, 7, 0, 0, c.nanosecond, c.offset};
    EXPECT_EQ(Format(t, TimeLayout::kRfc3339), c.want);
  }
}

TEST(LocalTimeTest, FormatLocalConvertsThenFormats) {
  ScopedZone zone("JST-9");
  EXPECT_EQ(FormatLocal(kMoment + 15h + 1ms, TimeLayout::kRfc3339),
            "2025-03-08T07:00:00.001+09:00");
  EXPECT_EQ(FormatLocal(kMoment + 15h, TimeLayout::kDate), "2025-03-08");
}

TEST(LocalTimeTest, NextLocalMidnightIsTheStartOfTheNextDay) {
  const struct {
    const char* zone;
    Clock::time_point time;
    const char* want;  // the local date and time it gives
  } cases[] = {
      {"UTC0", kMoment, "2025-03-08 00:00:00"},
      {"UTC0", kMoment - 7h, "2025-03-08 00:00:00"},  // at midnight: the next one
      {"IST-5:30", kMoment, "2025-03-08 00:00:00"},
      {"UTC0", Clock::time_point(std::chrono::seconds(1740787200 - 1)), "2025-03-01 00:00:00"},
      // The night the clocks go forward (CET, 2025-03-30 02:00 -> 03:00) is
      // an hour short, and the one they go back an hour long.
      {"CET-1CEST,M3.5.0,M10.5.0/3", Clock::time_point(std::chrono::seconds(1743328800)),
       "2025-03-31 00:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Clock::time_point(std::chrono::seconds(1761429600)),
       "2025-10-27 00:00:00"},
      // Where the clocks go forward at midnight, the day starts at 01:00.
      {"<-03>3<-02>,M3.5.0/0,M10.5.0/1", Clock::time_point(std::chrono::seconds(1743289200)),
       "2025-03-30 01:00:00"},
  };
  for (const auto& c : cases) {
    const ScopedZone zone(c.zone);
    const auto next = NextLocalMidnight(c.time);
    EXPECT_EQ(FormatLocal(next, TimeLayout::kDateTime), c.want) << c.zone;
    EXPECT_GT(next, c.time) << c.zone;
  }
}

}  // namespace
}  // namespace calmora
