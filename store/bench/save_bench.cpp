// What one save of the settings file costs with a large file: 17 built-in and
// 3 custom items and three years of daily statistics. Next to it, the floor:
// writing and renaming the same bytes with plain system calls, once with the
// same flushes the store does (fsync of the file and of its folder) and once
// without any; and the serialisation alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "store/settings_json.h"
#include "store/store.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;

constexpr int kDays = 3 * 365 + 1;

// A settings document with three custom items and, for every day of three
// years, counts for six items.
std::string LargeSettings() {
  nlohmann::json doc;
  doc["item_states"] = nlohmann::json::object();
  doc["custom_items"] = nlohmann::json::array();
  for (int i = 0; i < 3; ++i) {
    const std::string key = "custom-" + std::string(25, 'a') + static_cast<char>('b' + i);
    doc["custom_items"].push_back({{"key", key},
                                   {"title", {{"zh", "喝水 & 休息"}, {"en", "Water & rest"}}},
                                   {"subtitle", {{"zh", "慢慢喝完一杯水"}, {"en", "A full glass"}}},
                                   {"enabled", true},
                                   {"backgroundColor", "#195FAE"},
                                   {"fontColor", "rgba(255, 255, 255, 0.9)"},
                                   {"isCustom", true}});
  }
  const char* keys[] = {"blink",    "look-away",   "neck-stretch",
                        "stand-up", "hydration",   "plank",
                        "squat",    "deep-breath", "custom-aaaaaaaaaaaaaaaaaaaaaaaaab"};
  auto& daily = doc["stats_data"]["daily"];
  std::map<std::string, int> total;
  const auto first = std::chrono::sys_days(std::chrono::year(2023) / 1 / 1);
  for (int d = 0; d < kDays; ++d) {
    const std::chrono::year_month_day date(first + std::chrono::days(d));
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    for (int k = 0; k < 6; ++k) {
      const char* key = keys[(d + k) % std::size(keys)];
      const int count = 1 + (d * 7 + k) % 5;
      daily[day][key] = count;
      total[key] += count;
    }
  }
  doc["stats_data"]["total"] = total;
  doc["interval_minutes"] = 25;
  doc["language"] = "zh";
  return doc.dump();
}

// A private folder and a store in it, built once for all benchmarks.
struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "calmora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    auto made = newStore(dir / "settings.json", LargeSettings());
    if (!made) std::abort();
    store = std::move(*made);
    if (!store->ToggleItem("blink")) std::abort();
    const State state = store->State();
    auto written = WriteSettings(state.Items, state.IntervalMinutes, state.Language, &state.Stats);
    if (!written) std::abort();
    bytes = std::move(*written);
  }
  ~Fixture() { fs::remove_all(dir); }

  fs::path dir;
  std::unique_ptr<Store> store;
  std::string bytes;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_StoreSave(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // Every toggle is one whole save of the file.
    if (!f.store->ToggleItem("blink")) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMicrosecond);

void BM_Serialise(benchmark::State& state) {
  Fixture& f = Shared();
  const State snapshot = f.store->State();
  for (auto _ : state) {
    auto written =
        WriteSettings(snapshot.Items, snapshot.IntervalMinutes, snapshot.Language, &snapshot.Stats);
    benchmark::DoNotOptimize(written);
  }
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_Serialise)->Unit(benchmark::kMicrosecond);

// Writes the bytes to a temporary file and renames it over the target with
// nothing but system calls; with `sync`, flushes as the store does.
void PlainWriteRename(benchmark::State& state, bool sync) {
  Fixture& f = Shared();
  const fs::path target = f.dir / "plain.json";
  const fs::path tmp = f.dir / "plain.json.tmp";
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 ||
        ::write(fd, f.bytes.data(), f.bytes.size()) != static_cast<ssize_t>(f.bytes.size())) {
      state.SkipWithError("write failed");
      break;
    }
    if (sync) ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), target.c_str());
    if (sync) {
      const int dir = ::open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(dir);
      ::close(dir);
    }
  }
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
}

void BM_PlainWriteRenameFsync(benchmark::State& state) { PlainWriteRename(state, true); }
BENCHMARK(BM_PlainWriteRenameFsync)->Unit(benchmark::kMicrosecond);

void BM_PlainWriteRenameNoFsync(benchmark::State& state) { PlainWriteRename(state, false); }
BENCHMARK(BM_PlainWriteRenameNoFsync)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace calmora::store

BENCHMARK_MAIN();
