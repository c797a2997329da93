/*
 * Tests for ConfigFolder, DataFolder and LogFolder, each run with a fresh temporary folder as
 * HOME. Every test sets HOME and the XDG variables through ScopedEnv, which puts them back when
 * the test ends, so no test sees another's environment. The tests check the paths returned, which
 * folders get made and with what modes, and the exact error messages.
 */
#include "shell/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/testing/scoped_env.h"
#include "shell/testing/temp_dir.h"

namespace calmora::shell {
namespace {

namespace fs = std::filesystem;

using shell::testing::ScopedEnv;
using shell::testing::TempDir;

// temp_ must be declared before home_: members start in declaration order, so home_ copies the
// path of a folder that already exists.
class FoldersTest : public ::testing::Test {
 protected:
  TempDir temp_;
  const fs::path home_ = temp_.Path();
};

// The mask 07777 keeps the permission bits and the setuid, setgid and sticky bits but drops the
// file-type bits, so the result compares directly with values like 0755.
mode_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(FoldersTest, DefaultsUnderHome) {
  ScopedEnv home("HOME", home_.string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  ::umask(022);

  EXPECT_EQ(ConfigFolder().value(), home_ / ".config");
  EXPECT_FALSE(fs::exists(home_ / ".config"));  // looked up, not created

  auto data = DataFolder();
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(*data, home_ / ".config" / "Calmora");
  EXPECT_TRUE(fs::is_directory(*data));
  // With the umask of 022 set above, 0755 is expected for both the new folder and the .config made
  // above it.
  EXPECT_EQ(Mode(*data), 0755u);
  EXPECT_EQ(Mode(home_ / ".config"), 0755u);

  auto logs = LogFolder();
  ASSERT_TRUE(logs) << logs.error().message;
  EXPECT_EQ(*logs, home_ / ".local" / "state" / "Calmora");
  EXPECT_TRUE(fs::is_directory(*logs));
}

TEST_F(FoldersTest, AbsoluteXdgVariablesWinRelativeOnesAreIgnored) {
  ScopedEnv home("HOME", home_.string());
  ScopedEnv config("XDG_CONFIG_HOME", (home_ / "cfg").string());
  ScopedEnv state("XDG_STATE_HOME", "relative/state");

  EXPECT_EQ(DataFolder().value(), home_ / "cfg" / "Calmora");
  // XDG_STATE_HOME holds a relative path here, so the log folder falls back to HOME/.local/state.
  EXPECT_EQ(LogFolder().value(), home_ / ".local" / "state" / "Calmora");
}

TEST_F(FoldersTest, NoHomeIsAnError) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);

  // Each of the three lookups must fail when HOME is unset, and each message must name $HOME.
  for (auto result : {ConfigFolder(), DataFolder(), LogFolder()}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("$HOME"), std::string::npos) << result.error().message;
  }
}

TEST_F(FoldersTest, AFileInTheWayIsAnError) {
  ScopedEnv home("HOME", home_.string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  fs::create_directories(home_ / ".config");
  {
    // An empty regular file takes the place where the data folder should be.
    std::FILE* f = std::fopen((home_ / ".config" / "Calmora").c_str(), "w");
    std::fclose(f);
  }

  auto data = DataFolder();
  ASSERT_FALSE(data);
  EXPECT_NE(data.error().message.find("Calmora"), std::string::npos) << data.error().message;
}

// The system's reasons come in lower case, like every other error message.
TEST_F(FoldersTest, AFolderThatCannotBeMadeIsAnErrorInLowerCase) {
  ScopedEnv home("HOME", home_.string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  {
    // .config is a file: the folder under it cannot be made.
    std::FILE* f = std::fopen((home_ / ".config").c_str(), "w");
    std::fclose(f);
  }
  auto data = DataFolder();
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message,
            "mkdir " + (home_ / ".config" / "Calmora").string() + ": not a directory");
}

TEST_F(FoldersTest, AFolderWithoutWritePermissionIsAnErrorInLowerCase) {
  // Root ignores permission bits, so the mkdir would succeed and the test could not fail as
  // expected.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  ScopedEnv state("XDG_STATE_HOME", (home_ / "locked").string());
  fs::create_directories(home_ / "locked");
  // Read and search are allowed but not write, so nothing can be made inside; TempDir gives owner
  // permissions back before removing it.
  fs::permissions(home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto logs = LogFolder();
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error().message,
            "mkdir " + (home_ / "locked" / "Calmora").string() + ": permission denied");
}

}  // namespace
}  // namespace calmora::shell
