#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/file_system.h"
#include "store/store.h"
#include "test_support.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

// Passes every call on to the real file system and records it as "call
// name", where the name is the file's name (for a call on a descriptor, the
// name it was opened under) or "folder" for the folder the store lives in.
// A recorded call listed in `failures` fails with that errno instead of
// being made; Close is always made, since the descriptor goes either way.
class RecordingFileSystem final : public FileSystem {
 public:
  explicit RecordingFileSystem(fs::path folder) : folder_(std::move(folder)) {}

  std::vector<std::string> calls;
  std::map<std::string, int> failures;

  std::expected<int, int> Open(const fs::path& path, int flags, mode_t mode) override {
    const std::string name = Name(path);
    if (const int err = Record("open " + name)) return std::unexpected(err);
    auto fd = real_->Open(path, flags, mode);
    if (fd) names_[*fd] = name;
    return fd;
  }
  int Write(int fd, std::string_view data) override {
    if (const int err = Record("write " + names_[fd])) return err;
    return real_->Write(fd, data);
  }
  int Sync(int fd) override {
    if (const int err = Record("sync " + names_[fd])) return err;
    return real_->Sync(fd);
  }
  int Close(int fd) override {
    const int err = Record("close " + names_[fd]);
    const int real = real_->Close(fd);
    return err != 0 ? err : real;
  }
  int Rename(const fs::path& from, const fs::path& to) override {
    if (const int err = Record("rename " + Name(from) + " " + Name(to))) return err;
    return real_->Rename(from, to);
  }
  int Unlink(const fs::path& path) override {
    if (const int err = Record("unlink " + Name(path))) return err;
    return real_->Unlink(path);
  }
  int MakeFolder(const fs::path& path, mode_t mode) override {
    if (const int err = Record("mkdir " + Name(path))) return err;
    return real_->MakeFolder(path, mode);
  }
  std::expected<std::string, int> ReadLink(const fs::path& path) override {
    if (const int err = Record("readlink " + Name(path))) return std::unexpected(err);
    return real_->ReadLink(path);
  }
  std::expected<struct stat, int> Stat(const fs::path& path) override {
    if (const int err = Record("stat " + Name(path))) return std::unexpected(err);
    return real_->Stat(path);
  }
  int Fchmod(int fd, mode_t mode) override {
    if (const int err = Record("chmod " + names_[fd])) return err;
    return real_->Fchmod(fd, mode);
  }

 private:
  // A folder goes by its real name ("dotfiles/sub/.." is "dotfiles").
  std::string Name(const fs::path& path) const {
    std::error_code ignored;
    const fs::path real =
        fs::is_directory(fs::symlink_status(path)) ? fs::canonical(path, ignored) : path;
    return real == fs::canonical(folder_, ignored) ? "folder" : real.filename().string();
  }
  int Record(std::string call) {
    calls.push_back(call);
    const auto it = failures.find(call);
    return it == failures.end() ? 0 : it->second;
  }

  const fs::path folder_;
  const std::shared_ptr<FileSystem> real_ = PosixFileSystem();
  std::map<int, std::string> names_;
};

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = newStore(path_, "", {.files = files_});
    ASSERT_TRUE(made.has_value()) << made.error().message;
    store_ = std::move(*made);
  }

  TempDir dir_;
  fs::path path_ = dir_ / "settings.json";
  std::shared_ptr<RecordingFileSystem> files_ = std::make_shared<RecordingFileSystem>(dir_.Path());
  std::unique_ptr<Store> store_;
};

// The calls of one save, by their names in RecordingFileSystem.
const std::string kReadLink = "readlink settings.json";
const std::string kStat = "stat settings.json";
const std::string kUnlink = "unlink settings.json.tmp";
const std::string kOpen = "open settings.json.tmp";
const std::string kChmod = "chmod settings.json.tmp";
const std::string kWrite = "write settings.json.tmp";
const std::string kSync = "sync settings.json.tmp";
const std::string kClose = "close settings.json.tmp";
const std::string kRename = "rename settings.json.tmp settings.json";
const std::string kOpenFolder = "open folder";
const std::string kSyncFolder = "sync folder";
const std::string kCloseFolder = "close folder";

// The file's bytes reach the device before the rename makes them the
// settings file, and the rename itself is flushed with the folder: a power
// cut at any point leaves either the old file or the whole new one.
TEST_F(SaveTest, SyncsTheTemporaryFileBeforeTheRenameAndTheFolderAfterIt) {
  ASSERT_TRUE(store_->SetIntervalMinutes(30).has_value());
  EXPECT_EQ(files_->calls,
            (std::vector<std::string>{kReadLink, kStat, kUnlink, kOpen, kWrite, kSync, kClose,
                                      kRename, kOpenFolder, kSyncFolder, kCloseFolder}));
  EXPECT_NE(ReadFile(path_).find("\"interval_minutes\": 30"), std::string::npos);
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));

  // Once the file is there, the new one gets its permission bits before
  // anything is written to it.
  files_->calls.clear();
  ASSERT_TRUE(store_->SetIntervalMinutes(31).has_value());
  EXPECT_EQ(files_->calls,
            (std::vector<std::string>{kReadLink, kStat, kUnlink, kOpen, kChmod, kWrite, kSync,
                                      kClose, kRename, kOpenFolder, kSyncFolder, kCloseFolder}));
}

// A failed step stops the save with an error that names the file, and a
// temporary file made before it is removed again: a full disk or a failing
// device leaves neither an empty nor a partial settings.json.tmp.
TEST_F(SaveTest, AFailedStepStopsTheSaveNamesTheFileAndLeavesNoTemporaryFile) {
  const std::string tmp = path_.string() + ".tmp";
  const struct {
    std::string failing;
    int err;
    std::vector<std::string> calls;  // after kReadLink, kStat and kUnlink
    std::string error;               // empty: the save succeeds
  } cases[] = {
      {kReadLink, EACCES, {}, "readlink " + path_.string() + ": permission denied"},
      // Without the old file's permission bits the new file could show the
      // counts to more people than the old one did.
      {kStat, EACCES, {}, "stat " + path_.string() + ": permission denied"},
      {kOpen, EACCES, {kOpen}, "open " + tmp + ": permission denied"},
      {kChmod,
       EPERM,
       {kOpen, kChmod, kClose, kUnlink},
       "chmod " + tmp + ": operation not permitted"},
      // A failed write, sync or close still closes the temporary file, then
      // removes it.
      {kWrite,
       ENOSPC,
       {kOpen, kChmod, kWrite, kClose, kUnlink},
       "write " + tmp + ": no space left on device"},
      {kSync,
       EIO,
       {kOpen, kChmod, kWrite, kSync, kClose, kUnlink},
       "sync " + tmp + ": input/output error"},
      {kClose,
       EIO,
       {kOpen, kChmod, kWrite, kSync, kClose, kUnlink},
       "close " + tmp + ": input/output error"},
      {kRename,
       EXDEV,
       {kOpen, kChmod, kWrite, kSync, kClose, kRename, kUnlink},
       "rename " + tmp + " " + path_.string() + ": invalid cross-device link"},
      // The new file is in place; a folder that cannot be flushed is no error.
      {kOpenFolder, EACCES, {kOpen, kChmod, kWrite, kSync, kClose, kRename, kOpenFolder}, ""},
      {kSyncFolder,
       EINVAL,
       {kOpen, kChmod, kWrite, kSync, kClose, kRename, kOpenFolder, kSyncFolder, kCloseFolder},
       ""},
  };
  std::int64_t minutes = 5;
  ASSERT_TRUE(store_->SetIntervalMinutes(minutes).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    const std::string before = ReadFile(path_);
    files_->calls.clear();
    files_->failures = {{c.failing, c.err}};

    ++minutes;
    auto result =
        testing::Saved([&](auto done) { return store_->SetIntervalMinutes(minutes, done); });
    std::vector<std::string> calls = {kReadLink};
    if (c.failing != kReadLink) calls.push_back(kStat);
    if (c.failing != kReadLink && c.failing != kStat) calls.push_back(kUnlink);
    calls.insert(calls.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(files_->calls, calls);
    EXPECT_EQ(store_->State().IntervalMinutes, minutes);  // kept in memory either way
    EXPECT_FALSE(fs::exists(tmp));
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
      EXPECT_NE(ReadFile(path_).find("\"interval_minutes\": " + std::to_string(minutes)),
                std::string::npos);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.error);
      EXPECT_EQ(ReadFile(path_), before);
    }
  }
}

// Whatever is found under the temporary file's name is removed, never
// written through or renamed over the settings file: a link there leaves its
// target alone, and a stale file (half-written by a crash, even read-only)
// does not lend its contents or its permissions.
TEST_F(SaveTest, ATemporaryFileFoundInPlaceIsNeverReused) {
  const fs::path tmp = path_.string() + ".tmp";
  const fs::path victim = dir_ / "victim.txt";
  const std::string kept = "the person's other file";
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"link", [&] { fs::create_symlink(victim, tmp); }},
      {"dangling link", [&] { fs::create_symlink(dir_ / "nowhere", tmp); }},
      {"stale read-only file",
       [&] {
         testing::WriteFile(tmp, std::string(100000, 'x'));
         fs::permissions(tmp, fs::perms::owner_read);
       }},
  };
  std::int64_t minutes = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(victim, kept);
    c.plant();
    ASSERT_TRUE(store_->SetIntervalMinutes(++minutes).has_value());
    EXPECT_EQ(ReadFile(victim), kept);
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_NE(ReadFile(path_).find("\"interval_minutes\": " + std::to_string(minutes)),
              std::string::npos);
  }

  // A link that comes back between the removal and the open makes the save
  // fail; it is never followed.
  fs::create_symlink(victim, tmp);
  files_->failures = {{kUnlink, EBUSY}};
  const std::string before = ReadFile(path_);
  ++minutes;
  auto result =
      testing::Saved([&](auto done) { return store_->SetIntervalMinutes(minutes, done); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "open " + tmp.string() + ": file exists");
  EXPECT_EQ(ReadFile(victim), kept);
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_TRUE(fs::is_symlink(tmp));  // not ours to remove
}

// A settings.json that is a symbolic link (dotfiles kept in a repository)
// stays a link: the save replaces the file it leads to, through every level
// of links, with the temporary file beside that file and its folder flushed.
TEST(SaveLinkTest, SavesThroughSymbolicLinksAndKeepsThem) {
  const struct {
    const char* name;
    // The links from settings.json on, each as it is written; the last one
    // leads to dotfiles/real.json.
    std::vector<std::string> links;
    std::vector<std::string> readlinks;  // the names ReadLink is called with
  } cases[] = {
      {"absolute", {"@/dotfiles/real.json"}, {"settings.json", "real.json"}},
      {"relative", {"../dotfiles/real.json"}, {"settings.json", "real.json"}},
      {"two levels, the second relative to its own folder",
       {"@/dotfiles/sub/middle.json", "../real.json"},
       {"settings.json", "middle.json", "real.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path config = dir / "config";
    const fs::path settings = config / "settings.json";
    const fs::path real = dir / "dotfiles" / "real.json";
    fs::create_directories(config);
    fs::create_directories(dir / "dotfiles" / "sub");
    testing::WriteFile(real, R"({"interval_minutes": 40})");
    const auto written = [&](const std::string& link) {
      return link[0] == '@' ? dir.Path().string() + link.substr(1) : link;
    };
    fs::create_symlink(written(c.links[0]), settings);
    if (c.links.size() > 1)
      fs::create_symlink(written(c.links[1]), dir / "dotfiles/sub/middle.json");

    auto files = std::make_shared<RecordingFileSystem>(config);
    auto store = newStore(settings, ReadFile(settings), {.files = files});
    ASSERT_TRUE(store.has_value()) << store.error().message;
    ASSERT_TRUE((*store)->SetIntervalMinutes(30).has_value());

    std::vector<std::string> calls;
    for (const auto& name : c.readlinks) calls.push_back("readlink " + name);
    for (const char* call :
         {"stat real.json", "unlink real.json.tmp", "open real.json.tmp", "chmod real.json.tmp",
          "write real.json.tmp", "sync real.json.tmp", "close real.json.tmp",
          "rename real.json.tmp real.json", "open dotfiles", "sync dotfiles", "close dotfiles"}) {
      calls.push_back(call);
    }
    EXPECT_EQ(files->calls, calls);
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(fs::read_symlink(settings).string(), written(c.links[0]));
    EXPECT_NE(ReadFile(real).find("\"interval_minutes\": 30"), std::string::npos);
    EXPECT_FALSE(fs::exists(real.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(settings.string() + ".tmp")));
  }
}

// A save keeps the permission bits of the file it replaces (a settings file
// the person made private stays private; the umask narrows none of them),
// through a symbolic link as well, where the bits are the target's.
TEST(SavePermissionsTest, KeepsThePermissionBitsOfTheFileItReplaces) {
  const struct {
    const char* name;
    fs::perms mode;
    bool link;
  } cases[] = {
      {"private", fs::perms::owner_read | fs::perms::owner_write, false},
      {"group readable", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
       false},
      {"group writable, wider than the umask allows a new file",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::group_write | fs::perms::others_read,
       false},
      {"read-only", fs::perms::owner_read, false},
      {"private behind a link", fs::perms::owner_read | fs::perms::owner_write, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    const fs::path real = c.link ? dir / "real.json" : settings;
    testing::WriteFile(real, R"({"interval_minutes": 40})");
    fs::permissions(real, c.mode);
    if (c.link) fs::create_symlink("real.json", settings);

    auto store = newStore(settings, ReadFile(settings));
    ASSERT_TRUE(store.has_value()) << store.error().message;
    for (const std::int64_t minutes : {30, 31}) {
      ASSERT_TRUE((*store)->SetIntervalMinutes(minutes).has_value());
      EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, c.mode);
      EXPECT_NE(ReadFile(real).find("\"interval_minutes\": " + std::to_string(minutes)),
                std::string::npos);
    }
    EXPECT_EQ(fs::is_symlink(settings), c.link);
  }
}

// A link that leads nowhere, or round in a circle, makes every save fail
// with a clear error, and nothing is written anywhere.
TEST(SaveLinkTest, ADanglingLinkOrALoopFailsAndWritesNothing) {
  TempDir dir;
  const fs::path settings = dir / "settings.json";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target, in dir
    std::string error;
  } cases[] = {
      {"dangling",
       {{"settings.json", "gone/real.json"}},
       "save " + settings.string() + ": it links to " + (dir / "gone/real.json").string() +
           ", which does not exist"},
      {"dangling after two links",
       {{"settings.json", "a.json"}, {"a.json", "missing.json"}},
       "save " + settings.string() + ": it links to " + (dir / "missing.json").string() +
           ", which does not exist"},
      {"to itself",
       {{"settings.json", "settings.json"}},
       "save " + settings.string() + ": too many levels of symbolic links"},
      {"a loop of two",
       {{"settings.json", "a.json"}, {"a.json", "settings.json"}},
       "save " + settings.string() + ": too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, dir / name);
    auto store = newStore(settings, "");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    auto saved =
        testing::Saved([&](auto done) { return (*store)->SetIntervalMinutes(30, done); });
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, c.error);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      EXPECT_TRUE(entry.is_symlink()) << entry.path();
      ++entries;
    }
    EXPECT_EQ(entries, c.links.size());
    for (const auto& [name, target] : c.links) fs::remove(dir / name);
  }
}

// The observer hears when saving starts to fail and when it works again,
// never once per save.
TEST_F(SaveTest, TheObserverHearsEachChangeOfTheSavesOutcomeOnce) {
  std::vector<std::string> heard;  // "ok" or the error
  Store* store = nullptr;
  auto made = newStore(path_, "", {.files = files_, .onSave = [&](const Result<void>& outcome) {
                                     heard.push_back(outcome ? "ok" : outcome.error().message);
                                     // The store can be used from the observer.
                                     (void)store->Language();
                                   }});
  ASSERT_TRUE(made.has_value());
  store = made->get();
  const std::string denied = "open " + path_.string() + ".tmp: permission denied";

  const struct {
    bool fails;
    std::vector<std::string> heard;  // all so far
  } steps[] = {
      {false, {}},  // a first save that works is no news
      {true, {denied}},
      {true, {denied}},
      {false, {denied, "ok"}},
      {false, {denied, "ok"}},
      {true, {denied, "ok", denied}},
  };
  std::int64_t minutes = 5;
  for (const auto& step : steps) {
    files_->failures.clear();
    if (step.fails) files_->failures[kOpen] = EACCES;
    ++minutes;
    EXPECT_EQ(
        testing::Saved([&](auto done) { return store->SetIntervalMinutes(minutes, done); })
            .has_value(),
        !step.fails);
    EXPECT_EQ(heard, step.heard) << "after the save at " << minutes << " minutes";
  }
  // A change that is refused saves nothing and reports nothing.
  EXPECT_FALSE(store->SetIntervalMinutes(1).has_value());
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(SaveTest, AFailingFirstSaveIsReported) {
  std::vector<bool> heard;
  auto made = newStore(path_, "", {.files = files_, .onSave = [&](const Result<void>& outcome) {
                                     heard.push_back(outcome.has_value());
                                   }});
  ASSERT_TRUE(made.has_value());
  files_->failures = {{kWrite, ENOSPC}};
  EXPECT_FALSE(
      testing::Saved([&](auto done) { return (*made)->ToggleItem("blink", done); }).has_value());
  files_->failures.clear();
  EXPECT_TRUE(
      testing::Saved([&](auto done) { return (*made)->ToggleItem("blink", done); }).has_value());
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

// The real calls, each once and with its error.
TEST(PosixFileSystemTest, MakesTheSystemCalls) {
  TempDir dir;
  auto files = PosixFileSystem();
  auto fd = files->Open(dir / "a", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_TRUE(fd.has_value()) << fd.error();
  EXPECT_EQ(files->Write(*fd, std::string(100000, 'x')), 0);
  EXPECT_EQ(files->Sync(*fd), 0);
  EXPECT_EQ(files->Close(*fd), 0);
  EXPECT_EQ(files->Open(dir / "a", O_WRONLY | O_CREAT | O_EXCL, 0600).error(), EEXIST);
  EXPECT_EQ(files->Rename(dir / "a", dir / "b"), 0);
  EXPECT_EQ(ReadFile(dir / "b"), std::string(100000, 'x'));
  EXPECT_EQ(files->Unlink(dir / "b"), 0);
  EXPECT_FALSE(fs::exists(dir / "b"));
  const std::string longTarget = "x/" + std::string(1000, 'y');  // past the first buffer
  fs::create_symlink(longTarget, dir / "link");
  EXPECT_EQ(files->ReadLink(dir / "link"), longTarget);
  EXPECT_EQ(files->ReadLink(dir.Path()).error(), EINVAL);  // no link
  EXPECT_EQ(files->ReadLink(dir / "missing").error(), ENOENT);

  EXPECT_EQ(files->Open(dir / "missing" / "a", O_RDONLY, 0).error(), ENOENT);
  EXPECT_EQ(files->Rename(dir / "a", dir / "b"), ENOENT);
  EXPECT_EQ(files->Unlink(dir / "b"), ENOENT);
  EXPECT_EQ(files->Write(-1, "x"), EBADF);
  EXPECT_EQ(files->Sync(-1), EBADF);
  EXPECT_EQ(files->Close(-1), EBADF);
  EXPECT_EQ(PosixFileSystem(), files);  // one instance serves every store
}

}  // namespace
}  // namespace calmora::store
