#include "shell/gtk/core/appearance.h"

#include <gtest/gtest.h>

#include <optional>

namespace calmora::shell::gtk {
namespace {

// A value written in GVariant's text format; null text is no value at all.
VariantPtr Parse(const char* text) {
  if (!text) return nullptr;
  ErrorPtr error;
  auto value = VariantPtr::Adopt(g_variant_parse(nullptr, text, nullptr, nullptr, error.out()));
  EXPECT_TRUE(value) << text << ": " << error.message();
  return value ? VariantPtr::Adopt(g_variant_ref_sink(value.release())) : nullptr;
}

struct SchemeCase {
  const char* value;
  std::optional<ColorScheme> expected;
};

class DecodeColorSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(DecodeColorSchemeTest, ReadsWhatThePortalSends) {
  const auto value = Parse(GetParam().value);
  EXPECT_EQ(DecodeColorScheme(value.get()), GetParam().expected)
      << (GetParam().value ? GetParam().value : "(null)");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DecodeColorSchemeTest,
    ::testing::Values(
        // ReadOne's reply
        SchemeCase{"(<uint32 1>,)", ColorScheme::Dark},
        SchemeCase{"(<uint32 2>,)", ColorScheme::Light},
        SchemeCase{"(<uint32 0>,)", ColorScheme::NoPreference},
        // Read's reply wraps the value once more
        SchemeCase{"(<<uint32 1>>,)", ColorScheme::Dark},
        SchemeCase{"(<<uint32 2>>,)", ColorScheme::Light},
        // SettingChanged's value, and a bare number
        SchemeCase{"<uint32 1>", ColorScheme::Dark}, SchemeCase{"uint32 2", ColorScheme::Light},
        // a number the portal does not define
        SchemeCase{"(<uint32 3>,)", std::nullopt},
        // wrong types: signed, text, boolean, a tuple without a variant, two values
        SchemeCase{"(<int32 1>,)", std::nullopt}, SchemeCase{"(<'prefer-dark'>,)", std::nullopt},
        SchemeCase{"(<true>,)", std::nullopt}, SchemeCase{"(uint32 1,)", std::nullopt},
        SchemeCase{"(<uint32 1>, <uint32 1>)", std::nullopt},
        SchemeCase{"[<uint32 1>]", std::nullopt},
        // wrapped deeper than any portal does
        SchemeCase{"(<<<<uint32 1>>>>,)", std::nullopt}, SchemeCase{nullptr, std::nullopt}));

struct BooleanCase {
  const char* value;
  std::optional<bool> expected;
};

class DecodeBooleanTest : public ::testing::TestWithParam<BooleanCase> {};

TEST_P(DecodeBooleanTest, ReadsWhatThePortalSends) {
  const auto value = Parse(GetParam().value);
  EXPECT_EQ(DecodeBoolean(value.get()), GetParam().expected)
      << (GetParam().value ? GetParam().value : "(null)");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DecodeBooleanTest,
    ::testing::Values(BooleanCase{"(<false>,)", false}, BooleanCase{"(<true>,)", true},
                      BooleanCase{"(<<false>>,)", false}, BooleanCase{"<false>", false},
                      BooleanCase{"true", true}, BooleanCase{"(<uint32 0>,)", std::nullopt},
                      BooleanCase{"(<'false'>,)", std::nullopt},
                      BooleanCase{"(false,)", std::nullopt}, BooleanCase{nullptr, std::nullopt}));

TEST(PreferDarkFor, OnlyAStatedSchemeOverridesTheToolkit) {
  EXPECT_EQ(PreferDarkFor(ColorScheme::Dark), true);
  EXPECT_EQ(PreferDarkFor(ColorScheme::Light), false);
  EXPECT_EQ(PreferDarkFor(ColorScheme::NoPreference), std::nullopt);
  EXPECT_EQ(PreferDarkFor(std::nullopt), std::nullopt);
}

TEST(EnableAnimationsFor, ThePortalCanOnlyTurnAnimationsOff) {
  EXPECT_EQ(EnableAnimationsFor(false), false);
  // The toolkit's own "off" stays in force when the portal says "on".
  EXPECT_EQ(EnableAnimationsFor(true), std::nullopt);
  EXPECT_EQ(EnableAnimationsFor(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace calmora::shell::gtk
