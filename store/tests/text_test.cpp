#include "store/text.h"

#include <gtest/gtest.h>

#include <string>

namespace calmora::store {
namespace {

TEST(TrimSpaceTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"plank", "plank"},
      {"  plank  ", "plank"},
      {"\t\n\v\f\r plank \r\n", "plank"},
      {"a b", "a b"},
      {" a\u3000b ", "a\u3000b"},
      {"\u00a0\u3000\u722c\u697c\u68af\u3000\u00a0", "\u722c\u697c\u68af"},
      {"\u0085\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200ax", "x"},
      {"x\u2028\u2029\u202f\u205f", "x"},
      // Not white space: zero-width space, BOM, the replacement of a bad byte.
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      {" \xff ", "\xff"},
      {" \xe3\x80 ", "\xe3\x80"},  // a cut-off U+3000 is text
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace calmora::store
