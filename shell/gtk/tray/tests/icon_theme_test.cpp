/*
 * Tests WriteIconTheme against a scratch runtime folder: where both copies land and the mode of
 * each folder made, that the same bytes leave the file in place while new bytes replace it, and
 * that links, folders of another user or writable by others, and a file in the folder's place are
 * never followed, with an error that names the refused path. A file outside the runtime folder
 * must keep its contents in every case.
 */
#include "shell/gtk/tray/icon_theme.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "shell/testing/temp_dir.h"

namespace calmora::shell::gtk {
namespace {

namespace fs = std::filesystem;
using shell::testing::TempDir;

constexpr std::string_view kSvg = "<svg>icon</svg>";

// A missing file reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// lstat, so a link's own inode is taken rather than its target's; 0 when the path does not exist.
ino_t Inode(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(IconThemeTest, WritesBothCopiesInFoldersOfTheUsersOwn) {
  TempDir runtime;
  const auto theme = WriteIconTheme(runtime.Path(), "calmora-symbolic.svg", kSvg);
  ASSERT_TRUE(theme.has_value()) << theme.error().message;
  EXPECT_EQ(*theme, runtime.Path() / "calmora" / "icons");
  const fs::path apps = *theme / "hicolor" / "scalable" / "apps";
  EXPECT_EQ(Read(apps / "calmora-symbolic.svg"), kSvg);
  EXPECT_EQ(Read(*theme / "calmora-symbolic.svg"), kSvg);
  // Walks up from apps to just below the runtime folder: apps, scalable, hicolor, icons and
  // calmora must each be exactly 0700.
  for (fs::path folder = apps; folder != runtime.Path(); folder = folder.parent_path()) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // The temporary file must have been renamed into place, not left behind.
  EXPECT_FALSE(fs::exists(*theme / "calmora-symbolic.svg.tmp"));

  // The same bytes again: nothing is written; other bytes replace the file.
  const ino_t first = Inode(*theme / "calmora-symbolic.svg");
  ASSERT_TRUE(WriteIconTheme(runtime.Path(), "calmora-symbolic.svg", kSvg).has_value());
  EXPECT_EQ(Inode(*theme / "calmora-symbolic.svg"), first);
  ASSERT_TRUE(WriteIconTheme(runtime.Path(), "calmora-symbolic.svg", "<svg/>").has_value());
  EXPECT_EQ(Read(*theme / "calmora-symbolic.svg"), "<svg/>");
}

// What may lie in wait in the runtime folder, which every program of the
// session can write to: never followed, and either replaced or refused.
TEST(IconThemeTest, NothingPlantedInTheRuntimeFolderIsFollowed) {
  // Each case names the setup, plants it, and gives the expected refusal or null for success.
  const struct {
    const char* name;
    // Plants something in `runtime`; `victim` is a file outside it.
    std::function<void(const fs::path& runtime, const fs::path& victim)> plant;
    const char* refusal;  // the error's end, or null when the icon is written
    const char* refused;  // the folder the error names, under the runtime folder
  } cases[] = {
      {"a link where the temporary file goes",
       [](const fs::path& r, const fs::path& victim) {
         fs::create_directories(r / "calmora/icons/hicolor/scalable/apps");
         fs::create_symlink(victim, r / "calmora/icons/hicolor/scalable/apps/x.svg.tmp");
         fs::create_symlink(victim, r / "calmora/icons/x.svg.tmp");
       },
       nullptr, nullptr},
      {"a link in the icon's place",
       [](const fs::path& r, const fs::path& victim) {
         fs::create_directories(r / "calmora/icons");
         fs::create_symlink(victim, r / "calmora/icons/x.svg");
       },
       nullptr, nullptr},
      {"a stale temporary file",
       [](const fs::path& r, const fs::path&) {
         fs::create_directories(r / "calmora/icons");
         Write(r / "calmora/icons/x.svg.tmp", "half");
       },
       nullptr, nullptr},
      {"calmora a link to a folder",
       [](const fs::path& r, const fs::path& victim) {
         fs::create_directories(victim.parent_path() / "elsewhere");
         fs::create_directory_symlink(victim.parent_path() / "elsewhere", r / "calmora");
       },
       "is a symbolic link", "calmora"},
      {"icons a link to a folder",
       [](const fs::path& r, const fs::path& victim) {
         fs::create_directories(r / "calmora");
         fs::create_directories(victim.parent_path() / "elsewhere");
         fs::create_directory_symlink(victim.parent_path() / "elsewhere", r / "calmora/icons");
       },
       "is a symbolic link", "calmora/icons"},
      {"calmora open to all",
       [](const fs::path& r, const fs::path&) {
         fs::create_directories(r / "calmora");
         fs::permissions(r / "calmora", fs::perms::all);
       },
       "is writable by others", "calmora"},
      {"calmora writable by its group",
       [](const fs::path& r, const fs::path&) {
         fs::create_directories(r / "calmora");
         fs::permissions(r / "calmora", fs::perms::owner_all | fs::perms::group_all);
       },
       "is writable by others", "calmora"},
      {"calmora a file", [](const fs::path& r, const fs::path&) { Write(r / "calmora", "x"); },
       ": not a directory", "calmora"},
  };
  // Each case gets a fresh top folder, with runtime at top/run and the victim beside it, so a link
  // out of the runtime folder can only reach the victim or top/elsewhere.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    const fs::path runtime = top.Path() / "run";
    fs::create_directory(runtime);
    const fs::path victim = top.Path() / "precious.txt";
    Write(victim, "not yours");
    c.plant(runtime, victim);
    const auto theme = WriteIconTheme(runtime, "x.svg", kSvg);
    EXPECT_EQ(Read(victim), "not yours");
    if (!c.refusal) {
      ASSERT_TRUE(theme.has_value()) << theme.error().message;
      // Both copies must end up as regular files holding the icon, not as links, with no temporary
      // file left beside them.
      for (const fs::path& icon : {*theme / "x.svg", *theme / "hicolor/scalable/apps/x.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(icon))) << icon;
        EXPECT_EQ(Read(icon), kSvg) << icon;
        EXPECT_FALSE(fs::exists(fs::symlink_status(icon.string() + ".tmp"))) << icon;
      }
      continue;
    }
    ASSERT_FALSE(theme.has_value());
    // The error must begin with the full path of the refused folder and end with the reason.
    const std::string named = (runtime / c.refused).string();
    EXPECT_EQ(theme.error().message.substr(0, named.size()), named);
    EXPECT_TRUE(theme.error().message.ends_with(c.refusal)) << theme.error().message;
    // A refused link to elsewhere must have had nothing written through it.
    if (fs::exists(top.Path() / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(top.Path() / "elsewhere"));
    }
  }
}

TEST(IconThemeTest, AFolderOfAnotherUsersIsRefused) {
  const passwd* nobody = ::getpwnam("nobody");
  // Giving a folder to another user needs root and a nobody account, so the test is skipped
  // without them.
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "giving a folder away needs root";
  TempDir runtime;
  fs::create_directory(runtime.Path() / "calmora");
  ASSERT_EQ(::chown((runtime.Path() / "calmora").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const auto theme = WriteIconTheme(runtime.Path(), "x.svg", kSvg);
  ASSERT_FALSE(theme.has_value());
  EXPECT_EQ(theme.error().message,
            (runtime.Path() / "calmora").string() + " is not owned by this user");
  // The refusal comes before anything is made inside the folder.
  EXPECT_TRUE(fs::is_empty(runtime.Path() / "calmora"));
}

TEST(IconThemeTest, APathThatIsNotUtf8IsEscapedInTheError) {
  TempDir top;
  // 0xff is never valid in UTF-8; the message must show it as the four characters backslash, x, f,
  // f rather than the raw byte.
  const fs::path runtime = top.Path() / "run-\xff";
  fs::create_directory(runtime);
  // calmora is a link to top, so the error is about the link itself.
  fs::create_directory_symlink(top.Path(), runtime / "calmora");
  const auto theme = WriteIconTheme(runtime, "x.svg", kSvg);
  ASSERT_FALSE(theme.has_value());
  EXPECT_EQ(theme.error().message, top.Path().string() + "/run-\\xff/calmora is a symbolic link");
}

}  // namespace
}  // namespace calmora::shell::gtk
