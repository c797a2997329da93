#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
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

// A generator for one test: records every n it is asked for and answers
// with answer(n), by default the largest value allowed.
struct FakeRandom {
  std::vector<std::uint64_t> asked;
  std::function<std::uint64_t(std::uint64_t)> answer = [](std::uint64_t n) { return n - 1; };

  RandomSource Source() {
    return [this](std::uint64_t n) {
      asked.push_back(n);
      return answer(n);
    };
  }
};

// A settings file whose built-in items are all switched off but `enabled`,
// with the catalog's keys read from the catalog.
std::string SettingsWith(const std::vector<std::string>& enabled, std::int64_t interval,
                         std::string_view customItems = "[]") {
  std::string states;
  auto catalog = BuiltinItems();
  EXPECT_TRUE(catalog.has_value());
  for (const auto& item : *catalog) {
    const bool on = std::find(enabled.begin(), enabled.end(), item.Key) != enabled.end();
    states += (states.empty() ? "\"" : ", \"") + item.Key + "\": " + (on ? "true" : "false");
  }
  return "{\"item_states\": {" + states + "}, \"custom_items\": " + std::string(customItems) +
         ", \"interval_minutes\": " + std::to_string(interval) + "}";
}

// A store without a file whose enabled items are exactly `enabled`. Pick and
// NextInterval never save, so no file is involved.
std::unique_ptr<Store> StoreWith(const std::vector<std::string>& enabled,
                                 std::int64_t interval = 25, RandomSource random = {}) {
  auto store = newStore("/nonexistent/settings.json", SettingsWith(enabled, interval),
                        {.random = std::move(random)});
  EXPECT_TRUE(store.has_value());
  return std::move(*store);
}

// Every draw the generator can make, one by one: each candidate is reachable
// by exactly one draw, in item order, and the generator is asked for a
// number below the count of candidates.
TEST(PickTest, DrawsEvenlyAmongTheCandidates) {
  const struct {
    const char* name;
    std::vector<std::string> enabled;
    std::string current;
    std::vector<std::string> candidates;  // in item order; empty: nothing is picked
  } cases[] = {
      {"none enabled", {}, "", {}},
      {"none enabled with current", {}, "blink", {}},
      {"one enabled, it is current", {"plank"}, "plank", {"plank"}},
      {"one enabled, other current", {"plank"}, "blink", {"plank"}},
      {"two enabled, one current", {"plank", "blink"}, "plank", {"blink"}},
      {"current compared exactly", {"plank", "blink"}, "Plank", {"blink", "plank"}},
      {"current disabled", {"plank", "blink"}, "squat", {"blink", "plank"}},
      {"current empty", {"plank", "blink", "squat"}, "", {"blink", "squat", "plank"}},
      {"current left out of four",
       {"plank", "blink", "squat", "hydration"},
       "squat",
       {"blink", "hydration", "plank"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRandom random;
    auto store = StoreWith(c.enabled, 25, random.Source());
    if (c.candidates.empty()) {
      EXPECT_FALSE(store->Pick(c.current).has_value());
      EXPECT_TRUE(random.asked.empty());
      continue;
    }
    for (std::uint64_t draw = 0; draw < c.candidates.size(); ++draw) {
      random.asked.clear();
      random.answer = [draw](std::uint64_t) { return draw; };
      auto picked = store->Pick(c.current);
      ASSERT_TRUE(picked.has_value());
      EXPECT_EQ(picked->Key, c.candidates[draw]) << draw;
      EXPECT_TRUE(picked->Enabled);
      EXPECT_EQ(random.asked, std::vector<std::uint64_t>{c.candidates.size()});
    }
  }
}

TEST(PickTest, CustomItemsAndDeletedCurrentTakePart) {
  FakeRandom random;
  auto made = newStore("/nonexistent/settings.json",
                       SettingsWith({"plank"}, 25,
                                    R"([{"key": "custom-a", "enabled": true},
                                        {"key": "custom-b", "enabled": false}])"),
                       {.random = random.Source()});
  ASSERT_TRUE(made.has_value());
  random.answer = [](std::uint64_t) { return 0; };
  EXPECT_EQ((*made)->Pick("custom-gone")->Key, "plank");
  random.answer = [](std::uint64_t) { return 1; };
  EXPECT_EQ((*made)->Pick("custom-gone")->Key, "custom-a");
  EXPECT_EQ(random.asked, (std::vector<std::uint64_t>{2, 2}));
}

TEST(PickTest, ReturnsACopy) {
  auto store = StoreWith({"plank"});
  auto picked = store->Pick("");
  ASSERT_TRUE(picked.has_value());
  picked->Title.Zh = "changed";
  EXPECT_NE(store->Pick("")->Title.Zh, "changed");
}

// The one statistical test of the real generator, which a store uses when
// given none; the tests above make every draw exact. A generous bound: with
// one or two degrees of freedom a fair draw exceeds a chi-square of 50 with a
// probability below one in ten billion, while an item left out or picked
// twice as often lands far above it.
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

// The wait is 85 % of the interval plus the draw, in nanoseconds: the
// smallest draw gives exactly 85 %, the largest exactly 115 %.
TEST(NextIntervalTest, MapsTheDrawOntoEightyFiveToHundredFifteenPercent) {
  const struct {
    const char* settings;
    std::int64_t interval;  // as the store keeps it
    nanoseconds lo;
    nanoseconds hi;
  } cases[] = {
      {R"({"interval_minutes": 5})", 5, seconds(255), seconds(345)},
      {R"({"interval_minutes": 25})", 25, seconds(1275), seconds(1725)},
      {R"({"interval_minutes": 60})", 60, seconds(3060), seconds(4140)},
      {R"({"interval_minutes": 90})", 90, seconds(4590), seconds(6210)},
      {R"({"interval_minutes": 1336720})", kMaxIntervalMinutes, seconds(kMaxIntervalMinutes * 51),
       seconds(kMaxIntervalMinutes * 69)},
      // Larger values from the file are lowered, so the wait never overflows.
      {R"({"interval_minutes": 1336721})", kMaxIntervalMinutes, seconds(kMaxIntervalMinutes * 51),
       seconds(kMaxIntervalMinutes * 69)},
      {R"({"interval_minutes": 9223372036854775807})", kMaxIntervalMinutes,
       seconds(kMaxIntervalMinutes * 51), seconds(kMaxIntervalMinutes * 69)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    FakeRandom random;
    auto store = newStore("/nonexistent/settings.json", c.settings, {.random = random.Source()});
    ASSERT_TRUE(store.has_value());
    ASSERT_EQ((*store)->State().IntervalMinutes, c.interval);
    const auto range = static_cast<std::uint64_t>((c.hi - c.lo).count()) + 1;

    random.answer = [](std::uint64_t) { return 0; };
    EXPECT_EQ((*store)->NextInterval(), c.lo);
    random.answer = [](std::uint64_t n) { return n - 1; };
    EXPECT_EQ((*store)->NextInterval(), c.hi);
    random.answer = [](std::uint64_t n) { return n / 2; };
    EXPECT_EQ((*store)->NextInterval(), c.lo + nanoseconds(range / 2));
    EXPECT_EQ(random.asked, (std::vector<std::uint64_t>{range, range, range}));
  }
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
