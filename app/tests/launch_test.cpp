/*
 * Tests FatalLine, which puts the local date and time before a message, as YYYY/MM/DD HH:MM:SS and
 * a space. The fixture pins TZ to UTC, then restores the caller's TZ or unsets it if there was
 * none.
 */
#include "app/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace calmora::app {
namespace {

class FatalLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC0", 1);
    // tzset makes the C library read TZ again. Without it, the new zone might not be used.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(FatalLineTest, LocalDateAndTimeThenTheMessage) {
  using namespace std::chrono;
  const struct {
    sys_seconds time;
    const char* message;
    const char* line;
  } cases[] = {
      {sys_days{2025y / 1 / 31} + 9h + 5min + 7s, "settings: no such file",
       "2025/01/31 09:05:07 settings: no such file"},
      {sys_days{1999y / 12 / 31} + 23h + 59min + 59s, "cannot open display :5",
       "1999/12/31 23:59:59 cannot open display :5"},
      {sys_days{2030y / 6 / 1}, "", "2030/06/01 00:00:00 "},
  };
  for (const auto& c : cases) EXPECT_EQ(FatalLine(c.time, c.message), c.line);
}

TEST_F(FatalLineTest, FollowsTheLocalTimeZone) {
  using namespace std::chrono;
  setenv("TZ", "JST-9", 1);
  tzset();
  // JST-9 is nine hours ahead of UTC, so 20:00 on 31 January becomes 05:00 on 1 February.
  EXPECT_EQ(FatalLine(sys_days{2025y / 1 / 31} + 20h, "x"), "2025/02/01 05:00:00 x");
}

}  // namespace
}  // namespace calmora::app
