#include "store/desktop_language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "store/store.h"
#include "test_support.h"

namespace calmora::store {
namespace {

TEST(DesktopLanguageTest, FollowsTheLocaleAsGettextDoes) {
  const struct {
    std::map<std::string, std::string> env;
    const char* language;
  } cases[] = {
      {{}, "zh"},
      {{{"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LANG", "zh_CN.UTF-8"}}, "zh"},
      {{{"LANG", "zh_TW"}}, "zh"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "zu_ZA.UTF-8"}}, "en"},  // not "zh" for starting with a z
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "fr_FR"}}, "en"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, "zh"},
      {{{"LANG", ""}, {"LC_MESSAGES", ""}}, "zh"},  // set but empty counts as not set
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, "zh"},
      {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en:zh"}}, "en"},
      {{{"LANGUAGE", "en"}}, "en"},
      // The C locale chooses no language, whatever LANGUAGE asks.
      {{{"LANG", "C"}}, "zh"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}, "zh"},
      {{{"LANG", "POSIX"}}, "zh"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
    const auto reader = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(DesktopLanguage(reader), c.language) << label;
  }
}

// The desktop's language only speaks when no settings file does, and is
// stored with the first change, as any other.
TEST(DesktopLanguageTest, AFirstStartSpeaksTheDesktopsLanguageAndAFileAlwaysWins) {
  testing::TempDir home;
  testing::ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
  testing::ScopedEnv lang("LANG", "en_US.UTF-8");
  testing::ScopedEnv all("LC_ALL", std::nullopt);
  testing::ScopedEnv messages("LC_MESSAGES", std::nullopt);
  testing::ScopedEnv language("LANGUAGE", std::nullopt);

  auto first = OpenStore();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE((*first)->FirstStart());
  EXPECT_EQ((*first)->Language(), "en");
  EXPECT_FALSE(std::filesystem::exists((*first)->Path()));

  testing::WriteFile((*first)->Path(), R"({"language": "zh"})");
  auto later = OpenStore();
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE((*later)->FirstStart());
  EXPECT_EQ((*later)->Language(), "zh");

  // A file without a language is not a first start either: Chinese, as before.
  testing::WriteFile((*first)->Path(), "{}");
  auto unsaid = OpenStore();
  ASSERT_TRUE(unsaid.has_value());
  EXPECT_EQ((*unsaid)->Language(), "zh");
}

}  // namespace
}  // namespace calmora::store
