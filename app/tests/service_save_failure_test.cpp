#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "app/service.h"
#include "eventlog/event_log.h"
#include "scheduler/scheduler.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"
#include "store/file_system.h"
#include "store/store.h"

namespace calmora::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::FakePlatform;
using shell::testing::TempDir;

// The real file system, except that every file opened for writing fails with
// `error` while it is set. Counts the failures it made; any thread.
class FailingDisk final : public store::FileSystem {
 public:
  std::atomic<int> error{EIO};
  std::atomic<int> failures{0};

  std::expected<int, int> Open(const fs::path& path, int flags, mode_t mode) override {
    if ((flags & (O_WRONLY | O_RDWR)) != 0 && error.load() != 0) {
      ++failures;
      return std::unexpected(error.load());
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

// strerror's text as the store's errors give it, in lower case.
std::string Why(int error) {
  std::string why = std::strerror(error);
  why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return why;
}

// How the store writes: during the change, or on its writer thread with the
// outcome posted back to the main loop, as the program does.
enum class Writer { kInPlace, kThread };

void PrintTo(Writer writer, std::ostream* out) {
  *out << (writer == Writer::kInPlace ? "in place" : "on the writer thread");
}

class ServiceSaveFailureTest : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    store::StoreOptions options{.files = disk_};
    if (GetParam() == Writer::kThread) {
      options.post = [this](std::function<void()> step) { return platform_.Post(std::move(step)); };
    }
    auto made = store::newStore(dir_.Path() / "settings.json", "", std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error().message;
    store_ = std::move(*made);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log");
    scheduler_ = std::make_unique<scheduler::Scheduler>(*store_, *log_, platform_,
                                                        [this] { (void)service_.changed(); });
    service_.Attach(*store_, *scheduler_);
    service_.Bind();
  }

  void TearDown() override {
    scheduler_.reset();
    store_.reset();  // joins the writer
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  std::string CustomKey() {
    const json state = json::parse(platform_.Call("Calmora.State").value());
    for (const auto& item : state["items"]) {
      if (item["isCustom"]) return item["key"];
    }
    return "";
  }

  TempDir dir_;
  FakePlatform platform_;
  Calmora service_{platform_};
  std::shared_ptr<FailingDisk> disk_ = std::make_shared<FailingDisk>();
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<eventlog::EventLog> log_;
  std::unique_ptr<scheduler::Scheduler> scheduler_;
};

// Every method of the pages, in an order in which each change has something
// to change, with a disk on which no save works: a method whose call made a
// save answers with that save's error, never with success, and no method
// answers success while a save it set off failed.
TEST_P(ServiceSaveFailureTest, NoChangeAnswersSuccessWhenItsSaveFailed) {
  const struct {
    std::string_view method;
    std::string args;  // "$custom" stands for the custom item's key
    bool saves;
  } cases[] = {
      {"Calmora.State", "[]", false},
      {"Calmora.Start", "[]", false},
      {"Calmora.ToggleItem", R"(["blink"])", true},
      {"Calmora.AddCustomItem", R"([{"title":"Tea","subtitle":"green"}])", true},
      {"Calmora.ToggleItem", R"(["$custom"])", true},
      {"Calmora.DeleteItem", R"(["$custom"])", true},
      {"Calmora.SetIntervalMinutes", "[40]", true},
      {"Calmora.SetIntervalMinutes", "[40]", true},  // the same value: saved all the same
      {"Calmora.SetLanguage", R"(["en"])", true},
      {"Calmora.SetActiveHours", R"(["mon,tue,wed,thu,fri","08:00","18:00"])", true},
      {"Calmora.Stop", "[]", false},
      {"Calmora.Dismiss", R"(["done"])", false},  // no card is open: nothing to count
      {"Calmora.Start", "[]", false},
  };
  for (const int error : {EIO, ENOSPC, EROFS}) {
    disk_->error = error;
    for (const auto& c : cases) {
      std::string args = c.args;
      if (const auto at = args.find("$custom"); at != std::string::npos) {
        args.replace(at, 7, CustomKey());
      }
      SCOPED_TRACE(std::string(c.method) + args + " errno " + std::to_string(error));
      const int failuresBefore = disk_->failures;
      const auto result = platform_.Call(c.method, args);
      const bool failedSave = disk_->failures > failuresBefore;
      EXPECT_EQ(failedSave, c.saves);
      if (c.saves || failedSave) {
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().message.find(Why(error)), std::string::npos)
            << result.error().message;
      } else {
        EXPECT_TRUE(result.has_value()) << result.error().message;
      }
    }
  }
  EXPECT_FALSE(fs::exists(store_->Path()));
}

// Done on a card counts a completion, which is saved: refused by the disk,
// the answer is the error.
TEST_P(ServiceSaveFailureTest, DoneOnACardAnswersTheFailedSave) {
  ASSERT_TRUE(platform_.Call("Calmora.Start").has_value());
  ASSERT_TRUE(platform_.FireNextTimer());
  ASSERT_EQ(platform_.OpenWindows().size(), 1u);
  disk_->error = ENOSPC;
  const auto result = platform_.Call("Calmora.Dismiss", R"(["done"])");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find(Why(ENOSPC)), std::string::npos) << result.error().message;
  // The count is kept for the next save that works.
  EXPECT_EQ(store_->State().Stats.Total.size(), 1u);
  disk_->error = 0;
  ASSERT_EQ(platform_.Call("Calmora.SetIntervalMinutes", "[30]").value(), "null");
  EXPECT_TRUE(fs::exists(store_->Path()));
}

INSTANTIATE_TEST_SUITE_P(Writers, ServiceSaveFailureTest,
                         ::testing::Values(Writer::kInPlace, Writer::kThread),
                         [](const ::testing::TestParamInfo<Writer>& param) {
                           return param.param == Writer::kInPlace ? "InPlace" : "Thread";
                         });

}  // namespace
}  // namespace calmora::app
