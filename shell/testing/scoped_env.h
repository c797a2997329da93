#pragma once

// Process-wide settings changed for one test and put back afterwards.

#include <stdlib.h>
#include <time.h>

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

}  // namespace calmora::shell::testing
