/*
 * Tests the notice shown on first start. Its text is chosen by language and by whether the desktop
 * shows tray icons. A mark named first-start-notice-given, in the settings file's folder, records
 * that the notice was given. Each fixture test works in a fresh temporary folder that is removed
 * afterwards.
 */
#include "app/first_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace calmora::app {
namespace {

namespace fs = std::filesystem;

class FirstStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "calmora-first-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder, so the pattern must be a writable
    // buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST(FirstStartNoticeTest, SaysWhereCalmoraLivesInEitherLanguage) {
  const struct {
    const char* language;
    bool inTray;
    const char* body;
  } cases[] = {
      {"en", true, "Calmora is running in the tray. Click its icon to see the next break."},
      {"zh", true, "Calmora 正在托盘中运行。点击它的图标，查看下次休息。"},
      {"", true, "Calmora 正在托盘中运行。点击它的图标，查看下次休息。"},
      {"en", false,
       "Calmora is running, but this desktop shows no tray icons. On GNOME, turn on the "
       "AppIndicator extension to see its icon."},
  };
  for (const auto& c : cases) {
    const Notice notice = FirstStartNotice(c.language, c.inTray);
    EXPECT_EQ(notice.summary, "Calmora");
    EXPECT_EQ(notice.body, c.body) << c.language << " " << c.inTray;
  }
}

TEST_F(FirstStartTest, TheNoticeIsGivenOnceEvenBeforeAnySettingsFile) {
  const fs::path settings = root_ / "calmora" / "settings.json";
  EXPECT_FALSE(FirstStartNoticeGiven(settings));
  // The settings folder need not exist: marking creates it, but not the settings file.
  MarkFirstStartNoticeGiven(settings);  // makes the folder
  EXPECT_TRUE(FirstStartNoticeGiven(settings));
  EXPECT_FALSE(fs::exists(settings)) << "the settings file is written with the first change only";
  MarkFirstStartNoticeGiven(settings);  // a second mark changes nothing
  EXPECT_TRUE(FirstStartNoticeGiven(settings));
}

TEST_F(FirstStartTest, TheMarkIsNeverWrittenThroughALink) {
  const fs::path folder = root_ / "calmora";
  fs::create_directories(folder);
  const fs::path target = root_ / "elsewhere";
  // The link points at a path that does not exist.
  fs::create_symlink(target, folder / "first-start-notice-given");
  // A dangling link counts as the mark (nothing is said twice) and is left.
  EXPECT_TRUE(FirstStartNoticeGiven(folder / "settings.json"));
  MarkFirstStartNoticeGiven(folder / "settings.json");
  // Marking does not follow the link to create its target.
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace calmora::app
