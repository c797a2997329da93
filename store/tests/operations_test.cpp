/*
 * Exercises the store's operations against a real settings file in a private temporary folder,
 * through a fixture that opens a store with a fixed clock. Each operation that succeeds is
 * expected to save the whole file at once, so tests read the file back right after a call. Some
 * tests compare exact bytes, and others reopen the store from the written text to check a round
 * trip. Failing calls are checked to leave both memory and file untouched. Failing saves are
 * checked to keep the change in memory until a later save works.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "common/utf8.h"
#include "store/settings_file.h"
#include "store/store.h"
#include "test_support.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Fills only the title; subtitle, background and font colour stay empty, in the field order the
// designated initializers further down also use.
NewItem Titled(std::string title) { return NewItem{std::move(title), "", "", ""}; }

// The lines of "item_states" in a saved file: every built-in item of the
// catalog, in byte order of the keys, enabled unless it is in `off`.
std::string ItemStateLines(const std::set<std::string>& off) {
  auto catalog = BuiltinItems();
  EXPECT_TRUE(catalog.has_value());
  // A std::set orders keys by bytes and drops repeats, which is the order the saved file is
  // expected to use for item_states.
  std::set<std::string> keys;
  for (const auto& item : *catalog) keys.insert(item.Key);
  std::string lines;
  for (const auto& key : keys) {
    // Only the greatest key goes without a trailing comma, as JSON needs. With keys a and b and
    // off = {b}, this yields an indented line `"a": true,` followed by `"b": false`.
    lines += "    \"" + key + "\": " + (off.contains(key) ? "false" : "true") +
             (key == *keys.rbegin() ? "\n" : ",\n");
  }
  return lines;
}

// A store whose settings file lives in a private folder.
class OperationsTest : public ::testing::Test {
 protected:
  // Empty data means every test starts from defaults with nothing on disk, which the checks of
  // Written() rely on.
  void SetUp() override { Open(""); }

  // Replaces store_ with a fresh store that reads `data` as the file's contents. The clock lambda
  // reads now_ on each call, so day keys in the stats follow that field.
  void Open(std::string_view data) {
    auto made = newStore(path_, data, {.clock = [this] { return now_; }});
    // A failed ASSERT here returns only from Open, leaving the old store_ in place; the message
    // shows why creation failed.
    ASSERT_TRUE(made.has_value()) << made.error().message;
    store_ = std::move(*made);
  }

  // Returns a pointer into `state`, or nullptr on a miss. Callers write Find(store_->State(),
  // ...)->Enabled, reading it within the same expression, before the temporary State ends.
  const NotifyItem* Find(const State& state, std::string_view key) {
    for (const auto& item : state.Items) {
      if (item.Key == key) return &item;
    }
    return nullptr;
  }

  // Tells whether any save has reached the disk yet.
  bool Written() const { return fs::exists(path_); }

  // How many built-in items the catalog has; custom items come after them.
  const std::size_t builtins_ = BuiltinItems()->size();

  TempDir dir_;
  // dir_ is declared before path_, so the folder exists when this initializer runs.
  fs::path path_ = dir_ / "settings.json";
  std::chrono::system_clock::time_point now_ = testing::LocalTime(2025, 3, 7, 12, 0, 0);
  std::unique_ptr<Store> store_;
};

TEST_F(OperationsTest, WritesTheWholeFileExactly) {
  // The input has member keys out of order, a null day and an unknown top-level member. These show
  // how the writer orders, keeps or drops each of them.
  Open(R"json({"custom_items": [{"key": "custom-aaaaaaaaaaaaaaaaaaaaaaaaaa",
    "title": {"zh": "喝水 & 休息", "en": "Water <now>"}, "subtitle": {"zh": "一杯", "en": "A glass\u2028"},
    "enabled": true, "backgroundColor": "#195FAE", "fontColor": "rgba(255, 255, 255, 0.9)"}],
    "stats_data": {"daily": {"2025-03-06": {"plank": 1, "blink": 3}, "2025-03-05": null},
                   "total": {"plank": 1, "blink": 3}},
    "legacy_member": 1})json");
  // Two changes in a row; the file must reflect both, since each save writes the whole state.
  ASSERT_TRUE(store_->ToggleItem("chin-tuck").has_value());
  ASSERT_TRUE(store_->SetLanguage("en").has_value());
  EXPECT_EQ(ReadFile(path_), R"json({
  "item_states": {
)json" + ItemStateLines({"chin-tuck"}) +
                                 R"json(  },
  "custom_items": [
    {
      "key": "custom-aaaaaaaaaaaaaaaaaaaaaaaaaa",
      "title": {
        "zh": "喝水 \u0026 休息",
        "en": "Water \u003cnow\u003e"
      },
      "subtitle": {
        "zh": "一杯",
        "en": "A glass\u2028"
      },
      "enabled": true,
      "backgroundColor": "#195FAE",
      "fontColor": "rgba(255, 255, 255, 0.9)",
      "isCustom": true
    }
  ],
  "interval_minutes": 25,
  "language": "en",
  "stats_data": {
    "daily": {
      "2025-03-05": null,
      "2025-03-06": {
        "blink": 3,
        "plank": 1
      }
    },
    "total": {
      "blink": 3,
      "plank": 1
    }
  }
})json");
  // What was written reads back as the same state.
  const State before = store_->State();
  // Reopening from the written text must rebuild the items, language and stats unchanged.
  Open(ReadFile(path_));
  const State after = store_->State();
  EXPECT_EQ(after.Items, before.Items);
  EXPECT_EQ(after.Language, "en");
  EXPECT_EQ(after.Stats, before.Stats);
}

TEST_F(OperationsTest, FirstSaveOfDefaultsHasEmptyTables) {
  ASSERT_TRUE(store_->SetIntervalMinutes(25).has_value());
  const std::string written = ReadFile(path_);
  // A first save writes empty tables as [] and {}, not leaving them out.
  EXPECT_NE(written.find("\n  \"custom_items\": [],\n"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with(
      "  \"interval_minutes\": 25,\n  \"language\": \"zh\",\n  \"stats_data\": {\n    "
      "\"daily\": {},\n    \"total\": {}\n  }\n}"))
      << written;
  // After a successful save no temporary file is left beside the settings file.
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
  // Masking with perms::all ignores any special bits. The file is expected to be readable by all
  // and writable only by its owner.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(OperationsTest, ToggleItemTwiceWritesBothTimes) {
  ASSERT_TRUE(store_->ToggleItem("blink").has_value());
  // Each toggle flips the flag and saves; the second toggle below must be written too.
  EXPECT_FALSE(Find(store_->State(), "blink")->Enabled);
  EXPECT_NE(ReadFile(path_).find("\"blink\": false"), std::string::npos);
  ASSERT_TRUE(store_->ToggleItem("blink").has_value());
  EXPECT_TRUE(Find(store_->State(), "blink")->Enabled);
  EXPECT_NE(ReadFile(path_).find("\"blink\": true"), std::string::npos);
}

TEST_F(OperationsTest, ToggleItemOnACustomItem) {
  ASSERT_TRUE(store_->AddCustomItem(Titled("Tea")).has_value());
  const std::string key = store_->State().Items.back().Key;
  ASSERT_TRUE(store_->ToggleItem(key).has_value());
  EXPECT_FALSE(store_->State().Items.back().Enabled);
  const std::string written = ReadFile(path_);
  // A custom item's switch lives in its own enabled field inside custom_items.
  EXPECT_NE(written.find("\"enabled\": false,\n      \"backgroundColor\""), std::string::npos)
      << written;
  // The pattern `"<key>": ` can only match an item_states entry. In custom_items the key appears
  // as a value after "key", so it never matches there.
  EXPECT_EQ(written.find("\"" + key + "\": "), std::string::npos);  // not in item_states
}

TEST_F(OperationsTest, SwitchingEverythingOffIsAllowed) {
  for (const auto& item : store_->State().Items) {
    // Each item starts enabled, so toggling each one once turns them all off.
    ASSERT_TRUE(store_->ToggleItem(item.Key).has_value());
  }
  for (const auto& item : store_->State().Items) EXPECT_FALSE(item.Enabled);
  // With nothing enabled, Pick yields no value rather than an item.
  EXPECT_FALSE(store_->Pick("").has_value());
}

TEST_F(OperationsTest, FailedOperationsChangeAndWriteNothing) {
  const State before = store_->State();
  const struct {
    const char* name;
    // std::function lets lambdas that capture store_ by reference share one array type.
    std::function<Result<void>()> call;
    const char* error;
  } cases[] = {
      {"toggle unknown", [&] { return store_->ToggleItem("nope"); }, "no such item"},
      {"toggle wrong case", [&] { return store_->ToggleItem("Blink"); }, "no such item"},
      {"delete built-in", [&] { return store_->DeleteItem("look-away"); },
       "only custom items can be deleted"},
      {"delete unknown", [&] { return store_->DeleteItem("custom-nope"); },
       "only custom items can be deleted"},
      {"empty title", [&] { return store_->AddCustomItem(Titled("")); }, "an item needs a title"},
      {"spaces title", [&] { return store_->AddCustomItem(Titled(" \t\u3000\u00a0\n")); },
       "an item needs a title"},
      {"interval 4", [&] { return store_->SetIntervalMinutes(4); }, "interval out of range"},
      {"interval 61", [&] { return store_->SetIntervalMinutes(61); }, "interval out of range"},
      {"interval -25", [&] { return store_->SetIntervalMinutes(-25); }, "interval out of range"},
      {"language EN", [&] { return store_->SetLanguage("EN"); }, "unknown language"},
      {"language zh-CN", [&] { return store_->SetLanguage("zh-CN"); }, "unknown language"},
      {"language empty", [&] { return store_->SetLanguage(""); }, "unknown language"},
      {"language spaced", [&] { return store_->SetLanguage(" en"); }, "unknown language"},
      {"title not UTF-8", [&] { return store_->AddCustomItem(Titled("\xff")); },
       "text is not valid UTF-8"},
      {"colour not UTF-8",
       [&] {
         // Bytes that are not valid UTF-8 are refused in a colour field as well, not only in
         // titles.
         return store_->AddCustomItem({"ok", "", "", "\xc0\xaf"});
       },
       "text is not valid UTF-8"},
      {"key not UTF-8", [&] { return store_->RecordCompletion("\xed\xa0\x80"); },
       "text is not valid UTF-8"},
  };
  // All cases run on one store, so the shared checks after the loop prove none of them left a
  // trace.
  for (const auto& c : cases) {
    auto result = c.call();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
  }
  const State after = store_->State();
  EXPECT_EQ(after.Items, before.Items);
  EXPECT_EQ(after.IntervalMinutes, before.IntervalMinutes);
  EXPECT_EQ(after.Language, before.Language);
  EXPECT_EQ(after.Stats, before.Stats);
  // Nothing was written: SetUp wrote no file and no failed call saved.
  EXPECT_FALSE(Written());
}

TEST_F(OperationsTest, AddCustomItemTrimsTitleAndSubtitle) {
  // Leading and trailing blanks, including U+3000 and U+00A0, are trimmed from title and subtitle.
  // A blank-only subtitle becomes empty.
  ASSERT_TRUE(store_
                  ->AddCustomItem({.Title = "  \u3000Tea break\u00a0 ",
                                   .Subtitle = " \t ",
                                   .BackgroundColor = " #fff ",
                                   .FontColor = ""})
                  .has_value());
  const State state = store_->State();
  ASSERT_EQ(state.Items.size(), builtins_ + 1);
  const NotifyItem& item = state.Items.back();
  // The key is the prefix custom- plus 26 characters from the class [a-z2-7]: 7 + 26 = 33, as the
  // next line checks.
  EXPECT_TRUE(std::regex_match(item.Key, std::regex("custom-[a-z2-7]{26}"))) << item.Key;
  EXPECT_EQ(item.Key.size(), 33u);
  // One entered title fills both languages.
  EXPECT_EQ(item.Title, (LocalizedText{"Tea break", "Tea break"}));
  EXPECT_EQ(item.Subtitle, (LocalizedText{"", ""}));
  EXPECT_TRUE(item.Enabled);
  EXPECT_TRUE(item.IsCustom);
  EXPECT_EQ(item.BackgroundColor, " #fff ");  // colours are kept as received
  EXPECT_EQ(item.FontColor, "");
  EXPECT_NE(ReadFile(path_).find(item.Key), std::string::npos);
}

// Builds long inputs for the bound checks by concatenating `unit` `times` times.
std::string Repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST_F(OperationsTest, AddCustomItemHoldsItsBounds) {
  const std::string emoji = "\U0001F375";  // one code point, four bytes
  const struct {
    const char* what;
    NewItem item;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"40 code points", {Repeat(emoji, 40), "", "", ""}, nullptr},
      {"40 with space around", {"  " + Repeat("t", 40) + "\n", "", "", ""}, nullptr},
      {"41 code points", {Repeat(emoji, 41), "", "", ""}, "the title is too long"},
      {"a 10 MB title", {Repeat("x", 10'000'000), "", "", ""}, "the title is too long"},
      {"120-point subtitle", {"T", Repeat("\u4e00", 120), "", ""}, nullptr},
      {"121-point subtitle", {"T", Repeat("\u4e00", 121), "", ""}, "the description is too long"},
      {"64-byte colours", {"T", "", Repeat("a", 64), Repeat("b", 64)}, nullptr},
      {"65-byte background", {"T", "", Repeat("a", 65), ""}, "a colour is too long"},
      {"65-byte font colour", {"T", "", "", Repeat("b", 65)}, "a colour is too long"},
  };
  for (const auto& c : cases) {
    // Measured per case, because accepted cases grow the list.
    const std::size_t before = store_->State().Items.size();
    const auto added = store_->AddCustomItem(c.item);
    if (c.error == nullptr) {
      // gtest evaluates the streamed message only when the expectation fails, so error() is read
      // only when added holds an error.
      EXPECT_TRUE(added.has_value()) << c.what << ": " << added.error().message;
      EXPECT_EQ(store_->State().Items.size(), before + 1) << c.what;
    } else {
      ASSERT_FALSE(added.has_value()) << c.what;
      EXPECT_EQ(added.error().message, c.error) << c.what;
      EXPECT_EQ(store_->State().Items.size(), before) << c.what;
    }
  }
}

TEST_F(OperationsTest, AddCustomItemRefusesTheHundredAndFirst) {
  // Fills the custom list to exactly kMaxCustomItems.
  for (std::size_t i = 0; i < kMaxCustomItems; ++i) {
    ASSERT_TRUE(store_->AddCustomItem(Titled("Item " + std::to_string(i))).has_value()) << i;
  }
  const std::string saved = ReadFile(path_);
  const auto refused = store_->AddCustomItem(Titled("One too many"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "too many custom items");
  EXPECT_EQ(store_->State().Items.size(), builtins_ + kMaxCustomItems);
  // The refused add leaves the file byte-for-byte as it was.
  EXPECT_EQ(ReadFile(path_), saved);
  // Deleting one makes room again.
  ASSERT_TRUE(store_->DeleteItem(store_->State().Items.back().Key).has_value());
  // Deleting the last custom item frees a place, so an add succeeds again.
  EXPECT_TRUE(store_->AddCustomItem(Titled("Room again")).has_value());
}

TEST_F(OperationsTest, IdenticalCustomItemsGetDifferentKeys) {
  const NewItem item{"Same", "Same", "#000", "#fff"};
  ASSERT_TRUE(store_->AddCustomItem(item).has_value());
  ASSERT_TRUE(store_->AddCustomItem(item).has_value());
  const State state = store_->State();
  ASSERT_EQ(state.Items.size(), builtins_ + 2);
  // Keys do not come from the item's content: two identical items get distinct keys.
  EXPECT_NE(state.Items[builtins_].Key, state.Items[builtins_ + 1].Key);
}

TEST_F(OperationsTest, DeleteItemKeepsOrderAndCounts) {
  for (const char* title : {"A", "B", "C"}) {
    ASSERT_TRUE(store_->AddCustomItem(Titled(title)).has_value());
  }
  // Index builtins_ + 1 is B, the middle of the three custom items.
  const std::string b = store_->State().Items[builtins_ + 1].Key;
  ASSERT_TRUE(store_->RecordCompletion(b).has_value());
  ASSERT_TRUE(store_->DeleteItem(b).has_value());
  const State state = store_->State();
  ASSERT_EQ(state.Items.size(), builtins_ + 2);
  EXPECT_EQ(state.Items[builtins_].Title.Zh, "A");
  EXPECT_EQ(state.Items[builtins_ + 1].Title.Zh, "C");
  // Counts stay under a deleted key, both in the total and in today's day, whose key comes from
  // the fixture's fixed clock.
  EXPECT_EQ(state.Stats.Total.at(b), 1);
  EXPECT_EQ(state.Stats.Daily.at("2025-03-07")->at(b), 1);
  const std::string written = ReadFile(path_);
  // B is gone from custom_items, yet its count line `"<key>": 1` is still written.
  EXPECT_EQ(written.find("\"key\": \"" + b + "\""), std::string::npos);
  EXPECT_NE(written.find("\"" + b + "\": 1"), std::string::npos);
  // A deleted item can still be counted.
  ASSERT_TRUE(store_->RecordCompletion(b).has_value());
  // Recording a completion for a deleted key still succeeds and adds to the kept count.
  EXPECT_EQ(store_->State().Stats.Total.at(b), 2);
}

TEST_F(OperationsTest, DeleteTakesTheFirstItemWithTheKey) {
  // Two custom items with the same key both load; the titles tell them apart.
  Open(R"({"custom_items": [{"key": "custom-dup", "title": {"zh": "1"}},
                            {"key": "custom-dup", "title": {"zh": "2"}}]})");
  ASSERT_TRUE(store_->DeleteItem("custom-dup").has_value());
  const State state = store_->State();
  ASSERT_EQ(state.Items.size(), builtins_ + 1);
  // The first entry with the key was removed, so the one titled 2 remains.
  EXPECT_EQ(state.Items.back().Title.Zh, "2");
}

// Undoing a deletion brings the very item back: its key, colours, state and
// place, and the counts that stayed behind are its own again.
TEST_F(OperationsTest, RestoreItemPutsTheLastDeletedItemBackInItsPlace) {
  ASSERT_TRUE(store_->AddCustomItem({"A", "", "#111", "#fff"}).has_value());
  ASSERT_TRUE(store_->AddCustomItem({"B", "Sip", "#3F9A7A", "rgba(255, 255, 255, 0.92)"}));
  ASSERT_TRUE(store_->AddCustomItem({"C", "", "#333", "#fff"}).has_value());
  // A copy, so it keeps B's key and fields after the store changes.
  const NotifyItem b = store_->State().Items[builtins_ + 1];
  ASSERT_TRUE(store_->ToggleItem(b.Key).has_value());
  ASSERT_TRUE(store_->RecordCompletion(b.Key).has_value());
  // Taken after the toggle and the completion, so B is disabled here.
  const std::vector<NotifyItem> before = store_->State().Items;

  ASSERT_TRUE(store_->DeleteItem(b.Key).has_value());
  // An add between deletion and restore must not stop the restore or take B's place.
  ASSERT_TRUE(store_->AddCustomItem(Titled("D")).has_value());  // after the deletion
  ASSERT_TRUE(store_->RestoreItem(b.Key).has_value());

  const State state = store_->State();
  std::vector<NotifyItem> expected = before;
  // B is back at its old index, and D, added while B was gone, stays last.
  expected.push_back(state.Items.back());  // D, at the end
  EXPECT_EQ(state.Items, expected);
  EXPECT_EQ(state.Items.back().Title.Zh, "D");
  EXPECT_FALSE(state.Items[builtins_ + 1].Enabled);
  EXPECT_EQ(state.Stats.Total.at(b.Key), 1);
  EXPECT_NE(ReadFile(path_).find("\"key\": \"" + b.Key + "\""), std::string::npos);
  // Once back, it is no longer there to restore.
  const auto again = store_->RestoreItem(b.Key);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "nothing to restore");
}

TEST_F(OperationsTest, RestoreItemAtTheEndsOfTheList) {
  for (const char* title : {"A", "B"}) ASSERT_TRUE(store_->AddCustomItem(Titled(title)));
  const struct {
    const char* what;
    std::size_t at;  // among the custom items
  } cases[] = {{"first custom item", 0}, {"last item", 1}};
  for (const auto& c : cases) {
    const std::vector<NotifyItem> before = store_->State().Items;
    const std::string key = before[builtins_ + c.at].Key;
    ASSERT_TRUE(store_->DeleteItem(key).has_value()) << c.what;
    ASSERT_TRUE(store_->RestoreItem(key).has_value()) << c.what;
    EXPECT_EQ(store_->State().Items, before) << c.what;
  }
}

TEST_F(OperationsTest, RestoreItemRefusesAllButTheLastDeletedItemWhileItIsGone) {
  const struct {
    const char* what;
    // Runs after A, B and C were added; returns the key to restore.
    std::function<std::string(const std::vector<std::string>& keys)> before;
    const char* error;
  } cases[] = {
      {"nothing deleted", [](auto& keys) { return keys[0]; }, "nothing to restore"},
      {"a built-in item", [](auto&) { return std::string("look-away"); }, "nothing to restore"},
      {"another key",
       [&](auto& keys) {
         EXPECT_TRUE(store_->DeleteItem(keys[0]));
         return keys[1];
       },
       "nothing to restore"},
      {"an item deleted before the last",
       [&](auto& keys) {
         EXPECT_TRUE(store_->DeleteItem(keys[0]));
         EXPECT_TRUE(store_->DeleteItem(keys[1]));
         return keys[0];
       },
       "nothing to restore"},
      {"an empty key",
       [&](auto& keys) {
         EXPECT_TRUE(store_->DeleteItem(keys[2]));
         return std::string();
       },
       "nothing to restore"},
      {"no custom place left",
       [&](auto& keys) {
         EXPECT_TRUE(store_->DeleteItem(keys[2]));
         // After C is deleted, two custom items remain. Adding for i from 2 up to kMaxCustomItems
         // − 1 adds kMaxCustomItems − 2 more, filling the list, so C has no place.
         for (std::size_t i = 2; i < kMaxCustomItems; ++i) {
           EXPECT_TRUE(store_->AddCustomItem(Titled("More " + std::to_string(i))));
         }
         return keys[2];
       },
       "too many custom items"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A store of its own for each case.
    path_ = dir_ / ("settings-" + std::to_string(++n) + ".json");
    Open("");
    std::vector<std::string> keys;
    for (const char* title : {"A", "B", "C"}) {
      ASSERT_TRUE(store_->AddCustomItem(Titled(title)).has_value());
      keys.push_back(store_->State().Items.back().Key);
    }
    const std::string key = c.before(keys);
    const std::vector<NotifyItem> items = store_->State().Items;
    // Read after `before` ran, so the comparison covers only the failing restore.
    const std::string saved = ReadFile(path_);
    const auto result = store_->RestoreItem(key);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().message, c.error) << c.what;
    EXPECT_EQ(store_->State().Items, items) << c.what;
    EXPECT_EQ(ReadFile(path_), saved) << c.what;
  }
}

TEST_F(OperationsTest, IntervalAcceptsEveryWholeMinuteFromFiveToSixty) {
  // The lower bound, a value inside, and the upper bound are each saved as written.
  for (std::int64_t minutes : {5, 7, 60}) {
    ASSERT_TRUE(store_->SetIntervalMinutes(minutes).has_value()) << minutes;
    EXPECT_EQ(store_->State().IntervalMinutes, minutes);
    EXPECT_NE(ReadFile(path_).find("\"interval_minutes\": " + std::to_string(minutes) + ","),
              std::string::npos);
  }
}

TEST_F(OperationsTest, LanguageRoundTrip) {
  ASSERT_TRUE(store_->SetLanguage("en").has_value());
  // Language() and State().Language report the same value.
  EXPECT_EQ(store_->Language(), "en");
  ASSERT_TRUE(store_->SetLanguage("zh").has_value());
  EXPECT_EQ(store_->State().Language, "zh");
}

TEST_F(OperationsTest, StateSharesNothingWithTheStore) {
  // State() returns an independent copy: edits to it never reach the store.
  State snapshot = store_->State();
  snapshot.Items[0].Enabled = false;
  snapshot.Items[0].Title.Zh = "changed";
  snapshot.Stats.Total["blink"] = 100;
  snapshot.Stats.Daily["2025-03-07"] = DayCounts{{"blink", 100}};
  const State fresh = store_->State();
  EXPECT_TRUE(fresh.Items[0].Enabled);
  EXPECT_NE(fresh.Items[0].Title.Zh, "changed");
  EXPECT_TRUE(fresh.Stats.Total.empty());
  EXPECT_TRUE(fresh.Stats.Daily.empty());

  const State before = store_->State();
  ASSERT_TRUE(store_->RecordCompletion("blink").has_value());
  ASSERT_TRUE(store_->ToggleItem("blink").has_value());
  // A snapshot taken earlier keeps its values after later operations.
  EXPECT_TRUE(before.Stats.Total.empty());
  EXPECT_TRUE(before.Items[1].Enabled);
}

TEST_F(OperationsTest, DroppedMembersAndUnknownStatesDisappearAtTheNextSave) {
  // An unknown item state and an unknown top-level member are read but dropped at the next save. A
  // known item's state is kept.
  Open(R"({"item_states": {"blink": false, "retired-item": true}, "window": {"x": 1}})");
  ASSERT_TRUE(store_->SetIntervalMinutes(30).has_value());
  const std::string written = ReadFile(path_);
  EXPECT_EQ(written.find("retired-item"), std::string::npos);
  EXPECT_EQ(written.find("window"), std::string::npos);
  EXPECT_NE(written.find("\"blink\": false"), std::string::npos);
}

TEST_F(OperationsTest, LargeIntervalFromTheFileIsWrittenBackUnchanged) {
  // 90 is above what SetIntervalMinutes accepts, yet a value loaded from the file is kept and
  // written back as it was.
  Open(R"({"interval_minutes": 90})");
  ASSERT_TRUE(store_->ToggleItem("blink").has_value());
  EXPECT_NE(ReadFile(path_).find("\"interval_minutes\": 90,"), std::string::npos);
}

// Failed saves: a folder where the temporary file belongs makes the write
// fail, and a non-empty folder where the settings file belongs makes the
// rename fail. Both stop root as well as anyone else.
TEST_F(OperationsTest, FailedWriteKeepsTheChangeInMemory) {
  ASSERT_TRUE(store_->ToggleItem("plank").has_value());
  const std::string saved = ReadFile(path_);
  const fs::path tmp = path_.string() + ".tmp";
  // A folder at the temporary path makes opening the temporary file fail for any user.
  fs::create_directory(tmp);

  // The store's state checks below run after the save has finished.
  auto result = testing::Saved([&](auto done) { return store_->ToggleItem("blink", done); });
  ASSERT_FALSE(result.has_value());
  // Not a file the save may remove, and never one it writes into.
  EXPECT_EQ(result.error().message, "open " + tmp.string() + ": file exists");
  // The toggle stays in memory although the save failed, and the file keeps its old bytes.
  EXPECT_FALSE(Find(store_->State(), "blink")->Enabled);
  EXPECT_EQ(ReadFile(path_), saved);

  auto completion =
      testing::Saved([&](auto done) { return store_->RecordCompletion("blink", done); });
  ASSERT_FALSE(completion.has_value());
  // A completion whose save fails is still counted in memory.
  EXPECT_EQ(store_->State().Stats.Total.at("blink"), 1);

  // The next save that works writes everything that failed before.
  fs::remove(tmp);
  ASSERT_TRUE(store_->SetLanguage("en").has_value());
  // Reopening from the file proves the one successful save carried every change that failed
  // before.
  Open(ReadFile(path_));
  const State state = store_->State();
  EXPECT_FALSE(Find(state, "blink")->Enabled);
  EXPECT_FALSE(Find(state, "plank")->Enabled);
  EXPECT_EQ(state.Stats.Total.at("blink"), 1);
  EXPECT_EQ(state.Language, "en");
}

TEST_F(OperationsTest, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty folder at the settings path cannot be replaced by a rename.
  fs::create_directories(path_ / "occupied");
  auto result = testing::Saved([&](auto done) { return store_->SetIntervalMinutes(45, done); });
  ASSERT_FALSE(result.has_value());
  // rfind with position 0 returning 0 is a starts-with check on the message.
  EXPECT_EQ(
      result.error().message.rfind("rename " + path_.string() + ".tmp " + path_.string() + ": ", 0),
      0u)
      << result.error().message;
  EXPECT_EQ(store_->State().IntervalMinutes, 45);
  // A failed rename removes the temporary file, but the folder in the way is left alone.
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
  EXPECT_TRUE(fs::exists(path_ / "occupied"));
}

TEST_F(OperationsTest, SaveTruncatesALeftoverTemporaryFile) {
  // A large leftover temporary file must not leak into the saved content.
  WriteFile(path_.string() + ".tmp", std::string(100000, 'x'));
  ASSERT_TRUE(store_->SetIntervalMinutes(10).has_value());
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
  EXPECT_EQ(ReadFile(path_).find('x'), std::string::npos);
  Open(ReadFile(path_));
  EXPECT_EQ(store_->State().IntervalMinutes, 10);
}

// The settings folder deleted while the program runs is made again by the
// next save, as a first start makes it, so the counts in memory reach a file.
TEST_F(OperationsTest, ASaveMakesTheFolderAgainWhenItIsGone) {
  // Two missing levels, so the save has to make nested folders.
  const fs::path folder = dir_ / "gone" / "Calmora";
  auto made = newStore(folder / "settings.json", "");
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(testing::Saved([&](auto done) { return (*made)->RecordCompletion("blink", done); }));
  ASSERT_TRUE(fs::is_directory(folder));
  // The made folder is expected to be open for reading and entering by all, and writable only by
  // its owner.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  Open(ReadFile(folder / "settings.json"));
  EXPECT_EQ(store_->State().Stats.Total.at("blink"), 1);

  // Where no folder can be made, the save says why and keeps the change.
  WriteFile(dir_ / "a-file", "");
  // A regular file in the path means no folder can be made beneath it.
  auto blocked = newStore(dir_ / "a-file" / "Calmora" / "settings.json", "");
  ASSERT_TRUE(blocked.has_value());
  auto result = testing::Saved([&](auto done) { return (*blocked)->ToggleItem("blink", done); });
  ASSERT_FALSE(result.has_value());
  // The error names the step that failed and the reason.
  EXPECT_EQ(result.error().message, "readlink " +
                                        (dir_ / "a-file" / "Calmora" / "settings.json").string() +
                                        ": not a directory");
  // The blocked save still leaves the toggle applied in memory.
  EXPECT_FALSE(Find((*blocked)->State(), "blink")->Enabled);
}

// A path that is not UTF-8 shows escaped in an error, which must stay
// valid text for a page or a tooltip.
TEST_F(OperationsTest, AnErrorShowsAPathThatIsNotUtf8Escaped) {
  // A file whose name holds a byte that is not UTF-8 blocks the folder, so the error has to show
  // that path.
  WriteFile(dir_ / "x\xff", "");
  auto made = newStore(dir_ / "x\xff" / "settings.json", "");
  ASSERT_TRUE(made.has_value());
  auto result = testing::Saved([&](auto done) { return (*made)->ToggleItem("blink", done); });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(utf8::Valid(result.error().message)) << result.error().message;
  // The raw byte appears as a backslash-x escape, keeping the message valid UTF-8.
  EXPECT_NE(result.error().message.find("x\\xff"), std::string::npos) << result.error().message;
}

TEST(SettingsFileTest, NeverWritesWhatTheReaderWouldRefuse) {
  TempDir dir;
  const SettingsFile file(dir / "settings.json");
  // One byte over kMaxSettingsBytes is refused before anything reaches the disk.
  const auto written = file.Write(std::string(kMaxSettingsBytes + 1, ' '));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message,
            "save " + (dir / "settings.json").string() + ": the settings would be larger than 64 MiB");
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  // Exactly at the limit the write succeeds, and the reader accepts that file, so the writer never
  // produces what the reader would refuse.
  EXPECT_TRUE(file.Write(std::string(kMaxSettingsBytes, ' ')).has_value());
  EXPECT_TRUE(ReadSettingsFile(dir / "settings.json").has_value());
}

}  // namespace
}  // namespace calmora::store
