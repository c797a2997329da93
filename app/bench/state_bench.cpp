// What one "state:changed" broadcast costs: building the state snapshot from
// the store (a deep copy under its lock) and encoding it to JSON, for a large
// but plausible store: 40 items and three years of daily statistics. Printed
// next to the cost of merely copying the same number of bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/state_json.h"
#include "store/store.h"

namespace {

using calmora::store::State;
using calmora::store::Store;

// A settings document with 23 custom items besides the 17 built-in ones and
// six completions a day for 1096 days.
std::string LargeSettings() {
  nlohmann::ordered_json doc;
  doc["item_states"] = nlohmann::json::object();
  std::vector<std::string> keys = {"look-away", "blink", "neck-stretch",
                                   "squat",     "plank", "hydration"};
  nlohmann::json custom = nlohmann::json::array();
  for (int i = 0; i < 23; ++i) {
    const std::string key = "custom-" + std::string(20, 'a') + std::to_string(100000 + i);
    keys.push_back(key);
    custom.push_back(
        {{"key", key},
         {"title",
          {{"zh", "自定义提醒 " + std::to_string(i)}, {"en", "Custom " + std::to_string(i)}}},
         {"subtitle", {{"zh", "站起来活动一下，喝口水"}, {"en", "Stand up and drink some water"}}},
         {"enabled", true},
         {"backgroundColor", "#3A93B5"},
         {"fontColor", "rgba(255, 255, 255, 0.9)"},
         {"isCustom", true}});
  }
  doc["custom_items"] = custom;
  doc["interval_minutes"] = 25;
  doc["language"] = "zh";
  nlohmann::json daily = nlohmann::json::object();
  nlohmann::json total = nlohmann::json::object();
  const auto first = std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(2022), std::chrono::month(1), std::chrono::day(1)));
  for (int d = 0; d < 1096; ++d) {
    const std::chrono::year_month_day date(first + std::chrono::days(d));
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    nlohmann::json counts = nlohmann::json::object();
    for (int k = 0; k < 6; ++k) {
      const std::string& key = keys[static_cast<std::size_t>(d * 7 + k * 5) % keys.size()];
      counts[key] = 1 + (d + k) % 4;
      total[key] = total.value(key, 0) + 1 + (d + k) % 4;
    }
    daily[day] = counts;
  }
  doc["stats_data"] = {{"daily", daily}, {"total", total}};
  return doc.dump();
}

Store& LargeStore() {
  static const std::unique_ptr<Store> store = [] {
    auto made = calmora::store::newStore(
        std::filesystem::temp_directory_path() / "calmora-bench-settings.json", LargeSettings());
    if (!made) {
      std::fprintf(stderr, "store: %s\n", made.error().message.c_str());
      std::exit(1);
    }
    return std::move(*made);
  }();
  return *store;
}

State Snapshot(const Store& store) {
  State state = store.State();
  state.Running = true;
  const auto now = std::chrono::system_clock::now();
  state.Next = calmora::store::Next{now, now + std::chrono::minutes(25)};
  return state;
}

void BM_BuildAndEncodeState(benchmark::State& loop) {
  const Store& store = LargeStore();
  std::size_t bytes = 0;
  for (auto _ : loop) {
    auto json = calmora::app::EncodeState(Snapshot(store));
    bytes = json->size();
    benchmark::DoNotOptimize(json);
  }
  loop.counters["bytes"] = static_cast<double>(bytes);
  loop.counters["items"] = static_cast<double>(store.State().Items.size());
  loop.counters["days"] = static_cast<double>(store.State().Stats.Daily.size());
  loop.SetBytesProcessed(static_cast<std::int64_t>(loop.iterations() * bytes));
}
BENCHMARK(BM_BuildAndEncodeState)->Unit(benchmark::kMicrosecond);

void BM_EncodeStateOnly(benchmark::State& loop) {
  const State state = Snapshot(LargeStore());
  std::size_t bytes = 0;
  for (auto _ : loop) {
    auto json = calmora::app::EncodeState(state);
    bytes = json->size();
    benchmark::DoNotOptimize(json);
  }
  loop.SetBytesProcessed(static_cast<std::int64_t>(loop.iterations() * bytes));
}
BENCHMARK(BM_EncodeStateOnly)->Unit(benchmark::kMicrosecond);

void BM_CopyEncodedBytes(benchmark::State& loop) {
  const std::string encoded = *calmora::app::EncodeState(Snapshot(LargeStore()));
  std::vector<char> target(encoded.size());
  for (auto _ : loop) {
    std::memcpy(target.data(), encoded.data(), encoded.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  loop.counters["bytes"] = static_cast<double>(encoded.size());
  loop.SetBytesProcessed(static_cast<std::int64_t>(loop.iterations() * encoded.size()));
}
BENCHMARK(BM_CopyEncodedBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
