#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "contract/contract.h"
#include "store/active_hours.h"
#include "store/file_system.h"
#include "store/saves.h"
#include "store/settings_file.h"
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
  // When a timed pause ends, while there is one.
  std::optional<std::chrono::system_clock::time_point> PausedUntil;
  // The days and hours reminders run in, and, while outside them, when
  // they come back.
  ActiveHours Hours;
  std::optional<std::chrono::system_clock::time_point> ResumesAt;
  StatsData Stats;
};

struct NewItem {
  std::string Title;
  std::string Subtitle;
  std::string BackgroundColor;
  std::string FontColor;

  friend bool operator==(const NewItem&, const NewItem&) = default;
};

// The wall clock the store reads for day keys.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// A uniform integer from 0 to n - 1 (n > 0): the store's random choices, the
// item to show and the jitter of the interval. It must not call back into
// the store.
using RandomSource = std::function<std::uint64_t(std::uint64_t n)>;

// Hears when saving starts to fail and when it works again: called with the
// failed save's error when a save fails after one that worked (or as the
// store's first save), and with success when a save works after one that
// failed; never for a save that turns out like the one before it. Called on
// the store's thread, in the order of the saves; it may use the store.
using SaveObserver = std::function<void(const Result<void>& outcome)>;

// What a store takes from its surroundings. Each is optional; the defaults
// are the real ones, which tests replace.
struct StoreOptions {
  WallClock clock = {};                    // default: the system clock
  std::shared_ptr<FileSystem> files = {};  // default: PosixFileSystem()
  RandomSource random = {};                // default: RandomBelow, the process-wide generator
  SaveObserver onSave = {};                // default: nobody hears
  // Set for a first start, with no settings file: its language ("en", else
  // Chinese). OpenStore sets it to the desktop's (see DesktopLanguage).
  Locale firstLanguage = {};
  // How a save's outcome gets back to the store's thread. When set, saves
  // are written by a thread of the store's own and the store's thread never
  // waits for the disk; by default each save is made during its change.
  PostStep post = {};
};

// The local calendar date of `t` as "YYYY-MM-DD".
std::string DayKey(std::chrono::system_clock::time_point t);

// The largest interval the store keeps. A larger value from the settings file
// is lowered to it at load: above it the longest jittered wait (115 % of the
// interval) no longer fits a signed 64-bit count of nanoseconds.
inline constexpr std::int64_t kMaxIntervalMinutes = 1'336'720;

// What a custom item may hold: its title and subtitle in code points, after
// trimming; its colours in bytes; and how many custom items there may be.
// The settings file holds months of counts and is written whole at every
// change, so nothing a page sends may make it grow without bound. The pages
// hold their forms to the same numbers.
inline constexpr std::size_t kMaxTitleLength = contract::kCustomItemMaxTitleCodePoints;
inline constexpr std::size_t kMaxSubtitleLength = contract::kCustomItemMaxSubtitleCodePoints;
inline constexpr std::size_t kMaxColorLength = contract::kCustomItemMaxColorBytes;
inline constexpr std::size_t kMaxCustomItems = contract::kCustomItemMaxCount;

class Store;

// Builds a store for the settings file at `path` from the catalog and the
// file's bytes (which may be empty).
Result<std::unique_ptr<Store>> newStore(std::filesystem::path path, std::string_view data,
                                        StoreOptions options = {});

class Store {
  // Only newStore can make the key, so only newStore can build a store.
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // Everything the user can change, kept in the settings file. Built by
  // newStore. Used by one thread, the program's main loop.
  Store(Passkey, std::filesystem::path path, StoreOptions options);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Whether no settings file was found at the start: a first start.
  bool FirstStart() const { return firstStart_; }

  // The changes. Each returns why it was refused (then nothing changed and
  // `saved` is not called), or makes the change in memory at once and saves
  // the whole state: `saved` then runs once with the outcome of that save or
  // of a later one that replaced it, on the store's thread (before the call
  // returns when saves are made in place). A failed save keeps the change in
  // memory: the next save that works writes it too.
  Result<void> ToggleItem(std::string_view key, SaveDone saved = {});
  Result<void> AddCustomItem(const NewItem& item, SaveDone saved = {});
  Result<void> DeleteItem(std::string_view key, SaveDone saved = {});
  // Undoes the last deletion: puts the custom item deleted last back where it
  // was, with its key, colours and state (its counts were never removed).
  // Refused ("nothing to restore") when `key` is not that item's or an item
  // with the key is there again. The deleted item is kept in memory only: a
  // deletion cannot be undone after a restart.
  Result<void> RestoreItem(std::string_view key, SaveDone saved = {});
  Result<void> SetIntervalMinutes(std::int64_t minutes, SaveDone saved = {});
  Result<void> SetLanguage(std::string_view locale, SaveDone saved = {});
  Result<void> SetActiveHours(const ActiveHours& hours, SaveDone saved = {});
  const ActiveHours& Hours() const { return hours_; }
  Locale Language() const;
  std::int64_t IntervalMinutes() const { return interval_; }
  // A deep copy of items, interval, language and statistics; Running false
  // and no Next.
  calmora::store::State State() const;

  // Picking (read-only). The wait before the next reminder: a draw from 85 %
  // to 115 % of the interval, both ends included, to the nanosecond.
  std::chrono::nanoseconds NextInterval() const;
  // An enabled item drawn evenly from all of them but `current` (the item
  // shown last), unless that one is the only one enabled; nothing when none
  // is enabled.
  std::optional<NotifyItem> Pick(std::string_view current) const;
  // Whether any item is enabled: something to remind of.
  bool AnyEnabled() const;

  Result<void> RecordCompletion(std::string_view key, SaveDone saved = {});

  // Saves the whole state again, as a change would: after a failed save,
  // when the disk may have room again.
  void Save(SaveDone saved = {});
  // Whether the last save worked (none yet counts as working).
  bool LastSaveWorked() const { return saving_; }

 private:
  friend Result<std::unique_ptr<Store>> newStore(std::filesystem::path, std::string_view,
                                                 StoreOptions);
  // Every change goes through here: runs `change` and, when it succeeds,
  // hands the whole state to the saves. When `change` fails it must have
  // changed nothing, and nothing is saved.
  Result<void> update(const std::function<Result<void>()>& change, SaveDone saved);
  // A save's outcome: tells the observer when it differs from the last one.
  void heard(const Result<void>& outcome);
  int index(std::string_view key) const;

  const std::filesystem::path path_;
  const WallClock clock_;
  const std::shared_ptr<FileSystem> files_;
  const RandomSource random_;
  const SaveObserver onSave_;
  // Whether the last save worked (none yet counts as working).
  bool saving_ = true;
  bool firstStart_ = false;
  std::vector<NotifyItem> items_;
  std::int64_t interval_ = 25;
  Locale language_ = "zh";
  StatsData stats_;
  ActiveHours hours_;
  // The custom item deleted last and the index it had, for RestoreItem.
  struct Deleted {
    NotifyItem item;
    std::size_t index = 0;
  };
  std::optional<Deleted> deleted_;
  // Last: it goes first, writing what is pending while the rest is there.
  const std::unique_ptr<Saves> saves_;
};

// Opens the settings file in the data folder (or the older location once
// when it is missing). Writes nothing. With no file at either place it is a
// first start: the store speaks the desktop's language. Reads only a regular file (through
// symbolic links) of at most kMaxSettingsBytes; anything else there is an
// error that names the file.
Result<std::unique_ptr<Store>> OpenStore(StoreOptions options = {});

}  // namespace calmora::store
