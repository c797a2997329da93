#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "store/items.h"

namespace calmora::store {

// Completions per local day ("2025-03-07") and item key, and in total per
// item key. A day's table may be absent (null) only when a settings file says
// so; std::nullopt stands for that.
using DayCounts = std::map<std::string, std::int64_t>;
struct StatsData {
  std::map<std::string, std::optional<DayCounts>> Daily;
  std::map<std::string, std::int64_t> Total;

  friend bool operator==(const StatsData&, const StatsData&) = default;
};

// The start and due time of the pending countdown.
struct Next {
  std::chrono::system_clock::time_point Since;
  std::chrono::system_clock::time_point At;

  friend bool operator==(const Next&, const Next&) = default;
};

// The snapshot the pages render. The store fills everything but Running and
// Next, which the script service takes from the scheduler.
struct State {
  std::vector<NotifyItem> Items;
  int64_t IntervalMinutes = 0;
  Locale Language;
  bool Running = false;
  std::optional<calmora::store::Next> Next;
  StatsData Stats;
};

struct NewItem {
  std::string Title;
  std::string Subtitle;
  std::string BackgroundColor;
  std::string FontColor;

  friend bool operator==(const NewItem&, const NewItem&) = default;
};

// The wall clock the store reads for day keys; injectable for tests.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The local calendar date of `t` as "YYYY-MM-DD".
std::string DayKey(std::chrono::system_clock::time_point t);

// The largest interval the store keeps. A larger value from the settings file
// is lowered to it at load: above it the longest jittered wait (115 % of the
// interval) no longer fits a signed 64-bit count of nanoseconds.
inline constexpr std::int64_t kMaxIntervalMinutes = 1'336'720;

class Store;

// Builds a store for the settings file at `path` from the catalog and the
// file's bytes (which may be empty). `clock` defaults to the system clock.
Result<std::unique_ptr<Store>> newStore(std::filesystem::path path, std::string_view data,
                                        WallClock clock = {});

class Store {
  // Only newStore can make the key, so only newStore can build a store.
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // Everything the user can change, kept in the settings file. Built by
  // newStore.
  Store(Passkey, std::filesystem::path path, WallClock clock);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  Result<void> ToggleItem(std::string_view key);
  Result<void> AddCustomItem(const NewItem& item);
  Result<void> DeleteItem(std::string_view key);
  Result<void> SetIntervalMinutes(std::int64_t minutes);
  Result<void> SetLanguage(std::string_view locale);
  Locale Language() const;
  // A deep copy of items, interval, language and statistics; Running false
  // and no Next.
  calmora::store::State State() const;

  // Picking (read-only).
  std::chrono::nanoseconds NextInterval() const;
  std::optional<NotifyItem> Pick(std::string_view current) const;

  Result<void> RecordCompletion(std::string_view key);

 private:
  friend Result<std::unique_ptr<Store>> newStore(std::filesystem::path, std::string_view,
                                                 WallClock);
  // Runs `change` under the lock and saves; see the .cpp.
  Result<void> update(const std::function<Result<void>()>& change);
  Result<void> save() const;
  int index(std::string_view key) const;

  const std::filesystem::path path_;
  const WallClock clock_;
  mutable std::mutex mu_;
  std::vector<NotifyItem> items_;
  std::int64_t interval_ = 25;
  Locale language_ = "zh";
  StatsData stats_;
};

// Opens the settings file in the data folder (or the older location once
// when it is missing). Writes nothing.
Result<std::unique_ptr<Store>> OpenStore();

}  // namespace calmora::store
