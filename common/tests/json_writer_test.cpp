/*
 * Checks the JSON escaper and writer against fixed expected text and against nlohmann's output.
 * The string tests cover hand-picked cases, every special byte at every offset of a longer text,
 * and refusal of invalid UTF-8. The writer tests run one sample document through the compact style
 * and the indented HTML style. They also cover a single value at the top level, and show that
 * invalid text is written as an empty string while the writer carries on.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace calmora {
namespace {

// The string as AppendJsonString writes it, or "error" when it refuses it.
std::string Encoded(std::string_view text, bool escapeHtml) {
  std::string out;
  // "error" cannot be mistaken for real output, which always begins with a quote.
  return AppendJsonString(out, text, escapeHtml) ? out : "error";
}

// What the two formats must give for valid text: nlohmann's strict dump
// (no ASCII escaping, lower-case hex), with U+2028 and U+2029 escaped and,
// for HTML, "<", ">" and "&" too. Each of these only ever occurs inside the
// one string literal, so replacing them in the dumped text is exact.
std::string Reference(std::string_view text, bool escapeHtml) {
  const std::string dumped = nlohmann::json(text).dump();
  std::string out;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const std::string_view rest = std::string_view(dumped).substr(i);
    // Each of these characters is three UTF-8 bytes; i += 2 and the loop's ++i step past all
    // three.
    if (rest.starts_with("\u2028")) {
      out += "\\u2028";
      i += 2;
    } else if (rest.starts_with("\u2029")) {
      out += "\\u2029";
      i += 2;
    } else if (escapeHtml && dumped[i] == '<') {
      out += "\\u003c";
    } else if (escapeHtml && dumped[i] == '>') {
      out += "\\u003e";
    } else if (escapeHtml && dumped[i] == '&') {
      out += "\\u0026";
    } else {
      out += dumped[i];
    }
  }
  return out;
}

// DEL (0x7f) and the neighbours of U+2028 and U+2029 must pass through unescaped.
TEST(JsonStringTest, EscapesTheSameWayInBothFormatsButForHtml) {
  const struct {
    std::string text;
    const char* compact;
    const char* html;
  } cases[] = {
      {"", R"("")", R"("")"},
      {"plain text", R"("plain text")", R"("plain text")"},
      {"say \"hi\" \\ a/b", R"("say \"hi\" \\ a/b")", R"("say \"hi\" \\ a/b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"",
       "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<b>&amp;</b>", R"("<b>&amp;</b>")", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")", R"("a\u2028b\u2029c")"},
      {"\u2027\u202a", "\"\u2027\u202a\"", "\"\u2027\u202a\""},  // the neighbours stay
      {"\u8fdc\u773a \u00e9 \U0001F600 \U0010FFFF", "\"\u8fdc\u773a \u00e9 \U0001F600 \U0010FFFF\"",
       "\"\u8fdc\u773a \u00e9 \U0001F600 \U0010FFFF\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(c.text, false), c.compact) << testing::PrintToString(c.text);
    EXPECT_EQ(Encoded(c.text, true), c.html) << testing::PrintToString(c.text);
  }
}

TEST(JsonStringTest, FindsEverySpecialCharacterAtEveryPositionOfALongText) {
  // Plain text is skipped eight bytes at a time; nothing may slip through at
  // any offset, in either format.
  const std::string specials[] = {"\"",
                                  "\\",
                                  "\n",
                                  "\x1f",
                                  std::string(1, '\0'),
                                  "\x7f",
                                  "<",
                                  ">",
                                  "&",
                                  "\xC3\xA9",
                                  "\xE8\xBF\x9C",
                                  "\xE2\x80\xA8",
                                  "\xE2\x80\xA9",
                                  "\xF0\x9F\x98\x80"};
  for (const bool html : {false, true}) {
    for (const auto& special : specials) {
      // A 24-byte text spans three eight-byte words, so the special lands at the start, middle and
      // end of each word. When it is placed last, the final overlapping word check must reject it
      // and hand over to the byte loop.
      for (std::size_t at = 0; at <= 24; ++at) {
        std::string text(24, 'a');
        text.insert(at, special);
        EXPECT_EQ(Encoded(text, html), Reference(text, html))
            << "html " << html << " at " << at << " " << testing::PrintToString(special);
      }
    }
  }
}

TEST(JsonStringTest, RefusesInvalidUtf8AtEveryPosition) {
  const std::string bad[] = {"\xff",     "\x80",         "\xC3",
                             "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (const bool html : {false, true}) {
    for (const auto& b : bad) {
      // Each bad sequence is tried at every position from the first byte through the end of the
      // text.
      for (std::size_t at = 0; at <= 20; ++at) {
        std::string text(20, 'a');
        text.insert(at, b);
        EXPECT_EQ(Encoded(text, html), "error") << at << " " << testing::PrintToString(b);
      }
    }
  }
}

// One document through both styles.
void WriteSample(JsonWriter& w) {
  w.BeginObject();
  w.Key("name");
  w.String("<tea> & \u2028");
  w.Key("count");
  // The minimum int64 value is written as an expression because 9223372036854775808 does not fit
  // in int64_t as a literal. It needs all 20 bytes that Int reserves.
  w.Int(-9223372036854775807 - 1);
  w.Key("flags");
  w.BeginArray();
  w.Bool(true);
  w.Bool(false);
  w.Null();
  w.BeginObject();
  w.EndObject();
  w.EndArray();
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("nested");
  w.BeginObject();
  w.Key("k\n");
  w.BeginObject();
  w.Key("n");
  w.Int(9223372036854775807);
  w.EndObject();
  w.EndObject();
  w.EndObject();
}

TEST(JsonWriterTest, CompactLayout) {
  JsonWriter w;
  WriteSample(w);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.text(),
            R"({"name":"<tea> & \u2028","count":-9223372036854775808,"flags":[true,false,null,{}],)"
            R"("empty":[],"nested":{"k\n":{"n":9223372036854775807}}})");
}

TEST(JsonWriterTest, IndentedLayoutWithHtmlEscapes) {
  JsonWriter w({.indent = true, .escapeHtml = true});
  WriteSample(w);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(std::move(w).Take(), R"({
  "name": "\u003ctea\u003e \u0026 \u2028",
  "count": -9223372036854775808,
  "flags": [
    true,
    false,
    null,
    {}
  ],
  "empty": [],
  "nested": {
    "k\n": {
      "n": 9223372036854775807
    }
  }
})");
}

TEST(JsonWriterTest, ScalarsAtTheTop) {
  const struct {
    std::function<void(JsonWriter&)> write;
    const char* want;
  } cases[] = {
      {[](JsonWriter& w) { w.String("x"); }, R"("x")"},
      {[](JsonWriter& w) { w.Int(0); }, "0"},
      {[](JsonWriter& w) { w.Null(); }, "null"},
      {[](JsonWriter& w) {
         w.BeginArray();
         w.EndArray();
       },
       "[]"},
  };
  // The style makes no difference at depth 0: Separator returns nothing there, and an empty array
  // closes with no line break.
  for (const bool indent : {false, true}) {
    for (const auto& c : cases) {
      JsonWriter w({.indent = indent});
      c.write(w);
      EXPECT_EQ(w.text(), c.want);
    }
  }
}

TEST(JsonWriterTest, InvalidTextIsWrittenEmptyAndReported) {
  for (const bool indent : {false, true}) {
    JsonWriter w({.indent = indent});
    w.BeginArray();
    w.String("ok");
    w.String("bad \xC3( text");
    w.EndArray();
    // After EndArray the depth is back at 0, so "{" follows with no comma or break.
    w.BeginObject();  // the writer keeps going after the failure
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.text(), indent ? "[\n  \"ok\",\n  \"\"\n]{" : R"(["ok",""]{)");
  }
  JsonWriter keys;
  keys.BeginObject();
  // An invalid key becomes "" as well, and the member it starts is still written.
  keys.Key("\xFF");
  keys.Int(1);
  keys.EndObject();
  EXPECT_FALSE(keys.ok());
  EXPECT_EQ(keys.text(), R"({"":1})");
}

}  // namespace
}  // namespace calmora
