/*
 * Checks ReadSettings and WriteSettings against JSON text. Reading matches member names without
 * regard to case but keeps item and day keys as written, skips unknown members, lets null leave a
 * field at its zero value, and rejects a value of the wrong type with a message naming the
 * member's path. Writing is held to one exact indented layout, with keys sorted, empty optional
 * members left out, and &, < and > escaped. Escaped text is read back to prove that it comes
 * through unchanged.
 */
#include "store/settings_json.h"

#include <gtest/gtest.h>

#include <string>

namespace calmora::store {
namespace {

// The positional fields follow NotifyItem's order, as the designated initializers below show: key,
// title, subtitle, enabled, background colour, font colour, custom. So this item is enabled and
// custom, with an empty subtitle and empty colours.
NotifyItem Custom(std::string key, LocalizedText title) {
  return NotifyItem{std::move(key), std::move(title), {}, true, "", "", true};
}

// On failure this records the JSON and the error but still returns an empty document, so the
// caller's later checks run against zero values instead of stopping.
SettingsDocument MustRead(const std::string& json) {
  auto doc = ReadSettings(json);
  EXPECT_TRUE(doc.has_value()) << json << "\n" << (doc ? "" : doc.error().message);
  return doc ? *doc : SettingsDocument{};
}

TEST(ReadSettingsTest, MatchesMemberNamesWithoutRegardToCase) {
  const auto doc = MustRead(R"({
    "ITEM_STATES": {"blink": false},
    "Custom_Items": [{"KEY": "custom-a", "Title": {"ZH": "z", "En": "e"}, "SUBTITLE": {"zh": "s"},
                      "Enabled": true, "backgroundcolor": "#111", "FONTCOLOR": "#222", "iscustom": true}],
    "Interval_Minutes": 30,
    "LANGUAGE": "en",
    "Stats_Data": {"DAILY": {"2025-03-07": {"blink": 2}}, "Total": {"blink": 2}}
  })");
  EXPECT_EQ(doc.ItemStates, (std::map<std::string, bool>{{"blink", false}}));
  ASSERT_EQ(doc.CustomItems.size(), 1u);
  // Nested members fold too: "ZH", "En", "backgroundcolor" and "iscustom" all reach their fields,
  // and the subtitle's missing en stays empty.
  EXPECT_EQ(doc.CustomItems[0], (NotifyItem{.Key = "custom-a",
                                            .Title = {.Zh = "z", .En = "e"},
                                            .Subtitle = {.Zh = "s", .En = ""},
                                            .Enabled = true,
                                            .BackgroundColor = "#111",
                                            .FontColor = "#222",
                                            .IsCustom = true}));
  EXPECT_EQ(doc.IntervalMinutes, 30);
  EXPECT_EQ(doc.Language, "en");
  ASSERT_TRUE(doc.Stats.has_value());
  EXPECT_EQ(doc.Stats->Daily.at("2025-03-07"), (DayCounts{{"blink", 2}}));
  EXPECT_EQ(doc.Stats->Total, (DayCounts{{"blink", 2}}));
}

TEST(ReadSettingsTest, PrefersTheExactMemberName) {
  // Of three spellings, the lower-case one wins although it is neither first nor last in the text,
  // so an exact match beats position.
  EXPECT_EQ(MustRead(R"({"LANGUAGE": "zh", "language": "en", "Language": "fr"})").Language, "en");
}

TEST(ReadSettingsTest, TableKeysAreNotFolded) {
  // Item keys and day keys are data, not member names.
  const auto doc = MustRead(R"({"item_states": {"Blink": false}})");
  // "Blink" keeps its capital, so it stays a different key from "blink".
  EXPECT_EQ(doc.ItemStates, (std::map<std::string, bool>{{"Blink", false}}));
}

TEST(ReadSettingsTest, IgnoresUnknownMembers) {
  // Unknown members are skipped whole, whatever they hold. That includes the unknown "fr" inside a
  // title, whose number would fail the string check if it were read.
  const auto doc = MustRead(R"({
    "version": 3, "window": {"x": [1, 2.5, "a"]}, "item_states": {},
    "custom_items": [{"key": "custom-b", "extra": {"deep": [null]}, "title": {"zh": "t", "fr": 1}}],
    "stats_data": {"daily": {}, "total": {}, "weekly": 7}
  })");
  ASSERT_EQ(doc.CustomItems.size(), 1u);
  EXPECT_EQ(doc.CustomItems[0].Key, "custom-b");
  EXPECT_EQ(doc.CustomItems[0].Title.Zh, "t");
  ASSERT_TRUE(doc.Stats.has_value());
  EXPECT_TRUE(doc.Stats->Daily.empty());
}

TEST(ReadSettingsTest, NullLeavesTheZeroValue) {
  const auto top = MustRead(
      R"({"item_states": null, "custom_items": null, "interval_minutes": null,
          "language": null, "stats_data": null})");
  EXPECT_TRUE(top.ItemStates.empty());
  EXPECT_TRUE(top.CustomItems.empty());
  EXPECT_EQ(top.IntervalMinutes, 0);
  EXPECT_EQ(top.Language, "");
  EXPECT_FALSE(top.Stats.has_value());

  const auto nested = MustRead(R"({
    "custom_items": [null, {"key": null, "title": null, "subtitle": {"zh": null},
                            "enabled": null, "fontColor": null}],
    "stats_data": {"daily": {"2025-01-01": null, "2025-01-02": {"blink": null}}, "total": null}
  })");
  ASSERT_EQ(nested.CustomItems.size(), 2u);
  // A null element and an object whose members are all null both give a default NotifyItem, so
  // null counts as absent.
  EXPECT_EQ(nested.CustomItems[0], NotifyItem{});
  EXPECT_EQ(nested.CustomItems[1], NotifyItem{});
  ASSERT_TRUE(nested.Stats.has_value());
  // A null day stays an empty optional, distinct from an empty table, while a null count inside a
  // day reads as 0.
  EXPECT_FALSE(nested.Stats->Daily.at("2025-01-01").has_value());
  EXPECT_EQ(nested.Stats->Daily.at("2025-01-02"), (DayCounts{{"blink", 0}}));
  EXPECT_TRUE(nested.Stats->Total.empty());

  // A document that is only null reads as an empty document, not as an error.
  EXPECT_TRUE(MustRead("null").ItemStates.empty());
}

TEST(ReadSettingsTest, ItemStatesTakeBothForms) {
  const auto doc = MustRead(R"({"item_states": {
    "blink": false, "plank": {"enabled": false}, "squat": {"enabled": true, "since": 3},
    "stand-up": true, "neck-stretch": {}, "chin-tuck": null, "deep-breath": {"Enabled": true},
    "dumbbell": {"enabled": null}
  }})");
  // Each state is either a bare bool or an object whose enabled member, matched without regard to
  // case, gives the value. An empty object, null and a null enabled all read as false, and extra
  // members such as since are ignored.
  EXPECT_EQ(doc.ItemStates, (std::map<std::string, bool>{{"blink", false},
                                                         {"plank", false},
                                                         {"squat", true},
                                                         {"stand-up", true},
                                                         {"neck-stretch", false},
                                                         {"chin-tuck", false},
                                                         {"deep-breath", true},
                                                         {"dumbbell", false}}));
}

TEST(ReadSettingsTest, RejectsDocumentsThatDoNotFit) {
  // Each case must fail with a non-empty message. The cases are broken or trailing JSON, a top
  // level that is not an object, and members of the wrong type. Integers must have no fraction or
  // exponent, so 5.0 and 1e2 fail, and must fit int64, so one past INT64_MAX fails. The last two
  // cases are an invalid UTF-8 byte and a lone surrogate escape.
  const char* cases[] = {
      "{",
      "\n",
      "{} x",
      "[]",
      "5",
      R"("settings")",
      R"({"item_states": {"blink": 1}})",
      R"({"item_states": {"blink": "true"}})",
      R"({"item_states": {"blink": {"enabled": "no"}}})",
      R"({"item_states": []})",
      R"({"interval_minutes": "25"})",
      R"({"interval_minutes": 5.0})",
      R"({"interval_minutes": 2.5})",
      R"({"interval_minutes": 1e2})",
      R"({"interval_minutes": 99999999999999999999})",
      R"({"interval_minutes": 9223372036854775808})",
      R"({"interval_minutes": true})",
      R"({"language": 5})",
      R"({"custom_items": {}})",
      R"({"custom_items": [5]})",
      R"({"custom_items": [{"title": "t"}]})",
      R"({"custom_items": [{"enabled": "yes"}]})",
      R"({"custom_items": [{"key": 7}]})",
      R"({"stats_data": []})",
      R"({"stats_data": {"daily": {"2025-03-07": 5}}})",
      R"({"stats_data": {"daily": {"2025-03-07": {"blink": 1.5}}}})",
      R"({"stats_data": {"total": {"blink": "1"}}})",
      "{\"language\": \"\xff\"}",
      R"({"language": "\ud800"})",
  };
  for (const char* json : cases) {
    auto doc = ReadSettings(json);
    EXPECT_FALSE(doc.has_value()) << json;
    if (!doc) {
      EXPECT_FALSE(doc.error().message.empty());
    }
  }
}

TEST(ReadSettingsTest, AcceptsEveryIntegerThatFits) {
  // Both bounds are inclusive and negatives are accepted, so IntervalMinutes holds the full signed
  // 64-bit range.
  EXPECT_EQ(MustRead(R"({"interval_minutes": -5})").IntervalMinutes, -5);
  EXPECT_EQ(MustRead(R"({"interval_minutes": 9223372036854775807})").IntervalMinutes, INT64_MAX);
  EXPECT_EQ(MustRead(R"({"interval_minutes": -9223372036854775808})").IntervalMinutes, INT64_MIN);
}

TEST(ReadSettingsTest, ErrorNamesTheMember) {
  auto doc = ReadSettings(R"({"custom_items": [{}, {"title": {"zh": 1}}]})");
  ASSERT_FALSE(doc.has_value());
  // The path joins the written member names with dots and gives array indexes in brackets. The
  // first item {} passes, so index 1 shows that counting starts at zero.
  EXPECT_EQ(doc.error().message, "custom_items[1].title.zh: expected a string, found number");
}

TEST(WriteSettingsTest, WritesTheExactLayout) {
  const std::vector<NotifyItem> items = {
      {"plank", {"p", "P"}, {}, false, "", "", false},
      {"blink", {"b", "B"}, {}, true, "", "", false},
      {.Key = "custom-x",
       .Title = {.Zh = "\u559d\u6c34 & <rest>", .En = "Water"},
       .Subtitle = {},
       .Enabled = false,
       .BackgroundColor = "#fff",
       .FontColor = "",
       .IsCustom = true},
  };
  StatsData stats;
  stats.Daily["2025-03-08"] = DayCounts{{"plank", 1}, {"blink", 2}};
  stats.Daily["2025-03-07"] = std::nullopt;
  stats.Daily["2025-03-09"] = DayCounts{};
  stats.Total = {{"plank", 1}, {"blink", 2}};
  // The two non-custom items go into item_states only as key and enabled, while the custom item is
  // written with every field, even when a field is empty.
  auto bytes = WriteSettings(items, 25, "zh", &stats);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(*bytes, R"({
  "item_states": {
    "blink": true,
    "plank": false
  },
  "custom_items": [
    {
      "key": "custom-x",
      "title": {
        "zh": "喝水 \u0026 \u003crest\u003e",
        "en": "Water"
      },
      "subtitle": {
        "zh": "",
        "en": ""
      },
      "enabled": false,
      "backgroundColor": "#fff",
      "fontColor": "",
      "isCustom": true
    }
  ],
  "interval_minutes": 25,
  "language": "zh",
  "stats_data": {
    "daily": {
      "2025-03-07": null,
      "2025-03-08": {
        "blink": 2,
        "plank": 1
      },
      "2025-03-09": {}
    },
    "total": {
      "blink": 2,
      "plank": 1
    }
  }
})");
}

TEST(WriteSettingsTest, LeavesOutZeroIntervalEmptyLanguageAndMissingStats) {
  // Zero interval, empty language and a null stats pointer leave their members out. The two item
  // sections are still written, as {} and [] on one line.
  auto bytes = WriteSettings({}, 0, "", nullptr);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "{\n  \"item_states\": {},\n  \"custom_items\": []\n}");
}

TEST(WriteSettingsTest, EscapesTextAndReadsItBack) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a&b", R"("a\u0026b")"},
      {"<b>", R"("\u003cb\u003e")"},
      {"\u2028x\u2029", R"("\u2028x\u2029")"},
      {"say \"hi\" \\ /", R"("say \"hi\" \\ /")"},
      {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
      {"\b\f", R"("\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"\u8fdc\u773a \u00e9 \U0001F600", "\"\u8fdc\u773a \u00e9 \U0001F600\""},
      {"#A4CD92", R"("#A4CD92")"},
  };
  for (const auto& c : cases) {
    const std::vector<NotifyItem> items = {Custom(c.text, {})};
    auto bytes = WriteSettings(items, 0, "", nullptr);
    ASSERT_TRUE(bytes.has_value()) << c.text;
    // Matching the key together with the comma and newline that follow it pins the whole value, so
    // any extra escape breaks the match.
    EXPECT_NE(bytes->find("\"key\": " + c.written + ",\n"), std::string::npos) << c.text << "\n"
                                                                               << *bytes;
    auto back = ReadSettings(*bytes);
    ASSERT_TRUE(back.has_value()) << c.text;
    ASSERT_EQ(back->CustomItems.size(), 1u);
    EXPECT_EQ(back->CustomItems[0].Key, c.text);
  }
}

TEST(WriteSettingsTest, FailsOnInvalidUtf8) {
  // Invalid UTF-8 in a title or in a stats key makes the whole write fail, with one fixed message.
  const std::vector<NotifyItem> items = {Custom("custom-a", {"\xff", "x"})};
  auto bytes = WriteSettings(items, 25, "zh", nullptr);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message, "cannot save text that is not valid UTF-8");

  StatsData stats;
  stats.Total["\xc0\xaf"] = 1;
  EXPECT_FALSE(WriteSettings({}, 25, "zh", &stats).has_value());
}

}  // namespace
}  // namespace calmora::store
