/*
 * Tests SaveRetry, which hears each save outcome through the store's onSave callback. After a
 * failure, it sets a platform timer to save again, with doubling waits, until a save works.
 * FullDisk passes every call to the real POSIX file system, except that while full it fails each
 * open for writing with ENOSPC. The fake platform's Advance fires the timers, so the waits can be
 * read back. SavedCount rereads the file into a fresh store.
 */
#include "app/save_retry.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"
#include "store/file_system.h"

namespace calmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::FakePlatform;
using shell::testing::ReadFile;
using shell::testing::TempDir;

// The real file system, as full as the test says: while `full`, every file
// opened for writing fails with ENOSPC. Counts the writes tried.
class FullDisk final : public store::FileSystem {
 public:
  bool full = true;
  int tries = 0;

  // Only opens with O_WRONLY are counted and failed. Read-only opens pass through.
  std::expected<int, int> Open(const fs::path& path, int flags, mode_t mode) override {
    if ((flags & O_WRONLY) != 0) {
      ++tries;
      if (full) return std::unexpected(ENOSPC);
    }
    return real_->Open(path, flags, mode);
  }
  int Write(int fd, std::string_view data) override { return real_->Write(fd, data); }
  int Sync(int fd) override { return real_->Sync(fd); }
  int Close(int fd) override { return real_->Close(fd); }
  int Rename(const fs::path& from, const fs::path& to) override { return real_->Rename(from, to); }
  int Unlink(const fs::path& path) override { return real_->Unlink(path); }
  std::expected<struct stat, int> Stat(const fs::path& path) override { return real_->Stat(path); }
  int Fchmod(int fd, mode_t mode) override { return real_->Fchmod(fd, mode); }
  int MakeFolder(const fs::path& path, mode_t mode) override {
    return real_->MakeFolder(path, mode);
  }
  std::expected<std::string, int> ReadLink(const fs::path& path) override {
    return real_->ReadLink(path);
  }

 private:
  const std::shared_ptr<store::FileSystem> real_ = store::PosixFileSystem();
};

class SaveRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = store::newStore(dir_ / "settings.json", "",
                                {.files = disk_, .onSave = [this](const Result<void>& outcome) {
                                   heard_.push_back(outcome.has_value());
                                   retry_->Heard(outcome);
                                 }});
    ASSERT_TRUE(made.has_value());
    store_ = std::move(*made);
    retry_ = std::make_unique<SaveRetry>(platform_, *store_);
  }

  // Returns -1 when the file cannot be reread into a store. Otherwise it returns blink's total, or
  // 0 when blink has none.
  int SavedCount() {
    auto reread = store::newStore(dir_ / "settings.json", ReadFile(dir_ / "settings.json"));
    if (!reread) return -1;
    const auto total = (*reread)->State().Stats.Total;
    const auto it = total.find("blink");
    return it == total.end() ? 0 : static_cast<int>(it->second);
  }

  TempDir dir_;
  FakePlatform platform_;
  std::shared_ptr<FullDisk> disk_ = std::make_shared<FullDisk>();
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<SaveRetry> retry_;
  std::vector<bool> heard_;
};

// A full disk, three completions, then space freed and nothing else done:
// the file holds every count within the next try.
TEST_F(SaveRetryTest, AFailedSaveIsTriedAgainWithGrowingWaitsUntilOneWorks) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store_->RecordCompletion("blink"));
  EXPECT_EQ(heard_, (std::vector<bool>{false}));
  EXPECT_EQ(platform_.LiveTimers(), 1u);

  // The waits 1 through 256 s end at 511 s. The next wait is capped at 300 s, so a try fires at
  // 811 s and another is set for 1111 s. That gives the nine doubling waits plus at least two
  // capped ones.
  platform_.Advance(15min);
  // 1, 2, 4, ... seconds, no wait longer than five minutes.
  const std::vector<std::chrono::nanoseconds> waits = {1s, 2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s};
  ASSERT_GE(platform_.TimerDelays().size(), waits.size() + 2);
  for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_EQ(platform_.TimerDelays()[i], waits[i]);
  for (std::size_t i = waits.size(); i < platform_.TimerDelays().size(); ++i) {
    EXPECT_EQ(platform_.TimerDelays()[i], 5min);
  }
  // No try has written the file yet.
  EXPECT_FALSE(fs::exists(dir_ / "settings.json"));

  disk_->full = false;
  // The try set for 1111 s fires within these five minutes and writes all three counts.
  platform_.Advance(5min);
  EXPECT_EQ(SavedCount(), 3);
  // The failed retries add nothing to heard_. Only the first failure and the final success are
  // heard.
  EXPECT_EQ(heard_, (std::vector<bool>{false, true}));
  // Saved again: nothing more is tried.
  const int tries = disk_->tries;
  platform_.Advance(1h);
  EXPECT_EQ(disk_->tries, tries);
  EXPECT_EQ(platform_.LiveTimers(), 0u);
}

TEST_F(SaveRetryTest, AChangeThatSavesEndsTheTriesAndTheNextFailureStartsAfresh) {
  ASSERT_TRUE(store_->RecordCompletion("blink"));
  // Each change that fails starts its own chain of tries with the first wait of 1 s.
  platform_.Advance(7s);  // tried at 1 and 3 s; the next at 7 s, then 15 s
  disk_->full = false;
  // A change that saves clears the pending timer, and the file holds both counts.
  ASSERT_TRUE(store_->RecordCompletion("blink"));
  EXPECT_EQ(platform_.LiveTimers(), 0u);
  EXPECT_EQ(SavedCount(), 2);

  disk_->full = true;
  const std::size_t started = platform_.TimerDelays().size();
  // A new failure starts the waits again from 1 s.
  ASSERT_TRUE(store_->RecordCompletion("blink"));
  ASSERT_EQ(platform_.TimerDelays().size(), started + 1);
  EXPECT_EQ(platform_.TimerDelays().back(), 1s);
}

TEST_F(SaveRetryTest, AtQuitOneLastTryWhenTheLastSaveFailed) {
  retry_->LastTry();
  // With no failed save behind it, LastTry does nothing.
  EXPECT_EQ(disk_->tries, 0);  // nothing unsaved, nothing tried

  ASSERT_TRUE(store_->RecordCompletion("blink"));
  disk_->full = false;
  retry_->LastTry();
  // The count is on disk at once, without advancing the clock, so LastTry saves straight away and
  // leaves no timer.
  EXPECT_EQ(SavedCount(), 1);
  EXPECT_EQ(platform_.LiveTimers(), 0u);
}

}  // namespace
}  // namespace calmora::app
