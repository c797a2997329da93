/*
 * Tests how completions are counted: each RecordCompletion adds one to the table of the day that
 * DayKey gives for the store's clock, adds one to the running total, and saves. The fixture pins
 * the zone at UTC+8 and reads the clock from an atomic time point, so a test moves time by
 * assigning now_. Open rebuilds the store from given JSON. The cases cover local midnight, keys
 * that name no item, null days from the file, saturation at INT64_MAX and a save that fails.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "test_support.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;
using testing::LocalTime;
using testing::ReadFile;
using testing::ScopedZone;
using testing::TempDir;

// A store with a hand-set clock, in a zone of fixed offset (UTC+8, no
// daylight saving) so local dates do not depend on the machine.
class StatsTest : public ::testing::Test {
 protected:
  // Each test starts from an empty store, and tests that need file data call Open again to replace
  // it.
  void SetUp() override { Open(""); }

  void Open(std::string_view data) {
    // The lambda loads now_ on every call, so later assignments to now_ take effect without
    // rebuilding the store.
    auto made = newStore(path_, data, {.clock = [this] { return now_.load(); }});
    ASSERT_TRUE(made.has_value()) << made.error().message;
    store_ = std::move(*made);
  }

  ScopedZone zone_{"<+08>-8"};
  TempDir dir_;
  fs::path path_ = dir_ / "settings.json";
  std::atomic<std::chrono::system_clock::time_point> now_{LocalTime(2025, 3, 7, 9, 30, 0)};
  std::unique_ptr<Store> store_;
};

TEST(DayKeyTest, FormatsTheLocalDate) {
  ScopedZone zone("<+08>-8");
  const struct {
    std::chrono::system_clock::time_point at;
    const char* want;
  } cases[] = {
      {LocalTime(2025, 3, 7, 0, 0, 0), "2025-03-07"},
      {LocalTime(2025, 3, 7, 23, 59, 59), "2025-03-07"},
      {LocalTime(2025, 12, 31, 23, 59, 59) + std::chrono::milliseconds(999), "2025-12-31"},
      {LocalTime(2026, 1, 1, 0, 0, 0), "2026-01-01"},
      // 16:00 UTC is already the next day at UTC+8.
      {std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + std::chrono::hours(16),
       "2025-03-08"},
  };
  // The ends of a day, the last millisecond of a year and a UTC time past local midnight show that
  // DayKey truncates to the local date.
  for (const auto& c : cases) EXPECT_EQ(DayKey(c.at), c.want) << c.want;
}

TEST_F(StatsTest, CountsPerDayAndInTotal) {
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  StatsData stats = store_->State().Stats;
  EXPECT_EQ(stats.Daily.at("2025-03-07"), (DayCounts{{"blink", 1}}));
  EXPECT_EQ(stats.Total, (DayCounts{{"blink", 1}}));
  // One completion is enough for the count to appear in the saved file, at its nested indentation.
  EXPECT_NE(ReadFile(path_).find("\"2025-03-07\": {\n        \"blink\": 1\n      }"),
            std::string::npos)
      << ReadFile(path_);

  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  // A new local day starts a new table, while the total keeps adding across days.
  now_ = LocalTime(2025, 3, 8, 10, 0, 0);
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  ASSERT_TRUE(store_->RecordCompletion("plank").has_value());
  stats = store_->State().Stats;
  EXPECT_EQ(stats.Daily.at("2025-03-07"), (DayCounts{{"blink", 2}}));
  EXPECT_EQ(stats.Daily.at("2025-03-08"), (DayCounts{{"blink", 1}, {"plank", 1}}));
  EXPECT_EQ(stats.Total, (DayCounts{{"blink", 3}, {"plank", 1}}));
}

TEST_F(StatsTest, MidnightBelongsToTheNextDay) {
  now_ = LocalTime(2025, 3, 7, 23, 59, 59);
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  now_ = LocalTime(2025, 3, 8, 0, 0, 0);
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  const StatsData stats = store_->State().Stats;
  EXPECT_EQ(stats.Daily.at("2025-03-07"), (DayCounts{{"blink", 1}}));
  EXPECT_EQ(stats.Daily.at("2025-03-08"), (DayCounts{{"blink", 1}}));
  EXPECT_EQ(stats.Total.at("blink"), 2);
}

TEST_F(StatsTest, AnyKeyIsCounted) {
  // The empty key and keys that name no item are counted like any other.
  for (const char* key : {"custom-deleted", "", "not-an-item"}) {
    ASSERT_TRUE(store_->RecordCompletion(key).has_value()) << key;
    EXPECT_EQ(store_->State().Stats.Total.at(key), 1) << key;
  }
}

TEST_F(StatsTest, ANullDayFromTheFileGetsANewTable) {
  Open(R"({"stats_data": {"daily": {"2025-03-07": null, "2019-01-01": {"plank": 4}},
                          "total": {"plank": 4}}})");
  // The null day is replaced by a fresh table, and older days and totals are kept.
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  const StatsData stats = store_->State().Stats;
  EXPECT_EQ(stats.Daily.at("2025-03-07"), (DayCounts{{"blink", 1}}));
  EXPECT_EQ(stats.Daily.at("2019-01-01"), (DayCounts{{"plank", 4}}));
  EXPECT_EQ(stats.Total, (DayCounts{{"blink", 1}, {"plank", 4}}));
}

TEST_F(StatsTest, CountsFromTheFileNeverWrapAround) {
  Open(R"({"stats_data": {"total": {"blink": 9223372036854775807}}})");
  // Adding one to INT64_MAX leaves it at INT64_MAX instead of wrapping to a negative count.
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  EXPECT_EQ(store_->State().Stats.Total.at("blink"), INT64_MAX);
}

TEST_F(StatsTest, FailedSaveStillCounts) {
  // A folder at the .tmp name beside the settings file makes this save fail, as the assertion
  // below checks, yet the count in memory still rises.
  fs::create_directory(path_.string() + ".tmp");
  auto result = testing::Saved([&](auto done) { return store_->RecordCompletion("blink", done); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(store_->State().Stats.Total.at("blink"), 1);
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace calmora::store
