#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calmora::utf8 {
namespace {

// The UTF-8 bytes of `cp`, written by hand so the test does not lean on the
// decoder it checks. Surrogates are encoded too (as the invalid three-byte
// form), so the decoder can be shown to refuse them.
std::string Encode(char32_t cp) {
  std::string s;
  const auto put = [&](unsigned v) { s += static_cast<char>(v); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(Utf8DecodeTest, EveryCodePointRoundTripsAndSurrogatesAreRefused) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string bytes = Encode(cp);
    std::size_t i = 0;
    const char32_t got = Decode(bytes, i);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(got, kInvalid) << std::hex << static_cast<std::uint32_t>(cp);
      ASSERT_EQ(i, 1u);
    } else {
      ASSERT_EQ(got, cp) << std::hex << static_cast<std::uint32_t>(cp);
      ASSERT_EQ(i, bytes.size()) << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

TEST(Utf8DecodeTest, MalformedBytesGiveInvalidAndAdvanceOneByte) {
  const std::string cases[] = {
      "\x80",              // continuation byte without a lead
      "\xBF",              //
      "\xC0\xAF",          // overlong "/"
      "\xC1\xBF",          // overlong U+007F
      "\xE0\x9F\xBF",      // overlong U+07FF
      "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
      "\xED\xA0\x80",      // surrogate U+D800
      "\xED\xBF\xBF",      // surrogate U+DFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // lead byte beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFE",
      "\xFF",
      "\xC3",          // cut short
      "\xE8\xBF",      //
      "\xF0\x9F\x98",  //
      "\xC3(",         // a continuation byte missing
      "\xE8\xBF(",     //
      "\xF0\x9F\x98(",
  };
  for (const auto& bytes : cases) {
    std::size_t i = 0;
    EXPECT_EQ(Decode(bytes, i), kInvalid) << testing::PrintToString(bytes);
    EXPECT_EQ(i, 1u) << testing::PrintToString(bytes);
  }
}

TEST(Utf8DecodeTest, ReadsFromTheMiddleOfAText) {
  const std::string text = "a\xC3\xA9\xE8\xBF\x9C\xF0\x9F\x98\x80\xFFz";
  std::vector<char32_t> got;
  for (std::size_t i = 0; i < text.size();) got.push_back(Decode(text, i));
  EXPECT_EQ(got, (std::vector<char32_t>{'a', 0xE9, 0x8FDC, 0x1F600, kInvalid, 'z'}));
}

TEST(Utf8ValidTest, WholeTexts) {
  const struct {
    std::string text;
    bool valid;
    bool validWithoutNul;
  } cases[] = {
      {"", true, true},
      {"plain ascii text", true, true},
      {"\u8fdc\u773a\u653e\u677e \u2014 \U0001F600 \U0010FFFF", true, true},
      {std::string("nul\0inside", 10), true, false},
      {std::string("\0", 1), true, false},
      {"\xff", false, false},
      {"abc\xC3", false, false},
      {"\xE4\xB8", false, false},
      {"\xC0\xAF", false, false},
      {"\xE0\x80\xAF", false, false},
      {"\xED\xA0\x80", false, false},
      {"\xF4\x90\x80\x80", false, false},
      {"a\x80", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Valid(c.text), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(Valid(c.text, Nul::kAllowed), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(Valid(c.text, Nul::kRefused), c.validWithoutNul) << testing::PrintToString(c.text);
  }
}

TEST(Utf8ValidTest, FindsABadByteOrANulAtEveryPositionOfALongText) {
  // The check skips ASCII eight bytes at a time; nothing may slip through at
  // any offset, and valid multi-byte text at any offset must pass.
  for (std::size_t at = 0; at <= 24; ++at) {
    std::string text(24, 'a');
    text.insert(at, "\xE8\xBF\x9C");
    EXPECT_TRUE(Valid(text, Nul::kRefused)) << at;
    text.insert(at, "\xC3");
    EXPECT_FALSE(Valid(text)) << at;

    std::string withNul(24, 'a');
    withNul.insert(at, 1, '\0');
    EXPECT_TRUE(Valid(withNul)) << at;
    EXPECT_FALSE(Valid(withNul, Nul::kRefused)) << at;
  }
}

TEST(Utf8EscapeTest, ControlsBackslashesAndBadBytesBecomeVisibleText) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"Look Away", "Look Away"},
      {"\u8fdc\u773a \U0001F600", "\u8fdc\u773a \U0001F600"},  // non-ASCII is kept
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"a\tb", "a\\tb"},
      {"a\\nb", "a\\\\nb"},  // a backslash already in the text stays unambiguous
      {"\x1b[31m", "\\x1b[31m"},
      {"a\0b"s, "a\\x00b"},
      {"\x7f\x01\x1f", "\\x7f\\x01\\x1f"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate, byte by byte
      {"ok\xC3", "ok\\xc3"},                // a sequence cut short
      {"\u0085\u2028", "\u0085\u2028"},     // C1 and line separators are text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Escape(c.text), c.want) << testing::PrintToString(c.text);
  }
}

TEST(Utf8MendTest, OnlyBadBytesAndNulsChange) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"Changes cannot be saved\nopen /a\\b: no", "Changes cannot be saved\nopen /a\\b: no"},
      {"two\nlines\ttab", "two\nlines\ttab"},  // line breaks stay line breaks
      {"\u8fdc \U0001F600\u2028", "\u8fdc \U0001F600\u2028"},
      {"/home/\xff\xfe/x", "/home/\\xff\\xfe/x"},
      {"a\0b"s, "a\\x00b"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate, byte by byte
      {"ok\xC3", "ok\\xc3"},                // a sequence cut short
      {"\xC3\xA9\xC3", "\xC3\xA9\\xc3"},
  };
  for (const auto& c : cases) {
    const std::string mended = Mend(c.text);
    EXPECT_EQ(mended, c.want) << testing::PrintToString(c.text);
    EXPECT_TRUE(Valid(mended, Nul::kRefused)) << testing::PrintToString(c.text);
  }
}

TEST(Utf8ExcerptTest, CutsOnACharacterBoundaryAndMarksTheCut) {
  using namespace std::string_literals;
  const std::string e = "\xC3\xA9";  // two bytes
  const struct {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"Calmora.Nope", 64, "Calmora.Nope"},
      {std::string(64, 'a'), 64, std::string(64, 'a')},
      {std::string(65, 'a'), 64, std::string(64, 'a') + "\u2026"},
      {std::string(63, 'a') + e, 64, std::string(63, 'a') + "\u2026"},  // never half a character
      {std::string(62, 'a') + e + "b", 64, std::string(62, 'a') + e + "\u2026"},
      {"a\nb\0c"s, 3, "a\\nb\u2026"},
      {"\xff\xff\xff", 2, "\\xff\\xff\u2026"},
      {std::string(10 << 20, 'x'), 64, std::string(64, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Excerpt(c.text, c.max), c.want) << testing::PrintToString(c.text.substr(0, 80));
  }
}

}  // namespace
}  // namespace calmora::utf8
