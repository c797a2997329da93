#pragma once

#include <chrono>
#include <ctime>

#include "shell/testing/scoped_env.h"
#include "shell/testing/temp_dir.h"

// Helpers for the store's tests: the shared folder, file and environment
// helpers, and local times in a fixed zone.
namespace calmora::store::testing {

using shell::testing::ReadFile;
using shell::testing::ScopedEnv;
using shell::testing::ScopedZone;
using shell::testing::TempDir;
using shell::testing::WriteFile;

// The moment of a local date and time in the current zone.
inline std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour,
                                                       int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace calmora::store::testing
