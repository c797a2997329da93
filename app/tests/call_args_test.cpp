/*
 * Tests CallArgs, which reads a page's call arguments as one JSON array and decodes each argument
 * by its 1-based position as a string, a whole number or a new item. Parse judges the text as a
 * whole: it refuses text that is not an array, is malformed or is nested too deeply. The typed
 * getters then fail one argument at a time, with messages that begin "invalid argument N: ". A
 * missing argument and a null both read as the empty value of the asked kind. Text echoed into an
 * error is cut to 64 characters, with U+2026 added, and is escaped.
 */
#include "app/call_args.h"

#include <gtest/gtest.h>

namespace calmora::app {
namespace {

// Parses text that must be valid. On failure it records a test failure and returns the empty
// array's arguments, so the caller's checks still run. The streamed message, which calls error(),
// is evaluated only when the check fails.
CallArgs Parsed(std::string_view text) {
  auto args = CallArgs::Parse(text);
  EXPECT_TRUE(args.has_value()) << text << ": " << args.error().message;
  return args ? std::move(*args) : CallArgs::Parse("[]").value();
}

// Turns a result into "ok" or its error message, so that a success and each failure compare as one
// string.
template <class T>
std::string ErrorOf(const Result<T>& result) {
  return result ? "ok" : result.error().message;
}

TEST(CallArgsTest, TextThatIsNoArrayFailsTheCall) {
  using namespace std::string_view_literals;
  // The sv literals below matter. A plain literal converted to string_view stops at its first NUL,
  // so only an sv literal carries the NUL and the bytes after it into Parse.
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "arguments must be a JSON array"},
      {"null", "arguments must be a JSON array"},
      {"\"blink\"", "arguments must be a JSON array"},
      {"{\"0\":1}", "arguments must be a JSON array"},
      {"[1] [2]", "malformed arguments"},
      {"[1],", "malformed arguments"},
      {"[", "malformed arguments"},
      {"[1 2]", "malformed arguments"},
      {"[{\"title\":}]", "malformed arguments"},
      {"[\"a\nb\"]", "malformed arguments"},  // a raw line break inside a string
      // Exactly one array: the parser would take a NUL for the end of the text.
      {"[\"blink\"]\0junk"sv, "malformed arguments"},
      {"[]\0"sv, "malformed arguments"},
      {"\0[]"sv, "malformed arguments"},
      {"[\"a\0\"]"sv, "malformed arguments"},
      {"[]x", "malformed arguments"},
      {"[] \t\r\n,", "malformed arguments"},
      // A broken string does not stop the reading: what follows is checked too.
      {R"(["\ud800"]x)", "malformed arguments"},
      {"[\"\xff\"] [", "malformed arguments"},
      {R"(["\ud800", 1 2])", "malformed arguments"},
      {"[\xff]", "malformed arguments"},  // a bad byte outside a string
  };
  // Each case is parsed as its full view and is streamed to name the case that failed.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(CallArgs::Parse(c.text)), c.error) << c.text;
}

TEST(CallArgsTest, JsonWhitespaceAroundTheArrayIsAllowed) {
  EXPECT_EQ(Parsed(" \t\r\n[\"blink\"] \t\r\n").String(1).value(), "blink");
  EXPECT_EQ(Parsed(R"(["a\u0000b"])").String(1).value(), std::string("a\0b", 3));  // escaped
}

// The limit is 32 levels: 32 pass and 33 fail. A million opening brackets with no closers get the
// depth message, not "malformed arguments".
TEST(CallArgsTest, NestingIsBounded) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(CallArgs::Parse(nested(32)).has_value());
  EXPECT_EQ(ErrorOf(CallArgs::Parse(nested(33))), "arguments are nested too deeply");
  EXPECT_EQ(ErrorOf(CallArgs::Parse(nested(1'000'000))), "arguments are nested too deeply");
  EXPECT_EQ(ErrorOf(CallArgs::Parse(std::string(1'000'000, '['))),
            "arguments are nested too deeply");
  // Objects count toward the same depth. The outer array plus 40 objects makes 41 levels, which is
  // past 32.
  std::string objects = "[";
  for (int i = 0; i < 40; ++i) objects += "{\"a\":";
  objects += "1" + std::string(40, '}') + "]";
  EXPECT_EQ(ErrorOf(CallArgs::Parse(objects)), "arguments are nested too deeply");
}

TEST(CallArgsTest, EchoedTextIsCutAndEscaped) {
  const std::string name(1000, 'k');
  EXPECT_EQ(ErrorOf(Parsed("[{\"" + name + "\":1,\"" + name + "\":2}]").NewItem(1)),
            "invalid argument 1: duplicate member \"" + std::string(64, 'k') + "\u2026\"");
  // The JSON escape \n decodes to a newline, and the echo escapes it back as \n.
  EXPECT_EQ(ErrorOf(Parsed(R"([{"a\nb":1,"a\nb":2}])").NewItem(1)),
            R"(invalid argument 1: duplicate member "a\nb")");
  const std::string digits(300, '9');  // within a double's range, else the parser refuses it
  EXPECT_EQ(ErrorOf(Parsed("[" + digits + "]").WholeNumber(1)),
            "invalid argument 1: number " + std::string(64, '9') + "\u2026 is out of range");
  // The cut counts the whole echoed text, prefix included: "0." plus 62 nines makes 64 characters.
  EXPECT_EQ(
      ErrorOf(Parsed("[0." + digits + "]").WholeNumber(1)),
      "invalid argument 1: expected a whole number, got 0." + std::string(62, '9') + "\u2026");
}

TEST(CallArgsTest, StringsByPosition) {
  const CallArgs args = Parsed(R"(["blink", null, 5])");
  EXPECT_EQ(args.String(1).value(), "blink");
  EXPECT_EQ(args.String(2).value(), "");  // null: the empty value
  EXPECT_EQ(args.String(4).value(), "");  // missing
  EXPECT_EQ(ErrorOf(args.String(3)), "invalid argument 3: expected a string, got a number");
  EXPECT_EQ(Parsed("[]").String(1).value(), "");
  EXPECT_EQ(Parsed(R"(["a\u2028\u00e9\ud83d\ude00"])").String(1).value(),
            "a\xE2\x80\xA8\xC3\xA9\xF0\x9F\x98\x80");
}

// Each error names the JSON type that was found, with its article.
TEST(CallArgsTest, WrongTypesForAString) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"[5]", "invalid argument 1: expected a string, got a number"},
      {"[true]", "invalid argument 1: expected a string, got a boolean"},
      {"[{}]", "invalid argument 1: expected a string, got an object"},
      {R"([["blink"]])", "invalid argument 1: expected a string, got an array"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(Parsed(c.text).String(1)), c.error) << c.text;
}

// Cases: -0 reads as 0, and a missing or null argument reads as 0. The accepted range is exactly
// that of a signed 64-bit integer. A fraction or an exponent is refused even when the value is
// whole, such as 25.0 or 1e2, and the error echoes the number as it was written.
TEST(CallArgsTest, WholeNumbers) {
  const struct {
    std::string_view text;
    std::string_view result;  // the number, or the error
  } cases[] = {
      {"[25]", "25"},
      {"[-5]", "-5"},
      {"[-0]", "0"},
      {"[]", "0"},
      {"[null]", "0"},
      {"[9223372036854775807]", "9223372036854775807"},
      {"[-9223372036854775808]", "-9223372036854775808"},
      {"[9223372036854775808]", "invalid argument 1: number 9223372036854775808 is out of range"},
      {"[123456789012345678901234567890]",
       "invalid argument 1: number 123456789012345678901234567890 is out of range"},
      {"[25.0]", "invalid argument 1: expected a whole number, got 25.0"},
      {"[2.5e1]", "invalid argument 1: expected a whole number, got 2.5e1"},
      {"[25E0]", "invalid argument 1: expected a whole number, got 25E0"},
      {"[1e2]", "invalid argument 1: expected a whole number, got 1e2"},
      {R"(["25"])", "invalid argument 1: expected a whole number, got a string"},
      {"[false]", "invalid argument 1: expected a whole number, got a boolean"},
      {"[[25]]", "invalid argument 1: expected a whole number, got an array"},
  };
  for (const auto& c : cases) {
    const auto number = Parsed(c.text).WholeNumber(1);
    // The number or its error becomes one string, so both outcomes share a column.
    const std::string got = number ? std::to_string(*number) : number.error().message;
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// Member names match case-sensitively, so "Title" and "TITLE" are ignored like any unknown member.
// An unknown member's value is not checked for duplicates nested inside it, such as the two "a"
// keys inside "extra".
TEST(CallArgsTest, NewItemMembersMatchExactly) {
  const auto item = Parsed(R"([{"title":"Tea","subtitle":"Hot","backgroundColor":"#fff",)"
                           R"("fontColor":"#000","Title":"ignored","extra":[1,{"a":1,"a":2}]}])")
                        .NewItem(1);
  ASSERT_TRUE(item.has_value()) << item.error().message;
  // The four braced values fill title, subtitle, backgroundColor and fontColor, in that order.
  EXPECT_EQ(*item, (store::NewItem{"Tea", "Hot", "#fff", "#000"}));

  EXPECT_EQ(Parsed(R"([{"TITLE":"Tea"}])").NewItem(1).value(), store::NewItem{});
  EXPECT_EQ(Parsed(R"([{"title":null}])").NewItem(1).value(), store::NewItem{});
  EXPECT_EQ(Parsed("[]").NewItem(1).value(), store::NewItem{});
  EXPECT_EQ(Parsed("[null]").NewItem(1).value(), store::NewItem{});
}

// A duplicate at the item's top level fails whether or not the member is one NewItem reads.
TEST(CallArgsTest, NewItemFailures) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"([{"title":"a","title":"b"}])", R"(invalid argument 1: duplicate member "title")"},
      {R"([{"extra":1,"extra":2}])", R"(invalid argument 1: duplicate member "extra")"},
      {R"([{"title":5}])",
       R"(invalid argument 1: member "title": expected a string, got a number)"},
      {R"([{"fontColor":{}}])",
       R"(invalid argument 1: member "fontColor": expected a string, got an object)"},
      {R"(["Tea"])", "invalid argument 1: expected an object, got a string"},
      {R"([[]])", "invalid argument 1: expected an object, got an array"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(Parsed(c.text).NewItem(1)), c.error) << c.text;
}

// Parse accepts these texts. A bad byte or a lone surrogate inside a string shows up only when an
// argument is decoded. The error then names the first argument holding such a string, even when
// that string is nested in an array, is a key, or sits in a member no getter reads.
TEST(CallArgsTest, TextThatIsNotValidUtf8FailsItsArgument) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"[\"\xff\"]", "invalid argument 1: string is not valid UTF-8"},
      {R"(["\ud800"])", "invalid argument 1: string is not valid UTF-8"},
      {R"(["\udc00x"])", "invalid argument 1: string is not valid UTF-8"},
      {R"(["ok", "\ud800"])", "invalid argument 2: string is not valid UTF-8"},
      {R"([{"title":"\ud83d"}])", "invalid argument 1: string is not valid UTF-8"},
      {R"([{"ti\udfff":"x"}])", "invalid argument 1: string is not valid UTF-8"},
      {R"([{"a":["ok","\ud800"]}, "\udc00"])", "invalid argument 1: string is not valid UTF-8"},
      {R"(["ok", {"\ud800":1}, "\udc00"])", "invalid argument 2: string is not valid UTF-8"},
      {"[\"ok\", \"a\xC3\", \"\xff\"]", "invalid argument 2: string is not valid UTF-8"},
      {R"(["\ud83d\ude00", "\ud800\u0041"])", "invalid argument 2: string is not valid UTF-8"},
  };
  // Reads argument 1 and, only if that passes, argument 2, so each case says which argument fails
  // first.
  for (const auto& c : cases) {
    const auto args = CallArgs::Parse(c.text);
    ASSERT_TRUE(args.has_value()) << c.text;
    const auto first = args->String(1);
    EXPECT_EQ(first ? ErrorOf(args->String(2)) : ErrorOf(first), c.error) << c.text;
  }
  // An argument before the broken one still decodes; nothing is lost silently.
  const auto args = CallArgs::Parse(R"(["blink", "\ud800"])");
  EXPECT_EQ(args->String(1).value(), "blink");
}

}  // namespace
}  // namespace calmora::app
