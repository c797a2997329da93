#include "shell/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "shell/testing/scoped_env.h"
#include "shell/testing/temp_dir.h"

namespace calmora::shell {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Whether another process can take the lock at `path` now.
bool FreeForAnotherProcess(const std::filesystem::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = TakeInstanceLock(path);
    ::_exit(lock && lock->has_value() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceLockTest, OneHolderAtATimeUntilItLetsGo) {
  TempDir dir;
  const auto path = dir.Path() / "calmora.lock";
  {
    auto first = TakeInstanceLock(path);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(first->has_value());
    EXPECT_FALSE(FreeForAnotherProcess(path));
  }
  EXPECT_TRUE(FreeForAnotherProcess(path));
}

// A later start waits for a copy that is on its way out, and only so long.
TEST(InstanceLockTest, WaitingTakesTheLockOnceItsHolderLetsGo) {
  using namespace std::chrono_literals;
  TempDir dir;
  const auto path = dir.Path() / "calmora.lock";
  const struct {
    std::chrono::milliseconds heldFor;
    std::chrono::milliseconds patience;
    bool taken;
  } cases[] = {
      {0ms, 0ms, true},  // free at once: no wait at all
      {0ms, 200ms, true},
      {60ms, 2000ms, true},    // let go while the later start waits
      {5000ms, 100ms, false},  // still held when the patience ends
  };
  for (const auto& c : cases) {
    std::optional<InstanceLock> held;
    if (c.heldFor > 0ms) held.emplace(std::move(**TakeInstanceLock(path)));
    // Another open file of this process conflicts with the holder's lock, as
    // another process's would.
    std::thread letGo([&] {
      if (c.heldFor < 1000ms) {
        std::this_thread::sleep_for(c.heldFor);
        held.reset();
      }
    });
    const auto started = std::chrono::steady_clock::now();
    auto lock = WaitForInstanceLock(path, c.patience);
    const auto waited = std::chrono::steady_clock::now() - started;
    letGo.join();
    ASSERT_TRUE(lock.has_value()) << lock.error().message;
    EXPECT_EQ(lock->has_value(), c.taken) << c.heldFor.count();
    if (!c.taken) {
      EXPECT_GE(waited, c.patience);
      EXPECT_LT(waited, c.patience + 1000ms);
    }
    held.reset();
  }
}

TEST(InstanceLockTest, AFileThatCannotBeOpenedIsAnError) {
  TempDir dir;
  std::filesystem::create_symlink(dir.Path() / "elsewhere", dir.Path() / "calmora.lock");
  const auto lock = TakeInstanceLock(dir.Path() / "calmora.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_NE(lock.error().message.find("calmora.lock"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere"));
}

TEST(InstanceLockTest, LivesInTheRuntimeFolderElseInTheDataFolder) {
  TempDir dir;
  const ScopedEnv home("HOME", dir.Path().string());
  const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(InstanceLockPath(), std::filesystem::path("/run/user/1000/calmora.lock"));
  }
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/run")}) {
    const ScopedEnv unset("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(InstanceLockPath(), dir.Path() / ".config" / "Calmora" / "instance.lock");
  }
}

}  // namespace
}  // namespace calmora::shell
