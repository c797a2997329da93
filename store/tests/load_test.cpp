/*
 * Tests how a store comes into being: newStore from raw settings bytes, and OpenStore from the
 * files under a private configuration folder. The newStore tests check the defaults, the limits
 * applied while reading (interval, language, number of custom items), how custom items that carry
 * an older built-in title are folded into that item along with their counts, how clashing keys are
 * renamed, and that the largest state a store can hold writes back within kMaxSettingsBytes. The
 * OpenStore tests check which file is read, that the older location is only a read-only fallback,
 * that opening writes nothing, and the exact errors for paths that hold no readable regular file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/store.h"
#include "test_support.h"

namespace calmora::store {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Builds from bytes alone; the path is only where saves would go. On failure the bytes and the
// error message are reported and nullptr is returned, so each caller's ASSERT_TRUE(store) ends the
// test there.
std::unique_ptr<Store> MustBuild(std::string_view data,
                                 std::filesystem::path path = "/nonexistent") {
  auto store = newStore(std::move(path), data);
  EXPECT_TRUE(store.has_value()) << data << "\n" << (store ? "" : store.error().message);
  return store ? std::move(*store) : nullptr;
}

// Returns a pointer into state.Items, valid only while that State lives; nullptr means no item has
// the key.
const NotifyItem* Find(const State& state, std::string_view key) {
  for (const auto& item : state.Items) {
    if (item.Key == key) return &item;
  }
  return nullptr;
}

TEST(NewStoreTest, EmptyDataGivesDefaults) {
  auto store = MustBuild("");
  ASSERT_TRUE(store);
  const State state = store->State();
  auto catalog = BuiltinItems();
  ASSERT_TRUE(catalog.has_value());
  // Equal to the catalog means every built-in item is enabled and there is no custom item.
  EXPECT_EQ(state.Items, *catalog);
  EXPECT_EQ(state.IntervalMinutes, 25);
  EXPECT_EQ(state.Language, "zh");
  EXPECT_TRUE(state.Stats.Daily.empty());
  EXPECT_TRUE(state.Stats.Total.empty());
  // State() never fills Running or Next; those come from the scheduler.
  EXPECT_FALSE(state.Running);
  EXPECT_FALSE(state.Next.has_value());
}

TEST(NewStoreTest, AppliesItemStatesOfBothFormsToBuiltinItemsOnly) {
  // item_states takes a bare bool or an object with enabled. Entries for a custom item's key or an
  // unknown key are ignored: custom-a stays enabled from its own entry, and squat true changes
  // nothing because built-in items start enabled.
  auto store = MustBuild(R"({
    "item_states": {"blink": false, "plank": {"enabled": false}, "squat": true, "custom-a": false,
                    "unknown-key": false},
    "custom_items": [{"key": "custom-a", "title": {"zh": "a", "en": "a"}, "enabled": true}]
  })");
  ASSERT_TRUE(store);
  const State state = store->State();
  for (const auto& item : state.Items) {
    const bool off = item.Key == "blink" || item.Key == "plank";
    EXPECT_EQ(item.Enabled, !off) << item.Key;
  }
  // Exactly one custom item, placed after the whole catalog.
  ASSERT_EQ(state.Items.size(), BuiltinItems()->size() + 1);
  EXPECT_EQ(state.Items.back().Key, "custom-a");
  EXPECT_TRUE(state.Items.back().IsCustom);  // set even though the file left it out
  EXPECT_TRUE(state.Items.back().Enabled);
}

TEST(NewStoreTest, KeepsCustomItemsInDocumentOrderAfterTheCatalog) {
  // custom-b has no en title, subtitle or font colour, which read as empty strings; the file's
  // isCustom false on custom-a is overridden to true.
  auto store = MustBuild(R"({"custom_items": [
    {"key": "custom-b", "title": {"zh": "B"}, "enabled": false, "backgroundColor": "#1"},
    {"key": "custom-a", "title": {"zh": "A"}, "enabled": true, "isCustom": false}
  ]})");
  ASSERT_TRUE(store);
  const State state = store->State();
  auto catalog = BuiltinItems();
  ASSERT_TRUE(catalog.has_value());
  const std::size_t n = catalog->size();
  ASSERT_EQ(state.Items.size(), n + 2);
  // The catalog comes first, unchanged, then the custom items in the file's order.
  EXPECT_EQ(std::vector<NotifyItem>(state.Items.begin(), state.Items.begin() + n), *catalog);
  EXPECT_EQ(state.Items[n], (NotifyItem{.Key = "custom-b",
                                        .Title = {"B", ""},
                                        .Subtitle = {},
                                        .Enabled = false,
                                        .BackgroundColor = "#1",
                                        .FontColor = "",
                                        .IsCustom = true}));
  EXPECT_EQ(state.Items[n + 1].Key, "custom-a");
  EXPECT_TRUE(state.Items[n + 1].IsCustom);
}

TEST(NewStoreTest, IntervalFromTheFile) {
  // A missing, null, zero or negative interval gives the default 25. Positive values up to
  // kMaxIntervalMinutes are kept, and anything larger, even INT64_MAX, is lowered to that maximum
  // rather than refused.
  const struct {
    const char* json;
    std::int64_t want;
  } cases[] = {
      {R"({})", 25},
      {R"({"interval_minutes": null})", 25},
      {R"({"interval_minutes": 0})", 25},
      {R"({"interval_minutes": -5})", 25},
      {R"({"interval_minutes": 1})", 1},
      {R"({"interval_minutes": 90})", 90},
      {R"({"interval_minutes": 1336720})", 1336720},
      {R"({"interval_minutes": 1336721})", kMaxIntervalMinutes},
      {R"({"interval_minutes": 9223372036854775807})", kMaxIntervalMinutes},
  };
  for (const auto& c : cases) {
    auto store = MustBuild(c.json);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->State().IntervalMinutes, c.want) << c.json;
  }
}

TEST(NewStoreTest, LanguageFromTheFile) {
  // Only the exact strings "en" and "zh" are taken; any other string, including one that differs
  // in case or has a leading space, gives "zh".
  const struct {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({})", "zh"},
      {R"({"language": "en"})", "en"},
      {R"({"language": "zh"})", "zh"},
      {R"({"language": "fr"})", "zh"},
      {R"({"language": "EN"})", "zh"},
      {R"({"language": ""})", "zh"},
      {R"({"language": " en"})", "zh"},
  };
  for (const auto& c : cases) {
    auto store = MustBuild(c.json);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Language(), c.want) << c.json;
  }
}

TEST(NewStoreTest, TakesStatisticsAsStored) {
  // Counts are kept as stored, even under a key no item has (custom-gone), and a null day stays as
  // an absent table (nullopt) rather than being dropped or emptied.
  auto store = MustBuild(R"({"stats_data": {
    "daily": {"2019-01-01": {"blink": 4, "custom-gone": 2}, "2019-01-02": null},
    "total": {"blink": 99, "custom-gone": 2}
  }})");
  ASSERT_TRUE(store);
  const StatsData stats = store->State().Stats;
  EXPECT_EQ(stats.Daily.at("2019-01-01"), (DayCounts{{"blink", 4}, {"custom-gone", 2}}));
  EXPECT_FALSE(stats.Daily.at("2019-01-02").has_value());
  EXPECT_EQ(stats.Total, (DayCounts{{"blink", 99}, {"custom-gone", 2}}));
}

// Custom items that carry an older title of a built-in item.
struct FoldCase {
  // Used as the suffix of the test name, so it must be a valid identifier and unique.
  const char* name;
  const char* json;
  std::vector<std::string> customKeys;  // custom items left, in order
  std::map<std::string, bool> enabled;  // built-in items to check
  // The whole statistics expected after loading, compared with == so a count that moved wrongly or
  // vanished fails.
  StatsData stats;
};

class FoldTest : public ::testing::TestWithParam<FoldCase> {};

// When two custom items fold into one key the built-in item is enabled if any of them was
// (TwoIntoOneKeyEnabledWins), and a custom item with no enabled member counts as disabled
// (TwoDisabledStayDisabled). A custom item that already carries the built-in key adds its counts
// once, leaving 4 and not 8, and a sum that would pass INT64_MAX stops at INT64_MAX instead of
// wrapping.
TEST_P(FoldTest, FoldsIntoBuiltinItems) {
  const FoldCase& c = GetParam();
  auto store = MustBuild(c.json);
  ASSERT_TRUE(store);
  const State state = store->State();
  // Custom keys in State order, compared with the expected list of items left.
  std::vector<std::string> custom;
  for (const auto& item : state.Items) {
    if (item.IsCustom) custom.push_back(item.Key);
  }
  EXPECT_EQ(custom, c.customKeys);
  for (const auto& [key, enabled] : c.enabled) {
    const NotifyItem* item = Find(state, key);
    ASSERT_NE(item, nullptr) << key;
    EXPECT_EQ(item->Enabled, enabled) << key;
  }
  EXPECT_EQ(state.Stats, c.stats);
}

// A custom item whose zh title, with spaces around it trimmed, is an older built-in title is
// removed: its counts are added to the built-in key per day and in total, and its enabled state
// passes to the built-in item. English titles play no part, and when item_states already names the
// built-in item nothing is folded. In the first case 2025-03-07 gives 2 + 1 = 3, 2025-03-08 gives
// 3, the total 5 + 1 = 6, and the null day stays null.
INSTANTIATE_TEST_SUITE_P(
    Load, FoldTest,
    ::testing::Values(
        FoldCase{
            "OlderWordingWithCountsAddedToExisting",
            R"({"custom_items": [{"key": "custom-old", "title": {"zh": "爬五层楼梯"}, "enabled": false}],
                "stats_data": {"daily": {"2025-03-07": {"custom-old": 2, "stair-climb": 1},
                                         "2025-03-08": {"custom-old": 3},
                                         "2025-03-09": null,
                                         "2025-03-10": {"blink": 1}},
                               "total": {"custom-old": 5, "stair-climb": 1}}})",
            {},
            {{"stair-climb", false}},
            StatsData{.Daily = {{"2025-03-07", DayCounts{{"stair-climb", 3}}},
                                {"2025-03-08", DayCounts{{"stair-climb", 3}}},
                                {"2025-03-09", std::nullopt},
                                {"2025-03-10", DayCounts{{"blink", 1}}}},
                      .Total = {{"stair-climb", 6}}}},
        FoldCase{
            "TitleWithSpacesAround",
            R"({"custom_items": [{"key": "custom-s", "title": {"zh": " 爬楼梯\u3000", "en": "x"}, "enabled": true}]})",
            {},
            {{"stair-climb", true}},
            {}},
        FoldCase{
            "EnglishTitlePlaysNoPart",
            R"({"custom_items": [{"key": "custom-e", "title": {"zh": "Take the Stairs", "en": "Take the Stairs"}}]})",
            {"custom-e"},
            {{"stair-climb", true}},
            {}},
        FoldCase{"TwoIntoOneKeyEnabledWins",
                 R"({"custom_items": [
                  {"key": "custom-1", "title": {"zh": "爬楼梯"}, "enabled": false},
                  {"key": "custom-keep", "title": {"zh": "keep"}, "enabled": true},
                  {"key": "custom-2", "title": {"zh": "爬五层楼梯"}, "enabled": true}],
                "stats_data": {"daily": {"2025-01-01": {"custom-1": 1, "custom-2": 2}},
                               "total": {"custom-1": 1, "custom-2": 2, "custom-keep": 4}}})",
                 {"custom-keep"},
                 {{"stair-climb", true}},
                 StatsData{.Daily = {{"2025-01-01", DayCounts{{"stair-climb", 3}}}},
                           .Total = {{"custom-keep", 4}, {"stair-climb", 3}}}},
        FoldCase{
            "TwoDisabledStayDisabled",
            R"({"custom_items": [{"key": "custom-1", "title": {"zh": "下巴内收"}, "enabled": false},
                                 {"key": "custom-2", "title": {"zh": "下巴内收"}}]})",
            {},
            {{"chin-tuck", false}},
            {}},
        FoldCase{"ItemStatesAlreadyHasIt",
                 R"({"item_states": {"wall-angel": true},
                "custom_items": [{"key": "custom-w", "title": {"zh": "靠墙天使"}, "enabled": false}],
                "stats_data": {"daily": {"2025-01-01": {"custom-w": 1}}, "total": {"custom-w": 1}}})",
                 {"custom-w"},
                 {{"wall-angel", true}},
                 StatsData{.Daily = {{"2025-01-01", DayCounts{{"custom-w", 1}}}},
                           .Total = {{"custom-w", 1}}}},
        FoldCase{"ItemStatesHasItDisabled",
                 R"({"item_states": {"side-shoulder-stretch": false},
                "custom_items": [{"key": "custom-w", "title": {"zh": "侧肩拉伸"}, "enabled": true}]})",
                 {"custom-w"},
                 {{"side-shoulder-stretch", false}},
                 {}},
        FoldCase{
            "WallAngelCountsAdded",
            R"({"custom_items": [{"key": "custom-w", "title": {"zh": "靠墙天使"}, "enabled": false}],
                "stats_data": {"daily": {"2025-01-01": {"custom-w": 2, "wall-angel": 5}},
                               "total": {"custom-w": 2, "wall-angel": 5}}})",
            {},
            {{"wall-angel", false}},
            StatsData{.Daily = {{"2025-01-01", DayCounts{{"wall-angel", 7}}}},
                      .Total = {{"wall-angel", 7}}}},
        FoldCase{
            "CustomItemWithTheBuiltinKeyKeepsItsCounts",
            R"({"custom_items": [{"key": "wall-angel", "title": {"zh": "靠墙天使"}, "enabled": true}],
                "stats_data": {"total": {"wall-angel": 4}}})",
            {},
            {{"wall-angel", true}},
            StatsData{.Daily = {}, .Total = {{"wall-angel", 4}}}},
        FoldCase{"CountsNeverWrapAround",
                 R"({"custom_items": [{"key": "custom-big", "title": {"zh": "爬楼梯"}}],
                "stats_data": {"total": {"custom-big": 9223372036854775807, "stair-climb": 1}}})",
                 {},
                 {},
                 StatsData{.Daily = {}, .Total = {{"stair-climb", INT64_MAX}}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Each custom item can be switched and deleted on its own: one whose key is
// taken by a built-in item or an earlier custom item (or is empty) gets a
// fresh key; the counts stay under the key they were made under.
TEST(NewStoreTest, ACustomItemWithATakenKeyGetsAFreshOne) {
  // The first custom item takes built-in blink's key, the third repeats custom-a, and the fourth
  // has no key at all. Those three get fresh keys, while the first custom-a keeps its own; the
  // stored count under blink stays with the built-in item.
  auto store = MustBuild(R"({
    "custom_items": [{"key": "blink", "title": {"zh": "眨眼", "en": "mine"}, "enabled": false},
                     {"key": "custom-a", "title": {"zh": "a", "en": "a"}},
                     {"key": "custom-a", "title": {"zh": "b", "en": "b"}},
                     {}],
    "stats_data": {"total": {"blink": 3}}
  })");
  ASSERT_TRUE(store);
  const State state = store->State();
  std::vector<std::string> custom;
  for (const auto& item : state.Items) {
    if (item.IsCustom) custom.push_back(item.Key);
  }
  ASSERT_EQ(custom.size(), 4u);
  EXPECT_EQ(custom[1], "custom-a");
  // Positions 0, 2 and 3 are the renamed ones; they must still look like custom keys.
  for (const std::size_t renamed : {0u, 2u, 3u}) {
    EXPECT_TRUE(custom[renamed].starts_with("custom-")) << custom[renamed];
  }
  // Four distinct keys in a set of four: no renamed key clashes with another.
  EXPECT_EQ(std::set<std::string>(custom.begin(), custom.end()).size(), 4u);
  EXPECT_TRUE(Find(state, "blink")->Enabled);  // the built-in one is untouched
  EXPECT_EQ(state.Stats.Total.at("blink"), 3);
  // The renamed item answers to its own key.
  ASSERT_TRUE(store->ToggleItem(custom[0]));
  ASSERT_TRUE(store->DeleteItem(custom[0]));
  EXPECT_TRUE(Find(store->State(), "blink"));
}

TEST(NewStoreTest, NoMoreCustomItemsThanAnAddAllows) {
  std::string items;
  // 280 keyless objects, each given a fresh key at load; those past kMaxCustomItems are dropped
  // instead of the file being refused.
  for (int i = 0; i < 280; ++i) items += std::string(i ? "," : "") + "{}";
  auto store = MustBuild(R"({"custom_items": [)" + items + "]}");
  ASSERT_TRUE(store);
  std::size_t custom = 0;
  for (const auto& item : store->State().Items) custom += item.IsCustom ? 1 : 0;
  EXPECT_EQ(custom, kMaxCustomItems);
}

// The largest state the store can come to hold, written, is read back the
// same: whatever the reader takes, the writer writes in a form the reader
// takes again.
TEST(NewStoreTest, AFileAtTheBoundsReadsSavesAndReadsBackTheSame) {
  TempDir dir;
  const auto path = dir / "settings.json";
  std::string items;
  const std::string title(kMaxTitleLength, 'W');
  std::string subtitle;
  for (std::size_t i = 0; i < kMaxSubtitleLength; ++i) subtitle += "\u2028";  // escaped as 6 bytes
  // Five items more than the limit, so the load itself applies the cap. Every item holds the
  // longest title and subtitle in both languages, making the written file as large as the store
  // allows.
  for (std::size_t i = 0; i < kMaxCustomItems + 5; ++i) {
    items += std::string(i ? "," : "") + R"({"key": "custom-)" + std::to_string(i) +
             R"(", "title": {"zh": ")" + title + R"(", "en": ")" + title +
             R"("}, "subtitle": {"zh": ")" + subtitle + R"(", "en": ")" + subtitle + R"("}})";
  }
  std::string daily;
  // Three years of days with one count each. The keys run from "2025-1000" upward, which are no
  // real dates, and are kept as stored like any other day key.
  for (int d = 0; d < 3 * 365; ++d) {
    daily += std::string(d ? "," : "") + "\"2025-" + std::to_string(1000 + d) + R"(": {"custom-1": 3})";
  }
  const std::string data =
      R"({"custom_items": [)" + items + R"(], "stats_data": {"daily": {)" + daily + "}}}";
  auto first = MustBuild(data, path);
  ASSERT_TRUE(first);
  // ToggleItem makes the store write everything it now holds, capped at load, in the writer's own
  // form.
  ASSERT_TRUE(first->ToggleItem("blink"));  // saves the whole state
  const std::string saved = ReadFile(path);
  // The written file must fit within the size OpenStore agrees to read.
  EXPECT_LE(saved.size(), kMaxSettingsBytes);
  auto second = MustBuild(saved, path);
  ASSERT_TRUE(second);
  // Items and counts read back from the written bytes equal those the first store held.
  EXPECT_EQ(second->State().Items, first->State().Items);
  EXPECT_EQ(second->State().Stats, first->State().Stats);
}

TEST(NewStoreTest, RejectsADamagedDocument) {
  // Unlike an odd active_hours member, each of these makes the whole document an error: an
  // unclosed object, a number as an item state, a fractional or quoted interval, and an array at
  // the top.
  const char* cases[] = {"{", R"({"item_states": {"blink": 1}})", R"({"interval_minutes": 5.0})",
                         R"({"interval_minutes": "25"})", "[]"};
  for (const char* json : cases) {
    auto store = newStore("/nonexistent", json);
    EXPECT_FALSE(store.has_value()) << json;
  }
}

// OpenStore with the configuration folder in a private folder.
class OpenStoreTest : public ::testing::Test {
 protected:
  // dir_ is declared before config_ and so is built first, in time for its path to set
  // XDG_CONFIG_HOME for every OpenStore call in the test.
  OpenStoreTest() : config_("XDG_CONFIG_HOME", dir_.Path().string()) {}

  // Where OpenStore is expected to look for the settings file under the configuration folder.
  std::filesystem::path SettingsPath() const { return dir_ / "Calmora" / "settings.json"; }
  // The older location, read only as a fallback.
  std::filesystem::path OlderPath() const {
    return dir_ / "com.hollowmint.calmora" / "settings.json";
  }

  TempDir dir_;
  ScopedEnv config_;
};

TEST_F(OpenStoreTest, NoFileAnywhereGivesDefaultsAndWritesNothing) {
  auto store = OpenStore();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ((*store)->Path(), SettingsPath());
  EXPECT_EQ((*store)->State().Items, *BuiltinItems());
  // Opening creates the folder for the file but not the file itself, and leaves the older location
  // untouched.
  EXPECT_TRUE(std::filesystem::is_directory(SettingsPath().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  EXPECT_FALSE(std::filesystem::exists(OlderPath().parent_path()));

  // The first change writes the whole state: every top-level member is present, though only
  // item_states differs from the defaults.
  ASSERT_TRUE((*store)->ToggleItem("blink").has_value());
  const std::string written = ReadFile(SettingsPath());
  for (const char* member : {"\"item_states\"", "\"custom_items\"", "\"interval_minutes\"",
                             "\"language\"", "\"stats_data\""}) {
    EXPECT_NE(written.find(member), std::string::npos) << member;
  }
}

TEST_F(OpenStoreTest, ReadsTheOlderFileOnceAndNeverWritesIt) {
  // Every member is set away from its default, so each can be checked to have come from this file.
  const std::string older = R"({"item_states": {"blink": {"enabled": false}},
    "custom_items": [{"key": "custom-x", "title": {"zh": "x", "en": "x"}, "enabled": true}],
    "interval_minutes": 40, "language": "en",
    "stats_data": {"daily": {"2024-05-01": {"custom-x": 1}}, "total": {"custom-x": 1}}})";
  WriteFile(OlderPath(), older);
  auto store = OpenStore();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  const State state = (*store)->State();
  EXPECT_FALSE(Find(state, "blink")->Enabled);
  EXPECT_NE(Find(state, "custom-x"), nullptr);
  EXPECT_EQ(state.IntervalMinutes, 40);
  EXPECT_EQ(state.Language, "en");
  EXPECT_EQ(state.Stats.Total.at("custom-x"), 1);
  // Reading the older file writes nothing at the new path.
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));

  // A change saves to the new path only; the older file stays byte for byte as it was.
  ASSERT_TRUE((*store)->SetIntervalMinutes(30).has_value());
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
  EXPECT_EQ(ReadFile(OlderPath()), older);

  // Once the new file exists the older one is no longer consulted.
  WriteFile(OlderPath(), R"({"interval_minutes": 55})");
  auto reopened = OpenStore();
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ((*reopened)->State().IntervalMinutes, 30);
}

TEST_F(OpenStoreTest, EmptySettingsFileGivesDefaultsWithoutTheOlderFile) {
  // An empty file at the new path still counts as found: defaults, and the older file's 40 is not
  // read.
  WriteFile(SettingsPath(), "");
  WriteFile(OlderPath(), R"({"interval_minutes": 40})");
  auto store = OpenStore();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ((*store)->State().IntervalMinutes, 25);
}

TEST_F(OpenStoreTest, UnreadableOlderFileIsIgnored) {
  // A folder at the older path counts as no older file, not as an error.
  std::filesystem::create_directories(OlderPath());  // a folder where the file would be
  auto store = OpenStore();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ((*store)->State().IntervalMinutes, 25);
}

TEST_F(OpenStoreTest, DamagedOlderFileIsAnError) {
  WriteFile(OlderPath(), "{oops");
  auto store = OpenStore();
  ASSERT_FALSE(store.has_value());
  // rfind with position 0 checks that the message begins with the path and ": ".
  EXPECT_EQ(store.error().message.rfind(OlderPath().string() + ": ", 0), 0u)
      << store.error().message;
}

TEST_F(OpenStoreTest, DamagedSettingsFileIsAnErrorAndStaysUntouched) {
  // A number as an item state, a fractional interval, bytes that are no JSON, and a custom item
  // whose title is a plain string.
  const char* cases[] = {"{\"item_states\": {\"blink\": 1}}", "{\"interval_minutes\": 2.5}",
                         "not json", "{\"custom_items\": [{\"title\": \"t\"}]}"};
  for (const char* data : cases) {
    WriteFile(SettingsPath(), data);
    auto store = OpenStore();
    ASSERT_FALSE(store.has_value()) << data;
    EXPECT_EQ(store.error().message.rfind(SettingsPath().string() + ": ", 0), 0u)
        << store.error().message;
    // A refused file is left as it was, and no temporary file is left beside it.
    EXPECT_EQ(ReadFile(SettingsPath()), data);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath().string() + ".tmp"));
  }
}

TEST_F(OpenStoreTest, SettingsPathThatIsAFolderIsAnError) {
  // A folder at the settings path is an error, not a reason to fall back to the older file with
  // its 40.
  std::filesystem::create_directories(SettingsPath());
  WriteFile(OlderPath(), R"({"interval_minutes": 40})");
  auto store = OpenStore();
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message, "read " + SettingsPath().string() + ": is a directory");
}

// Only a regular file is read: a FIFO would make the start wait for a writer
// (deaf to signals), a device such as /dev/zero would never end. Each is an
// error that names the file and says why, and nothing is written.
TEST_F(OpenStoreTest, WhatIsNoSettingsFileIsAnErrorThatSaysWhy) {
  const std::string path = SettingsPath().string();
  // Each case turns the settings path into one kind of thing that is no readable regular file and
  // gives the exact message expected; the last makes a link named settings.json that points at
  // itself.
  const struct {
    const char* name;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "read " + path + ": is not a regular file"},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", SettingsPath()); },
       "read " + path + ": is not a regular file"},
      {"a link to a folder", [&] { std::filesystem::create_symlink(dir_.Path(), SettingsPath()); },
       "read " + path + ": is a directory"},
      {"larger than 64 MiB",
       [&] {
         WriteFile(SettingsPath(), "{}");
         // One byte over the limit; resizing leaves the file sparse, so the test uses almost no
         // disk.
         std::filesystem::resize_file(SettingsPath(), kMaxSettingsBytes + 1);  // sparse
       },
       "read " + path + ": is larger than 64 MiB"},
      {"a loop of links", [&] { std::filesystem::create_symlink("settings.json", SettingsPath()); },
       "read " + path + ": too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(SettingsPath().parent_path());
    c.make();
    // The kind of thing at the path is taken without following links and compared again after the
    // call, showing OpenStore replaced or wrote nothing.
    const auto before = std::filesystem::symlink_status(SettingsPath()).type();
    auto store = OpenStore();
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().message, c.error);
    EXPECT_EQ(std::filesystem::symlink_status(SettingsPath()).type(), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // Removes the thing itself, a link and not its target, so the next case starts from an empty
    // path.
    std::filesystem::remove(SettingsPath());
  }
}

// The older file is only ever a fallback: one that is no regular file counts
// as none, and the start does not wait on it.
TEST_F(OpenStoreTest, AnOlderPathThatIsAFifoIsIgnored) {
  std::filesystem::create_directories(OlderPath().parent_path());
  // Opening a FIFO for reading would wait for a writer; OpenStore returning at all shows it
  // skipped the path.
  ASSERT_EQ(::mkfifo(OlderPath().c_str(), 0600), 0);
  auto store = OpenStore();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ((*store)->State().IntervalMinutes, 25);
}

TEST_F(OpenStoreTest, ReadsThroughASymbolicLink) {
  WriteFile(dir_ / "dotfiles" / "calmora.json", R"({"interval_minutes": 40})");
  std::filesystem::create_directories(SettingsPath().parent_path());
  // A relative link target is resolved from the folder holding the link, here up from Calmora into
  // dotfiles.
  std::filesystem::create_symlink("../dotfiles/calmora.json", SettingsPath());
  auto store = OpenStore();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ((*store)->State().IntervalMinutes, 40);
}

TEST_F(OpenStoreTest, SettingsFileWithoutReadPermissionIsAnError) {
  // Root can read the file whatever its permission bits, so no error would come.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  WriteFile(SettingsPath(), "{}");
  std::filesystem::permissions(SettingsPath(), std::filesystem::perms::none);
  auto store = OpenStore();
  ASSERT_FALSE(store.has_value());
  EXPECT_NE(store.error().message.find("permission denied"), std::string::npos);
}

TEST(OpenStoreNoHomeTest, FailsWithoutAHomeFolder) {
  // With neither variable set there is no folder to use; only that the error has some message is
  // checked.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  auto store = OpenStore();
  ASSERT_FALSE(store.has_value());
  EXPECT_FALSE(store.error().message.empty());
}

}  // namespace
}  // namespace calmora::store
