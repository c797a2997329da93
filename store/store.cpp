#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <utility>

#include "common/local_time.h"
#include "common/utf8.h"
#include "shell/app_info.h"
#include "shell/folders.h"
#include "store/random.h"
#include "store/settings_json.h"
#include "store/text.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// "open /path: no such file or directory", in the style of the store's other
// errors (lower case, no final punctuation).
std::string SysError(std::string_view op, const fs::path& path, int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return std::string(op) + " " + path.string() + ": " + text;
}

// Closes the descriptor when it goes out of scope unless Close() took it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// The whole settings file at `path`, nothing when there is none, or why it
// cannot be read: "read <path>: <why>". Only a regular file of at most
// kMaxSettingsBytes is read. The open never waits: a FIFO in the file's place
// would otherwise block until a writer came, deaf to signals, and a link to a
// device such as /dev/zero would never end.
Result<std::optional<std::string>> ReadSettingsFile(const fs::path& path) {
  const auto failed = [&](std::string_view why) {
    return Fail("read " + path.string() + ": " + std::string(why));
  };
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return Fail(SysError("read", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(SysError("read", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(SysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return failed("is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxSettingsBytes) {
    return failed("is larger than 64 MiB");
  }
  // A regular file never makes a read wait, but some file systems honour the
  // flag all the same: reads go back to blocking.
  if (const int flags = ::fcntl(fd.get(), F_GETFL);
      flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Fail(SysError("read", path, errno));
  }

  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("read", path, errno));
    }
    if (n == 0) break;
    // The file may have grown since fstat.
    if (data.size() + static_cast<std::size_t>(n) > kMaxSettingsBytes) {
      return failed("is larger than 64 MiB");
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// How many symbolic links a save follows from the settings path before it
// gives up, as the kernel does (its limit for one path is 40).
constexpr int kMaxLinks = 40;

// A descriptor from a FileSystem, closed through it when it goes out of
// scope unless Close() took it.
class OpenFile {
 public:
  OpenFile(FileSystem& files, int fd) : files_(files), fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) files_.Close(fd_);
  }
  int get() const { return fd_; }
  int Close() { return files_.Close(std::exchange(fd_, -1)); }

 private:
  FileSystem& files_;
  int fd_;
};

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

}  // namespace

std::string DayKey(system_clock::time_point t) { return FormatLocal(t, TimeLayout::kDate); }

Store::Store(Passkey, fs::path path, StoreOptions options)
    : path_(std::move(path)),
      clock_(options.clock ? std::move(options.clock) : WallClock(&system_clock::now)),
      files_(options.files ? std::move(options.files) : PosixFileSystem()),
      random_(options.random ? std::move(options.random) : RandomSource(&RandomBelow)),
      onSave_(std::move(options.onSave)) {}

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
  for (auto& item : kept) {
    item.IsCustom = true;
    store->items_.push_back(std::move(item));
  }

  if (doc.IntervalMinutes > 0)
    store->interval_ = std::min(doc.IntervalMinutes, kMaxIntervalMinutes);
  if (doc.Language == "zh" || doc.Language == "en") store->language_ = doc.Language;
  if (doc.Stats) store->stats_ = std::move(*doc.Stats);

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
  auto read = ReadSettingsFile(path);
  if (!read) return std::unexpected(read.error());
  if (*read) {
    data = std::move(**read);
  } else if (auto config = shell::ConfigFolder()) {
    // Read once from where older versions kept the file; it is never
    // written. A file there that cannot be read counts as none.
    source = *config / std::string(shell::App().identifier) / "settings.json";
    if (auto older = ReadSettingsFile(source); older && *older) data = std::move(**older);
  }

  auto store = newStore(path, data, std::move(options));
  if (!store) return Fail(source.string() + ": " + store.error().message);
  return store;
}

Result<void> Store::update(const std::function<Result<void>()>& change) {
  std::unique_lock lock(mu_);
  if (auto changed = change(); !changed) return changed;
  Result<void> saved = save();
  if (saved.has_value() != saving_) {
    saving_ = saved.has_value();
    if (onSave_) reports_.push_back(saved);
  }
  report(lock);
  return saved;
}

void Store::report(std::unique_lock<std::mutex>& lock) {
  // Another thread is handing reports on: it takes this one too, in turn,
  // so the observer never hears a later outcome before an earlier one.
  if (reporting_) return;
  reporting_ = true;
  while (!reports_.empty()) {
    const Result<void> outcome = std::move(reports_.front());
    reports_.pop_front();
    lock.unlock();
    onSave_(outcome);
    lock.lock();
  }
  reporting_ = false;
}

Result<fs::path> Store::target() const {
  fs::path file = path_;
  for (int links = 0;; ++links) {
    auto link = files_->ReadLink(file);
    if (!link) {
      // Not a link: the file to replace. Nothing at the settings path
      // itself: the first save makes the file.
      if (link.error() == EINVAL || (link.error() == ENOENT && links == 0)) return file;
      if (link.error() == ENOENT) {
        return Fail("save " + path_.string() + ": it links to " + file.string() +
                    ", which does not exist");
      }
      return Fail(SysError("readlink", file, link.error()));
    }
    if (links == kMaxLinks) return Fail(SysError("save", path_, ELOOP));
    // A relative target is relative to the link's own folder.
    const fs::path next(*link);
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
}

// Writes the temporary file beside the file the settings path leads to,
// flushes it to the device and renames it over that file, then flushes the
// folder so the rename itself is durable. The file holds months of counts;
// losing it to a power cut right after a save would cost more than the few
// milliseconds of the flushes.
//
// A settings path that is a symbolic link (dotfiles kept in a repository)
// stays one: the save replaces the file the link leads to, in that file's
// own folder, where the rename is atomic.
//
// The temporary file is always a new one: a stale file of that name is
// removed first, and the open would refuse anything found there since
// (O_EXCL, which never follows a link, and O_NOFOLLOW to say so), so the save
// can neither write through a planted link nor rename a link over the
// settings file. (O_TMPFILE with linkat would leave no name behind at a
// crash, but linkat cannot replace the settings file, so a named temporary
// file and a rename are needed anyway, and not every file system has
// O_TMPFILE.) When a step fails after the open, the temporary file goes
// again, so a full disk leaves no empty or partial file behind.
Result<void> Store::save() const {
  auto bytes = WriteSettings(items_, interval_, language_, &stats_);
  if (!bytes) return std::unexpected(bytes.error());

  auto file = target();
  if (!file) return std::unexpected(file.error());
  // The new file gets the permission bits of the one it replaces, so that a
  // settings file the person made private (0600) stays private. A first save
  // makes the file 0644 (less the umask).
  std::optional<mode_t> mode;
  if (auto st = files_->Stat(*file)) {
    mode = st->st_mode & 0777;
  } else if (st.error() != ENOENT) {
    return Fail(SysError("stat", *file, st.error()));
  }
  fs::path tmp = *file;
  tmp += ".tmp";
  // ENOENT is the usual answer; any other failure shows in the open below.
  files_->Unlink(tmp);
  auto opened = files_->Open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (!opened) return Fail(SysError("open", tmp, opened.error()));

  const auto failed = [&](std::string message) {
    files_->Unlink(tmp);
    return Fail(std::move(message));
  };
  {
    OpenFile out(*files_, *opened);
    // Before any byte is written, so the counts are never readable by more
    // people than the old file allowed, not even for a moment.
    if (mode) {
      if (const int err = files_->Fchmod(out.get(), *mode)) {
        out.Close();
        return failed(SysError("chmod", tmp, err));
      }
    }
    if (const int err = files_->Write(out.get(), *bytes)) {
      out.Close();
      return failed(SysError("write", tmp, err));
    }
    if (const int err = files_->Sync(out.get())) {
      out.Close();
      return failed(SysError("sync", tmp, err));
    }
    if (const int err = out.Close()) return failed(SysError("close", tmp, err));
  }
  if (const int err = files_->Rename(tmp, *file)) {
    return failed(SysError("rename " + tmp.string(), *file, err));
  }

  // The new file is in place; a folder that cannot be flushed (some file
  // systems refuse) does not undo that, so this step reports nothing.
  if (auto folder = files_->Open(file->parent_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {
    OpenFile dir(*files_, *folder);
    files_->Sync(dir.get());
  }
  return {};
}

int Store::index(std::string_view key) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Key == key) return static_cast<int>(i);
  }
  return -1;
}

Result<void> Store::ToggleItem(std::string_view key) {
  return update([&]() -> Result<void> {
    const int i = index(key);
    if (i < 0) return Fail("no such item");
    items_[i].Enabled = !items_[i].Enabled;
    return {};
  });
}

Result<void> Store::AddCustomItem(const NewItem& item) {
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
  });
}

Result<void> Store::DeleteItem(std::string_view key) {
  return update([&]() -> Result<void> {
    const int i = index(key);
    if (i < 0 || !items_[i].IsCustom) return Fail("only custom items can be deleted");
    items_.erase(items_.begin() + i);
    return {};
  });
}

Result<void> Store::SetIntervalMinutes(std::int64_t minutes) {
  if (minutes < contract::kIntervalMinutesMin || minutes > contract::kIntervalMinutesMax) {
    return Fail("interval out of range");
  }
  return update([&]() -> Result<void> {
    interval_ = minutes;
    return {};
  });
}

Result<void> Store::SetLanguage(std::string_view locale) {
  if (locale != "zh" && locale != "en") return Fail("unknown language");
  return update([&]() -> Result<void> {
    language_ = std::string(locale);
    return {};
  });
}

Locale Store::Language() const {
  std::lock_guard lock(mu_);
  return language_;
}

calmora::store::State Store::State() const {
  calmora::store::State state;
  std::lock_guard lock(mu_);
  state.Items = items_;
  state.IntervalMinutes = interval_;
  state.Language = language_;
  state.Stats = stats_;
  return state;
}

std::chrono::nanoseconds Store::NextInterval() const {
  std::int64_t minutes = 0;
  {
    std::lock_guard lock(mu_);
    minutes = interval_;
  }
  // The store never holds a value outside this range; the clamp keeps the
  // arithmetic below from overflowing whatever happens.
  minutes = std::clamp<std::int64_t>(minutes, 1, kMaxIntervalMinutes);
  const std::int64_t base = minutes * 60'000'000'000;
  const std::int64_t lo = base * 85 / 100;
  const std::int64_t hi = base * 115 / 100;
  const auto r = random_(static_cast<std::uint64_t>(hi - lo) + 1);
  return std::chrono::nanoseconds(lo + static_cast<std::int64_t>(r));
}

std::optional<NotifyItem> Store::Pick(std::string_view current) const {
  std::lock_guard lock(mu_);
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

Result<void> Store::RecordCompletion(std::string_view key) {
  if (!utf8::Valid(key)) return Fail("text is not valid UTF-8");
  const std::string day = DayKey(clock_());
  return update([&]() -> Result<void> {
    auto& counts = stats_.Daily[day];
    if (!counts) counts.emplace();
    AddCount((*counts)[std::string(key)], 1);
    AddCount(stats_.Total[std::string(key)], 1);
    return {};
  });
}

}  // namespace calmora::store
