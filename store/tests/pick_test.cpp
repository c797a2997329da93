#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/random.h"
#include "store/store.h"

namespace calmora::store {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Chi-square statistic of observed counts against equal expected counts.
double ChiSquare(const std::vector<int>& counts) {
  double total = 0;
  for (int n : counts) total += n;
  const double expected = total / static_cast<double>(counts.size());
  double chi = 0;
  for (int n : counts) chi += (n - expected) * (n - expected) / expected;
  return chi;
}

// A store without a file whose enabled items are exactly `keys`. Pick and
// NextInterval never save, so no file is involved.
std::unique_ptr<Store> StoreWith(const std::vector<std::string>& enabled,
                                 std::int64_t interval = 25) {
  std::string states;
  auto catalog = BuiltinItems();
  for (const auto& item : *catalog) {
    const bool on = std::find(enabled.begin(), enabled.end(), item.Key) != enabled.end();
    states += (states.empty() ? "\"" : ", \"") + item.Key + "\": " + (on ? "true" : "false");
  }
  const std::string json =
      "{\"item_states\": {" + states + "}, \"interval_minutes\": " + std::to_string(interval) + "}";
  auto store = newStore("/nonexistent/settings.json", json);
  EXPECT_TRUE(store.has_value());
  return std::move(*store);
}

TEST(PickTest, FollowsTheCandidateRules) {
  const struct {
    const char* name;
    std::vector<std::string> enabled;
    std::string current;
    std::set<std::string> allowed;  // empty: nothing is picked
  } cases[] = {
      {"none enabled", {}, "", {}},
      {"none enabled with current", {}, "blink", {}},
      {"one enabled, it is current", {"plank"}, "plank", {"plank"}},
      {"one enabled, other current", {"plank"}, "blink", {"plank"}},
      {"two enabled, one current", {"plank", "blink"}, "plank", {"blink"}},
      {"current compared exactly", {"plank", "blink"}, "Plank", {"plank", "blink"}},
      {"current disabled", {"plank", "blink"}, "squat", {"plank", "blink"}},
      {"current empty", {"plank", "blink", "squat"}, "", {"plank", "blink", "squat"}},
  };
  for (const auto& c : cases) {
    auto store = StoreWith(c.enabled);
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
      auto picked = store->Pick(c.current);
      ASSERT_EQ(picked.has_value(), !c.allowed.empty()) << c.name;
      if (!picked) continue;
      EXPECT_TRUE(picked->Enabled);
      seen.insert(picked->Key);
    }
    EXPECT_EQ(seen, c.allowed) << c.name;
  }
}

TEST(PickTest, NeverTheSameTwiceInARow) {
  auto store = StoreWith({"plank", "blink", "squat", "hydration"});
  std::string current;
  for (int i = 0; i < 2000; ++i) {
    auto picked = store->Pick(current);
    ASSERT_TRUE(picked.has_value());
    ASSERT_NE(picked->Key, current);
    current = picked->Key;
  }
}

TEST(PickTest, CustomItemsAndDeletedCurrentTakePart) {
  auto made =
      newStore("/nonexistent/settings.json",
               R"({"item_states": {"look-away": false, "blink": false, "neck-stretch": false,
                            "chin-tuck": false, "shoulder-shrug": false,
                            "side-shoulder-stretch": false, "wrist-relief": false,
                            "stand-up": false, "stair-climb": false, "squat": false,
                            "deep-breath": false, "hydration": false, "posture-check": false,
                            "wall-angel": false, "head-hand-resist": false, "dumbbell": false},
                           "custom_items": [{"key": "custom-a", "enabled": true},
                                            {"key": "custom-b", "enabled": false}]})");
  ASSERT_TRUE(made.has_value());
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) seen.insert((*made)->Pick("custom-gone")->Key);
  EXPECT_EQ(seen, (std::set<std::string>{"plank", "custom-a"}));
}

TEST(PickTest, ReturnsACopy) {
  auto store = StoreWith({"plank"});
  auto picked = store->Pick("");
  ASSERT_TRUE(picked.has_value());
  picked->Title.Zh = "changed";
  EXPECT_NE(store->Pick("")->Title.Zh, "changed");
}

// A generous bound: with one or two degrees of freedom a fair draw exceeds a
// chi-square of 50 with a probability below one in ten billion, while an item
// left out or picked twice as often lands far above it.
TEST(PickTest, CandidatesAreEquallyLikely) {
  const struct {
    std::vector<std::string> enabled;
    std::string current;
    std::vector<std::string> candidates;
  } cases[] = {
      {{"plank", "blink", "squat"}, "", {"plank", "blink", "squat"}},
      {{"plank", "blink", "squat", "hydration"}, "squat", {"plank", "blink", "hydration"}},
      {{"look-away", "stand-up"}, "", {"look-away", "stand-up"}},
  };
  for (const auto& c : cases) {
    auto store = StoreWith(c.enabled);
    std::map<std::string, int> counts;
    constexpr int kDraws = 30000;
    for (int i = 0; i < kDraws; ++i) ++counts[store->Pick(c.current)->Key];
    std::vector<int> observed;
    for (const auto& key : c.candidates) observed.push_back(counts[key]);
    EXPECT_EQ(counts.size(), c.candidates.size());
    EXPECT_LT(ChiSquare(observed), 50.0) << c.current;
  }
}

TEST(NextIntervalTest, StaysWithinEightyFiveToHundredFifteenPercent) {
  const struct {
    std::int64_t interval;
    nanoseconds lo;
    nanoseconds hi;
  } cases[] = {
      {5, seconds(255), seconds(345)},
      {25, seconds(1275), seconds(1725)},
      {60, seconds(3060), seconds(4140)},
      {90, seconds(4590), seconds(6210)},
      {kMaxIntervalMinutes, seconds(kMaxIntervalMinutes * 51), seconds(kMaxIntervalMinutes * 69)},
  };
  for (const auto& c : cases) {
    auto store = StoreWith({"plank"}, c.interval);
    ASSERT_EQ(store->State().IntervalMinutes, c.interval);
    nanoseconds least = nanoseconds::max();
    nanoseconds most = nanoseconds::min();
    for (int i = 0; i < 5000; ++i) {
      const nanoseconds wait = store->NextInterval();
      ASSERT_GE(wait, c.lo) << c.interval;
      ASSERT_LE(wait, c.hi) << c.interval;
      least = std::min(least, wait);
      most = std::max(most, wait);
    }
    // The draws cover the range: each end is approached within 1 %.
    const auto slack = (c.hi - c.lo) / 100;
    EXPECT_LT(least, c.lo + slack) << c.interval;
    EXPECT_GT(most, c.hi - slack) << c.interval;
  }
}

TEST(NextIntervalTest, HugeIntervalsFromTheFileNeverOverflow) {
  for (const char* json :
       {R"({"interval_minutes": 1336721})", R"({"interval_minutes": 9223372036854775807})"}) {
    auto store = newStore("/nonexistent/settings.json", json);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ((*store)->State().IntervalMinutes, kMaxIntervalMinutes);
    for (int i = 0; i < 1000; ++i) {
      const nanoseconds wait = (*store)->NextInterval();
      ASSERT_GE(wait, seconds(kMaxIntervalMinutes * 51));
      ASSERT_LE(wait, seconds(kMaxIntervalMinutes * 69));
    }
  }
}

TEST(NextIntervalTest, SpreadIsUniform) {
  auto store = StoreWith({"plank"}, 25);
  constexpr int kBins = 10;
  const nanoseconds lo = seconds(1275);
  const nanoseconds width = seconds(1725 - 1275) / kBins + nanoseconds(1);
  std::vector<int> counts(kBins);
  for (int i = 0; i < 30000; ++i)
    ++counts[static_cast<std::size_t>((store->NextInterval() - lo) / width)];
  // 9 degrees of freedom: 80 is far beyond the one-in-a-million point (~41).
  EXPECT_LT(ChiSquare(counts), 80.0);
}

TEST(RandomTest, BelowStaysInRangeFromManyThreads) {
  std::vector<std::thread> threads;
  std::array<std::array<int, 7>, 4> counts{};
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&counts, t] {
      for (int i = 0; i < 7000; ++i) {
        const auto r = RandomBelow(7);
        if (r < 7) ++counts[t][r];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& perThread : counts) {
    int total = 0;
    for (int n : perThread) total += n;
    EXPECT_EQ(total, 7000);
  }
  EXPECT_EQ(RandomBelow(1), 0u);
}

TEST(RandomTest, CustomKeysUseEveryCharacterEvenly) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz234567";
  std::vector<int> counts(alphabet.size());
  std::set<std::string> keys;
  for (int i = 0; i < 2000; ++i) {
    auto key = NewCustomKey();
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(std::regex_match(*key, std::regex("custom-[a-z2-7]{26}"))) << *key;
    keys.insert(*key);
    for (char c : key->substr(7)) ++counts[alphabet.find(c)];
  }
  EXPECT_EQ(keys.size(), 2000u);
  // 31 degrees of freedom: 120 is far beyond the one-in-a-million point (~75).
  EXPECT_LT(ChiSquare(counts), 120.0);
}

}  // namespace
}  // namespace calmora::store
