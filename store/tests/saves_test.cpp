// The writer thread: the thread that changes the settings never waits for the
// disk, only the latest state matters, and nothing handed over is lost.

#include "store/saves.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store/file_system.h"
#include "store/store.h"
#include "test_support.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;

// The owner's thread as the tests play it: steps posted from the writer wait
// here until the test runs them.
class Owner {
 public:
  PostStep Post() {
    return [this](std::function<void()> step) {
      std::lock_guard lock(mu_);
      steps_.push_back(std::move(step));
      posted_.notify_all();
      return true;
    };
  }
  // Runs the steps posted so far, waiting up to 20 s for `count` of them.
  bool RunSteps(std::size_t count) {
    for (std::size_t ran = 0; ran < count; ++ran) {
      std::function<void()> step;
      {
        std::unique_lock lock(mu_);
        if (!posted_.wait_for(lock, 20s, [this] { return !steps_.empty(); })) return false;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
    return true;
  }
  std::size_t Waiting() {
    std::lock_guard lock(mu_);
    return steps_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> steps_;
};

// The real system calls, with writes that wait at a gate until the test
// opens it, and a count of the files written.
class GatedFileSystem final : public FileSystem {
 public:
  std::expected<int, int> Open(const fs::path& path, int flags, mode_t mode) override {
    return real_->Open(path, flags, mode);
  }
  int Write(int fd, std::string_view data) override {
    {
      std::unique_lock lock(mu_);
      ++writing_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      ++writes_;
    }
    return real_->Write(fd, data);
  }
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

  void SetOpen(bool open) {
    std::lock_guard lock(mu_);
    open_ = open;
    changed_.notify_all();
  }
  // Waits until `n` writes have reached the gate.
  bool Reached(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 20s, [&] { return writing_ >= n; });
  }
  int Writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  const std::shared_ptr<FileSystem> real_ = PosixFileSystem();
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = true;
  int writing_ = 0;
  int writes_ = 0;
};

bool Enabled(const Store& store, std::string_view key) {
  for (const auto& item : store.State().Items) {
    if (item.Key == key) return item.Enabled;
  }
  ADD_FAILURE() << "no item " << key;
  return false;
}

class SavesTest : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path path_ = dir_ / "settings.json";
  std::shared_ptr<GatedFileSystem> files_ = std::make_shared<GatedFileSystem>();
  Owner owner_;
};

TEST_F(SavesTest, ANewerStateReplacesAPendingOneAndAnswersBothWithItsOutcome) {
  auto saves = BackgroundSaves(SettingsFile(path_, files_), owner_.Post());
  std::vector<std::string> heard;
  const auto record = [&](std::string name) {
    return [&heard, name](const Result<void>& outcome) {
      heard.push_back(name + (outcome ? " ok" : " failed"));
    };
  };
  files_->SetOpen(false);
  saves->Write("first", record("first"));
  ASSERT_TRUE(files_->Reached(1));  // the first is being written...
  saves->Write("second", record("second"));
  saves->Write("third", record("third"));  // ...and the second never will be
  EXPECT_EQ(owner_.Waiting(), 0u);
  files_->SetOpen(true);

  ASSERT_TRUE(owner_.RunSteps(2));
  EXPECT_EQ(heard, (std::vector<std::string>{"first ok", "second ok", "third ok"}));
  EXPECT_EQ(files_->Writes(), 2);
  EXPECT_EQ(ReadFile(path_), "third");
}

TEST_F(SavesTest, DestroyingWritesWhatIsPendingAndDeliversNothingLater) {
  int heard = 0;
  {
    auto saves = BackgroundSaves(SettingsFile(path_, files_), owner_.Post());
    files_->SetOpen(false);
    saves->Write("first", [&](const Result<void>&) { ++heard; });
    ASSERT_TRUE(files_->Reached(1));
    saves->Write("latest", [&](const Result<void>&) { ++heard; });
    files_->SetOpen(true);
  }
  EXPECT_EQ(ReadFile(path_), "latest");
  // The outcomes were posted, but their owner is gone: they do nothing.
  EXPECT_EQ(owner_.Waiting(), 2u);
  ASSERT_TRUE(owner_.RunSteps(2));
  EXPECT_EQ(heard, 0);
}

TEST_F(SavesTest, AStoreWithAWriterChangesAtOnceAndHearsTheSaveLater) {
  std::vector<bool> observed;
  auto made = newStore(path_, "",
                       {.files = files_,
                        .onSave = [&](const Result<void>& outcome) {
                          observed.push_back(outcome.has_value());
                        },
                        .post = owner_.Post()});
  ASSERT_TRUE(made.has_value());
  Store& store = **made;

  files_->SetOpen(false);
  std::vector<std::string> answers;
  ASSERT_TRUE(store.ToggleItem("blink", [&](const Result<void>& outcome) {
    answers.push_back(outcome ? "blink saved" : outcome.error().message);
  }));
  // In memory at once, on disk later: the caller did not wait.
  EXPECT_FALSE(Enabled(store, "blink"));
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(files_->Reached(1));
  ASSERT_TRUE(store.RecordCompletion("plank", [&](const Result<void>& outcome) {
    answers.push_back(outcome ? "plank saved" : outcome.error().message);
  }));
  // A refused change queues nothing.
  EXPECT_FALSE(store.DeleteItem("blink", [&](const Result<void>&) { answers.push_back("?"); }));
  files_->SetOpen(true);

  ASSERT_TRUE(owner_.RunSteps(2));
  EXPECT_EQ(answers, (std::vector<std::string>{"blink saved", "plank saved"}));
  EXPECT_TRUE(observed.empty());  // saves that work are no news
  auto reread = newStore(path_, ReadFile(path_));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ((*reread)->State().Stats, store.State().Stats);
  EXPECT_FALSE(Enabled(**reread, "blink"));
}

TEST_F(SavesTest, ManyChangesInARowEndWithTheLastStateOnDisk) {
  auto made = newStore(path_, "", {.files = files_, .post = owner_.Post()});
  ASSERT_TRUE(made.has_value());
  Store& store = **made;
  int answered = 0;
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(store.RecordCompletion(i % 2 == 0 ? "blink" : "plank",
                                       [&](const Result<void>& outcome) {
                                         EXPECT_TRUE(outcome.has_value());
                                         ++answered;
                                       }));
  }
  // However the writes were grouped, every change is answered.
  while (answered < 500) ASSERT_TRUE(owner_.RunSteps(1)) << answered << " answered";
  EXPECT_LE(files_->Writes(), 500);
  auto reread = newStore(path_, ReadFile(path_));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ((*reread)->State().Stats.Total, (DayCounts{{"blink", 250}, {"plank", 250}}));
}

}  // namespace
}  // namespace calmora::store
