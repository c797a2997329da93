#include "shell/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
