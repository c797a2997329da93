#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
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

 private:
  std::string Name(const fs::path& path) const {
    return path == folder_ ? "folder" : path.filename().string();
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
const std::string kOpen = "open settings.json.tmp";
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
  EXPECT_EQ(files_->calls, (std::vector<std::string>{kOpen, kWrite, kSync, kClose, kRename,
                                                     kOpenFolder, kSyncFolder, kCloseFolder}));
  EXPECT_NE(ReadFile(path_).find("\"interval_minutes\": 30"), std::string::npos);
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
}

TEST_F(SaveTest, AFailedStepStopsTheSaveAndNamesTheFile) {
  const std::string tmp = path_.string() + ".tmp";
  const struct {
    std::string failing;
    int err;
    std::vector<std::string> calls;
    std::string error;  // empty: the save succeeds
  } cases[] = {
      {kOpen, EACCES, {kOpen}, "open " + tmp + ": permission denied"},
      // A failed write, sync or close still closes the temporary file.
      {kWrite, ENOSPC, {kOpen, kWrite, kClose}, "write " + tmp + ": no space left on device"},
      {kSync, EIO, {kOpen, kWrite, kSync, kClose}, "sync " + tmp + ": input/output error"},
      {kClose, EIO, {kOpen, kWrite, kSync, kClose}, "close " + tmp + ": input/output error"},
      {kRename,
       EXDEV,
       {kOpen, kWrite, kSync, kClose, kRename},
       "rename " + tmp + " " + path_.string() + ": invalid cross-device link"},
      // The new file is in place; a folder that cannot be flushed is no error.
      {kOpenFolder, EACCES, {kOpen, kWrite, kSync, kClose, kRename, kOpenFolder}, ""},
      {kSyncFolder,
       EINVAL,
       {kOpen, kWrite, kSync, kClose, kRename, kOpenFolder, kSyncFolder, kCloseFolder},
       ""},
  };
  std::int64_t minutes = 5;
  ASSERT_TRUE(store_->SetIntervalMinutes(minutes).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    const std::string before = ReadFile(path_);
    files_->calls.clear();
    files_->failures = {{c.failing, c.err}};

    auto result = store_->SetIntervalMinutes(++minutes);
    EXPECT_EQ(files_->calls, c.calls);
    EXPECT_EQ(store_->State().IntervalMinutes, minutes);  // kept in memory either way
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
