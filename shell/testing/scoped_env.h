#pragma once

// Process-wide settings changed for one test and put back afterwards.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace calmora::shell::testing {

// Sets (or, given no value, unsets) an environment variable and restores its
// earlier state when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

// Sets the process's time zone for one test (a POSIX zone string needs no
// zone database) and restores it afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : env_(std::in_place, "TZ", zone) { ::tzset(); }
  ~ScopedZone() {
    // Put TZ back before re-reading it: localtime_r does not look at TZ again
    // by itself, so later tests would otherwise keep this test's zone.
    env_.reset();
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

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

}  // namespace calmora::shell::testing
