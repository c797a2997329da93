#include "store/store.h"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "common/local_time.h"
#include "common/utf8.h"
#include "shell/app_info.h"
#include "shell/folders.h"
#include "store/desktop_language.h"
#include "store/random.h"
#include "store/settings_json.h"
#include "store/text.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Counts never wrap around, however large a file made them.
void AddCount(std::int64_t& count, std::int64_t n) {
  if (__builtin_add_overflow(count, n, &count)) {
    count =
        n > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
}

// Moves the count under `from` onto `to`, adding it to what is there.
void MoveCount(DayCounts& counts, const std::string& from, const std::string& to) {
  const auto it = counts.find(from);
  if (it == counts.end()) return;
  const std::int64_t n = it->second;
  counts.erase(it);
  AddCount(counts[to], n);
}

// How many code points `text` (valid UTF-8) holds.
std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) (void)utf8::Decode(text, i);
  return count;
}

// Appends the custom items read from a file to `items`. Each is one of its
// own: one whose key a built-in item or an earlier custom item has already
// gets a fresh key, so that it can be switched and deleted by itself (its
// counts stay under the key they were made under, which names the other item
// too). And no more custom items than an add allows: a hand-made file with
// thousands of them would be written back many times larger than it was read.
Result<void> AddCustomItems(std::vector<NotifyItem>& items, std::vector<NotifyItem> custom) {
  std::set<std::string, std::less<>> taken;
  for (const auto& item : items) taken.insert(item.Key);
  if (custom.size() > kMaxCustomItems) custom.resize(kMaxCustomItems);
  for (auto& item : custom) {
    if (item.Key.empty() || !taken.insert(item.Key).second) {
      auto fresh = NewCustomKey();
      if (!fresh) return std::unexpected(fresh.error());
      item.Key = std::move(*fresh);
      taken.insert(item.Key);
    }
    item.IsCustom = true;
    items.push_back(std::move(item));
  }
  return {};
}

}  // namespace

std::string DayKey(system_clock::time_point t) { return FormatLocal(t, TimeLayout::kDate); }

Store::Store(Passkey, fs::path path, StoreOptions options)
    : path_(std::move(path)),
      clock_(options.clock ? std::move(options.clock) : WallClock(&system_clock::now)),
      files_(options.files ? std::move(options.files) : PosixFileSystem()),
      random_(options.random ? std::move(options.random) : RandomSource(&RandomBelow)),
      onSave_(std::move(options.onSave)),
      saves_(options.post ? BackgroundSaves(SettingsFile(path_, files_), std::move(options.post))
                          : InlineSaves(SettingsFile(path_, files_))) {}

Store::~Store() = default;

Result<std::unique_ptr<Store>> newStore(fs::path path, std::string_view data,
                                        StoreOptions options) {
  auto catalog = BuiltinItems();
  if (!catalog) return std::unexpected(catalog.error());
  SettingsDocument doc;
  if (!data.empty()) {
    auto read = ReadSettings(data);
    if (!read) return std::unexpected(read.error());
    doc = std::move(*read);
  }

  const Locale firstLanguage = options.firstLanguage;
  auto store = std::make_unique<Store>(Store::Passkey{}, std::move(path), std::move(options));

  // Custom items that carry the older title of what is now a built-in item
  // become that built-in item, unless the file already has a state for it.
  std::map<std::string, bool> merged;
  std::map<std::string, std::string> renames;
  std::vector<NotifyItem> kept;
  for (auto& item : doc.CustomItems) {
    const auto key = LegacyTitleKey(TrimSpace(item.Title.Zh));
    if (key && !doc.ItemStates.contains(std::string(*key))) {
      bool& enabled = merged[std::string(*key)];
      enabled = enabled || item.Enabled;
      renames[item.Key] = std::string(*key);
      continue;
    }
    kept.push_back(std::move(item));
  }

  store->items_.reserve(catalog->size() + kept.size());
  for (auto& item : *catalog) {
    if (const auto state = doc.ItemStates.find(item.Key); state != doc.ItemStates.end()) {
      item.Enabled = state->second;
    } else if (const auto folded = merged.find(item.Key); folded != merged.end()) {
      item.Enabled = folded->second;
    }
    store->items_.push_back(std::move(item));
  }
  if (auto added = AddCustomItems(store->items_, std::move(kept)); !added) {
    return std::unexpected(added.error());
  }

  if (!firstLanguage.empty()) {
    store->firstStart_ = true;
    store->language_ = firstLanguage == "en" ? "en" : "zh";
  }
  if (doc.IntervalMinutes > 0)
    store->interval_ = std::min(doc.IntervalMinutes, kMaxIntervalMinutes);
  if (doc.Language == "zh" || doc.Language == "en") store->language_ = doc.Language;
  if (doc.Stats) store->stats_ = std::move(*doc.Stats);
  store->hours_ = doc.Hours;

  // The folded items' counts move to their built-in keys. A custom item that
  // already had the built-in key keeps its counts where they are.
  for (const auto& [from, to] : renames) {
    if (from == to) continue;
    for (auto& [day, counts] : store->stats_.Daily) {
      if (counts) MoveCount(*counts, from, to);
    }
    MoveCount(store->stats_.Total, from, to);
  }
  return store;
}

Result<std::unique_ptr<Store>> OpenStore(StoreOptions options) {
  auto folder = shell::DataFolder();
  if (!folder) return std::unexpected(folder.error());
  fs::path path = *folder / "settings.json";

  fs::path source = path;
  std::string data;
  bool found = false;
  auto read = ReadSettingsFile(path);
  if (!read) return std::unexpected(read.error());
  if (*read) {
    found = true;
    data = std::move(**read);
  } else if (auto config = shell::ConfigFolder()) {
    // Read once from where older versions kept the file; it is never
    // written. A file there that cannot be read counts as none.
    source = *config / std::string(shell::App().identifier) / "settings.json";
    if (auto older = ReadSettingsFile(source); older && *older) {
      found = true;
      data = std::move(**older);
    }
  }

  if (!found) options.firstLanguage = DesktopLanguage();
  auto store = newStore(path, data, std::move(options));
  if (!store) return Fail(utf8::Escape(source.string()) + ": " + store.error().message);
  return store;
}

Result<void> Store::update(const std::function<Result<void>()>& change, SaveDone saved) {
  if (auto changed = change(); !changed) return changed;
  auto done = [this, saved = std::move(saved)](const Result<void>& outcome) {
    heard(outcome);
    if (saved) saved(outcome);
  };
  auto bytes = WriteSettings(items_, interval_, language_, &stats_, hours_);
  if (!bytes) {
    done(std::unexpected(bytes.error()));
  } else {
    saves_->Write(std::move(*bytes), std::move(done));
  }
  return {};
}

void Store::Save(SaveDone saved) {
  (void)update([] { return Result<void>(); }, std::move(saved));
}

void Store::heard(const Result<void>& outcome) {
  if (outcome.has_value() == saving_) return;
  saving_ = outcome.has_value();
  if (onSave_) onSave_(outcome);
}

int Store::index(std::string_view key) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Key == key) return static_cast<int>(i);
  }
  return -1;
}

Result<void> Store::ToggleItem(std::string_view key, SaveDone saved) {
  return update([&]() -> Result<void> {
    const int i = index(key);
    if (i < 0) return Fail("no such item");
    items_[i].Enabled = !items_[i].Enabled;
    return {};
  }, std::move(saved));
}

Result<void> Store::AddCustomItem(const NewItem& item, SaveDone saved) {
  // Text that is not UTF-8 could never be saved, and would make every later
  // save fail with it; refuse it before it gets in.
  for (const std::string* text :
       {&item.Title, &item.Subtitle, &item.BackgroundColor, &item.FontColor}) {
    if (!utf8::Valid(*text)) return Fail("text is not valid UTF-8");
  }
  const std::string title(TrimSpace(item.Title));
  if (title.empty()) return Fail("an item needs a title");
  if (CodePoints(title) > kMaxTitleLength) return Fail("the title is too long");
  const std::string subtitle(TrimSpace(item.Subtitle));
  if (CodePoints(subtitle) > kMaxSubtitleLength) return Fail("the description is too long");
  if (item.BackgroundColor.size() > kMaxColorLength || item.FontColor.size() > kMaxColorLength) {
    return Fail("a colour is too long");
  }

  return update([&]() -> Result<void> {
    const auto custom = std::count_if(items_.begin(), items_.end(),
                                      [](const NotifyItem& each) { return each.IsCustom; });
    if (static_cast<std::size_t>(custom) >= kMaxCustomItems) return Fail("too many custom items");
    auto key = NewCustomKey();
    if (!key) return std::unexpected(key.error());
    items_.push_back(NotifyItem{
        .Key = std::move(*key),
        .Title = {.Zh = title, .En = title},
        .Subtitle = {.Zh = subtitle, .En = subtitle},
        .Enabled = true,
        .BackgroundColor = item.BackgroundColor,
        .FontColor = item.FontColor,
        .IsCustom = true,
    });
    return {};
  }, std::move(saved));
}

Result<void> Store::DeleteItem(std::string_view key, SaveDone saved) {
  return update([&]() -> Result<void> {
    const int i = index(key);
    if (i < 0 || !items_[i].IsCustom) return Fail("only custom items can be deleted");
    deleted_ = Deleted{.item = std::move(items_[i]), .index = static_cast<std::size_t>(i)};
    items_.erase(items_.begin() + i);
    return {};
  }, std::move(saved));
}

Result<void> Store::RestoreItem(std::string_view key, SaveDone saved) {
  return update(
      [&]() -> Result<void> {
        if (!deleted_ || deleted_->item.Key != key || index(key) >= 0) {
          return Fail("nothing to restore");
        }
        // An item added since the deletion may have taken the last free place.
        const auto custom = std::count_if(items_.begin(), items_.end(),
                                          [](const NotifyItem& each) { return each.IsCustom; });
        if (static_cast<std::size_t>(custom) >= kMaxCustomItems) {
          return Fail("too many custom items");
        }
        // Since the deletion only adds can have changed the list, at its end; the place is kept
        // within it all the same.
        const std::size_t at = std::min(deleted_->index, items_.size());
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(deleted_->item));
        deleted_.reset();
        return {};
      },
      std::move(saved));
}

Result<void> Store::SetIntervalMinutes(std::int64_t minutes, SaveDone saved) {
  if (minutes < contract::kIntervalMinutesMin || minutes > contract::kIntervalMinutesMax) {
    return Fail("interval out of range");
  }
  return update([&]() -> Result<void> {
    interval_ = minutes;
    return {};
  }, std::move(saved));
}

Result<void> Store::SetLanguage(std::string_view locale, SaveDone saved) {
  if (locale != "zh" && locale != "en") return Fail("unknown language");
  return update([&]() -> Result<void> {
    language_ = std::string(locale);
    return {};
  }, std::move(saved));
}

Locale Store::Language() const { return language_; }

Result<void> Store::SetActiveHours(const ActiveHours& hours, SaveDone saved) {
  if (hours.Days == 0 || (hours.Days & ~ActiveHours::kEveryDay) != 0 || hours.From < 0 ||
      hours.From >= 24 * 60 || hours.To < 0 || hours.To >= 24 * 60) {
    return Fail("invalid active hours");
  }
  return update(
      [&]() -> Result<void> {
        hours_ = hours;
        return {};
      },
      std::move(saved));
}

calmora::store::State Store::State() const {
  calmora::store::State state;
  state.Items = items_;
  state.IntervalMinutes = interval_;
  state.Language = language_;
  state.Stats = stats_;
  state.Hours = hours_;
  return state;
}

std::chrono::nanoseconds Store::NextInterval() const {
  std::int64_t minutes = interval_;
  // The store never holds a value outside this range; the clamp keeps the
  // arithmetic below from overflowing whatever happens.
  minutes = std::clamp<std::int64_t>(minutes, 1, kMaxIntervalMinutes);
  const std::int64_t base = minutes * 60'000'000'000;
  const std::int64_t lo = base * 85 / 100;
  const std::int64_t hi = base * 115 / 100;
  const auto r = random_(static_cast<std::uint64_t>(hi - lo) + 1);
  return std::chrono::nanoseconds(lo + static_cast<std::int64_t>(r));
}

bool Store::AnyEnabled() const {
  return std::any_of(items_.begin(), items_.end(), [](const NotifyItem& item) { return item.Enabled; });
}

std::optional<NotifyItem> Store::Pick(std::string_view current) const {
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Enabled) candidates.push_back(i);
  }
  // The item shown last is left out, unless it is the only one.
  if (candidates.size() > 1) {
    std::erase_if(candidates, [&](std::size_t i) { return items_[i].Key == current; });
  }
  if (candidates.empty()) return std::nullopt;
  return items_[candidates[random_(candidates.size())]];
}

Result<void> Store::RecordCompletion(std::string_view key, SaveDone saved) {
  if (!utf8::Valid(key)) return Fail("text is not valid UTF-8");
  const std::string day = DayKey(clock_());
  return update([&]() -> Result<void> {
    auto& counts = stats_.Daily[day];
    if (!counts) counts.emplace();
    AddCount((*counts)[std::string(key)], 1);
    AddCount(stats_.Total[std::string(key)], 1);
    return {};
  }, std::move(saved));
}

}  // namespace calmora::store
