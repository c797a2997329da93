/*
 * Tests the text the page receives. FormatTime renders a time point as RFC 3339 in the process's
 * local zone. AppendJsonString appends a quoted JSON string, or fails on invalid UTF-8.
 * EncodeState writes a whole store::State as a single JSON object with a fixed member order.
 * ScopedZone sets TZ for each test so that times print the same on any machine. nlohmann's dump
 * serves as the reference for plain escaping, and exact expected bytes pin down the order of
 * members.
 */
#include "app/state_json.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace calmora::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// 2025-03-07 07:00:00 UTC.
const Clock::time_point kMoment = Clock::time_point(std::chrono::seconds(1741330800));

// Sets the process's time zone for one test. POSIX zone strings need no zone
// database: "IST-5:30" is 5 h 30 min east of UTC.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // The old value is copied into a string, because a later setenv may overwrite the memory
    // getenv pointed to.
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library read TZ again; without it, the earlier zone could stay in effect.
    tzset();
  }
  ~ScopedZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Left empty when TZ was unset, so the destructor unsets it rather than setting it to an empty
  // value.
  std::optional<std::string> saved_;
};

// Trailing zeros are dropped from the fraction: 500ms gives .5, 100us gives .0001, and a whole
// second has no fraction at all. UTC prints as Z. In the negative case, the result is 1.5 s before
// the epoch, so it prints the floored second 23:59:58 plus .5. POSIX offsets are written with the
// sign reversed: IST-5:30 prints as +05:30. With EST+5, 07:00 plus 17 h is midnight UTC, which is
// 19:00 on the 7th locally.
TEST(FormatTimeTest, Rfc3339InTheLocalZone) {
  const struct {
    const char* zone;
    Clock::duration after;
    const char* want;
  } cases[] = {
      // Fractions in microseconds at the finest: libc++'s system clock
      // counts no finer (the nine-digit layout is tested with LocalTime).
      {"UTC0", 0s, "2025-03-07T07:00:00Z"},
      {"UTC0", 500ms, "2025-03-07T07:00:00.5Z"},
      {"UTC0", 120ms, "2025-03-07T07:00:00.12Z"},
      {"UTC0", 123456us, "2025-03-07T07:00:00.123456Z"},
      {"UTC0", 1us, "2025-03-07T07:00:00.000001Z"},
      {"UTC0", 100us, "2025-03-07T07:00:00.0001Z"},
      {"UTC0", -1500ms - 1741330800s, "1969-12-31T23:59:58.5Z"},
      {"IST-5:30", 0s, "2025-03-07T12:30:00+05:30"},
      {"IST-5:30", 250ms, "2025-03-07T12:30:00.25+05:30"},
      {"NST+3:30", 0s, "2025-03-07T03:30:00-03:30"},
      {"EST+5", 17h, "2025-03-07T19:00:00-05:00"},
      {"CET-1", 17h, "2025-03-08T01:00:00+01:00"},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(FormatTime(kMoment + c.after), c.want) << c.zone;
  }
}

// Folds a success and a failure into one string, so each case compares with a single EXPECT_EQ.
std::string Encoded(std::string_view text) {
  std::string out;
  const auto result = AppendJsonString(out, text);
  return result ? out : "error: " + result.error().message;
}

TEST(JsonStringTest, EscapesLikeAStrictJsonWriterExceptLineSeparators) {
  const std::string cases[] = {
      "",
      "plain",
      "\"quoted\" \\ back/slash",
      std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
      std::string("nul\0byte", 8),
      "<script>&amp;</script>",
      "远眺放松，持续 20 秒",
      "Inhale 4s — repeat",
      "emoji \xF0\x9F\x98\x80",
      "\xEF\xBF\xBF max BMP, \xF4\x8F\xBF\xBF max",
  };
  for (const auto& text : cases) {
    // nlohmann's strict dump without ASCII escaping is the reference here.
    EXPECT_EQ(Encoded(text), nlohmann::json(text).dump()) << text;
  }
}

TEST(JsonStringTest, FindsSpecialBytesAtEveryPositionOfALongText) {
  // The writer skips plain text eight bytes at a time; nothing may slip
  // through at any offset.
  const std::string specials[] = {"\"",   "\\",       "\n",          "\x1f", std::string(1, '\0'),
                                  "\x7f", "\xC3\xA9", "\xE8\xBF\x9C"};
  for (const auto& special : specials) {
    // Positions 0 to 24 in a 24-byte text place the special bytes at every offset inside and
    // across the 8-byte blocks. Multi-byte characters are also split across block boundaries.
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string text(24, 'a');
      text.insert(at, special);
      EXPECT_EQ(Encoded(text), nlohmann::json(text).dump()) << at;
    }
  }
  for (std::size_t at = 0; at <= 24; ++at) {
    std::string text(24, 'a');
    text.insert(at, "\xE2\x80\xA8");
    EXPECT_EQ(Encoded(text),
              "\"" + std::string(at, 'a') + "\\u2028" + std::string(24 - at, 'a') + "\"");
    // The lone 0xC3 ends up directly before 0xE2, which is not a continuation byte, so the
    // encoding fails at every offset.
    text.insert(at, "\xC3");  // a lead byte without its continuation
    EXPECT_EQ(Encoded(text), "error: text is not valid UTF-8") << at;
  }
}

TEST(JsonStringTest, EscapesU2028AndU2029) {
  EXPECT_EQ(Encoded("a\xE2\x80\xA8"
                    "b\xE2\x80\xA9"
                    "c"),
            R"("a\u2028b\u2029c")");
  // U+2027 and U+202A, which neighbour the two separators in code point order, are left raw.
  EXPECT_EQ(Encoded("\xE2\x80\xA7\xE2\x80\xAA"),
            "\"\xE2\x80\xA7\xE2\x80\xAA\"");  // neighbours stay
  // The escaped output still parses back to the original bytes.
  EXPECT_EQ(nlohmann::json::parse(Encoded("x\xE2\x80\xA8y")).get<std::string>(), "x\xE2\x80\xA8y");
}

TEST(JsonStringTest, RejectsInvalidUtf8) {
  const std::string cases[] = {
      "\xff",
      "\x80",
      "abc\xC3",           // cut short
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // UTF-16 surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",
      "ok \xE4\xBD",  // cut short Chinese character
  };
  for (const auto& text : cases) {
    EXPECT_EQ(Encoded(text), "error: text is not valid UTF-8") << testing::PrintToString(text);
  }
}

// Fields in declaration order: key, title, subtitle, enabled (always true here), background
// colour, font colour, and whether the item is custom.
store::NotifyItem Item(std::string key, store::LocalizedText title, bool custom) {
  return {std::move(key), std::move(title),     {"副", "Sub"}, true,
          "#A4CD92",      "oklab(0 0 0 / 0.7)", custom};
}

TEST(EncodeStateTest, StoppedStateExactBytes) {
  store::State state;
  state.Items = {Item("look-away", {"远眺放松", "Look Away"}, false),
                 Item("custom-x", {"Tea <&> \xE2\x80\xA8", "Tea"}, true)};
  state.Items[1].Enabled = false;
  state.IntervalMinutes = 25;
  state.Language = "zh";
  state.Stats.Daily["2025-03-07"] = store::DayCounts{{"blink", 2}, {"plank", 1}};
  state.Stats.Total = {{"blink", 2}, {"plank", 1}};

  const auto json = EncodeState(state);
  ASSERT_TRUE(json.has_value()) << json.error().message;
  // "<&>" passes through unescaped, while U+2028 inside the title is escaped. Member order is
  // fixed, down to the stats tables.
  EXPECT_EQ(
      *json,
      R"({"items":[)"
      R"({"key":"look-away","title":{"zh":"远眺放松","en":"Look Away"},"subtitle":{"zh":"副","en":"Sub"},)"
      R"js("enabled":true,"backgroundColor":"#A4CD92","fontColor":"oklab(0 0 0 / 0.7)","isCustom":false},)js"
      R"({"key":"custom-x","title":{"zh":"Tea <&> \u2028","en":"Tea"},"subtitle":{"zh":"副","en":"Sub"},)"
      R"js("enabled":false,"backgroundColor":"#A4CD92","fontColor":"oklab(0 0 0 / 0.7)","isCustom":true}],)js"
      R"("intervalMinutes":25,"language":"zh","running":false,"next":null,"pausedUntil":null,)"
      R"("activeHours":{"days":"sun,mon,tue,wed,thu,fri,sat","from":"00:00","to":"00:00"},"resumesAt":null,)"
      R"("stats":{"daily":{"2025-03-07":{"blink":2,"plank":1}},"total":{"blink":2,"plank":1}}})");
}

TEST(EncodeStateTest, EmptyListsAndTablesAreNeverNull) {
  store::State state;
  state.IntervalMinutes = 5;
  state.Language = "en";
  const auto json = EncodeState(state);
  ASSERT_TRUE(json.has_value());
  // An empty item list prints as [] and empty stats tables as {}. The active-hours block appears
  // even in a default-constructed State.
  EXPECT_EQ(*json, R"({"items":[],"intervalMinutes":5,"language":"en","running":false,"next":null,"pausedUntil":null,)"
      R"("activeHours":{"days":"sun,mon,tue,wed,thu,fri,sat","from":"00:00","to":"00:00"},"resumesAt":null,)"
                   R"("stats":{"daily":{},"total":{}}})");
}

TEST(EncodeStateTest, RunningWithCountdownAndANullDay) {
  ScopedZone zone("IST-5:30");
  store::State state;
  state.IntervalMinutes = 25;
  state.Language = "zh";
  state.Running = true;
  // With the zone 5 h 30 min east of UTC, 07:00 UTC prints as 12:30. since keeps its .25 fraction,
  // and at is 25 minutes later.
  state.Next = store::Next{kMoment + 250ms, kMoment + 25min};
  state.PausedUntil = kMoment + 1h;
  // A day without counts prints as null, while an empty table for a day prints as {}.
  state.Stats.Daily["2024-01-01"] = std::nullopt;
  state.Stats.Daily["2024-01-02"] = store::DayCounts{};
  const auto json = EncodeState(state);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json,
            R"({"items":[],"intervalMinutes":25,"language":"zh","running":true,)"
            R"("next":{"since":"2025-03-07T12:30:00.25+05:30","at":"2025-03-07T12:55:00+05:30"},)"
            R"("pausedUntil":"2025-03-07T13:30:00+05:30",)"
            R"("activeHours":{"days":"sun,mon,tue,wed,thu,fri,sat","from":"00:00","to":"00:00"},)"
            R"("resumesAt":null,)"
            R"("stats":{"daily":{"2024-01-01":null,"2024-01-02":{}},"total":{}}})");
}

TEST(EncodeStateTest, InvalidUtf8AnywhereFailsTheEncoding) {
  const std::string bad = "\xC3(";
  // Each case spoils a different string in the state, whether a field, a table key, or a day's
  // inner key. Any one of them fails the whole encoding with the same message.
  const std::function<void(store::State&)> spoil[] = {
      [&](store::State& s) { s.Items[0].Key = bad; },
      [&](store::State& s) { s.Items[0].Title.En = bad; },
      [&](store::State& s) { s.Items[0].Subtitle.Zh = bad; },
      [&](store::State& s) { s.Items[0].BackgroundColor = bad; },
      [&](store::State& s) { s.Items[0].FontColor = bad; },
      [&](store::State& s) { s.Language = bad; },
      [&](store::State& s) { s.Stats.Daily[bad] = store::DayCounts{}; },
      [&](store::State& s) {
        s.Stats.Daily["2025-03-07"] = store::DayCounts{{bad, 1}};
      },
      [&](store::State& s) { s.Stats.Total[bad] = 1; },
  };
  for (std::size_t i = 0; i < std::size(spoil); ++i) {
    store::State state;
    // Every spoiler indexes Items[0], so each fresh state gets one item first.
    state.Items = {Item("blink", {"眨眼睛", "Blink"}, false)};
    spoil[i](state);
    const auto json = EncodeState(state);
    ASSERT_FALSE(json.has_value()) << i;
    EXPECT_EQ(json.error().message, "text is not valid UTF-8");
  }
}

TEST(EncodeStateTest, RoundTripsThroughAJsonReader) {
  store::State state;
  for (int i = 0; i < 40; ++i) {
    // Items from index 17 on are custom. Quotes and newlines in titles must survive the round
    // trip.
    state.Items.push_back(
        Item("k" + std::to_string(i), {"标题\"" + std::to_string(i), "t\n"}, i > 16));
  }
  state.IntervalMinutes = 60;
  state.Language = "en";
  // 9'000'000'000'000 does not fit in 32 bits, and the negative total shows that counts are
  // written as signed numbers.
  state.Stats.Daily["2025-01-01"] = store::DayCounts{{"k1", 9'000'000'000'000}};
  state.Stats.Total["k1"] = -3;
  const auto json = EncodeState(state);
  ASSERT_TRUE(json.has_value());
  const auto parsed = nlohmann::json::parse(*json);
  EXPECT_EQ(parsed["items"].size(), 40u);
  EXPECT_EQ(parsed["items"][3]["title"]["zh"], "标题\"3");
  EXPECT_EQ(parsed["items"][39]["isCustom"], true);
  EXPECT_EQ(parsed["stats"]["daily"]["2025-01-01"]["k1"], 9'000'000'000'000);
  EXPECT_EQ(parsed["stats"]["total"]["k1"], -3);
}

}  // namespace
}  // namespace calmora::app
