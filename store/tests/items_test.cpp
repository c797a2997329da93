/*
 * Pins the built-in catalog item by item and field by field against a table written out here, and
 * checks two text helpers: LocalizedText::In, which picks one of an item's two texts by language,
 * and LegacyTitleKey, which maps older titles to built-in keys. kCatalog is the one place the
 * expected catalog is spelled out, so adding, renaming or reordering a built-in item means
 * changing that table too.
 */
#include "store/items.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calmora::store {
namespace {

// One expected built-in item: the fields compared with NotifyItem's Key, Title, Subtitle,
// BackgroundColor and FontColor. Enabled and IsCustom are not listed because they must be the same
// for every row.
struct CatalogRow {
  const char* key;
  LocalizedText title;
  LocalizedText subtitle;
  const char* background;
  const char* font;
};

// The built-in items as the product defines them, in catalog order.
const std::vector<CatalogRow> kCatalog = {
    {"look-away",
     {"远眺放松", "Look Away"},
     {"看向 6 米外的远方，持续 20 秒", "Look at something 20 feet away for 20 seconds"},
     "#A4CD92",
     "oklab(0 0 0 / 0.7)"},
    {"blink",
     {"眨眼睛", "Blink"},
     {"用力眨眼十次，湿润眼球", "Blink hard 10 times to moisten your eyes"},
     "#129450",
     "rgba(255, 255, 255, 0.9)"},
    {"neck-stretch",
     {"颈部拉伸", "Neck Stretch"},
     {"缓慢转动头部，左右各拉伸 10 秒",
      "Slowly rotate your head, stretch each side for 10 seconds"},
     "#E84645",
     "rgba(255, 255, 255, 0.9)"},
    {"chin-tuck",
     {"下巴内收", "Chin Tuck"},
     {"下巴向后平收，眼睛平视，保持 5 秒，重复 10 次",
      "Draw your chin straight back, eyes level, hold 5 seconds, repeat 10 times"},
     "#C2559A",
     "rgba(255, 255, 255, 0.9)"},
    {"shoulder-shrug",
     {"耸肩放松", "Shoulder Shrug"},
     {"用力耸肩 5 秒后放松，重复 3 次", "Shrug hard for 5 seconds, relax, repeat 3 times"},
     "#9D3E22",
     "rgba(255, 255, 255, 0.9)"},
    {"side-shoulder-stretch",
     {"侧肩拉伸", "Cross-Body Stretch"},
     {"一只手臂横过胸前，另一只手扣住手肘往身上带，左右各 20 秒",
      "Pull one arm across your chest at the elbow, 20 seconds each side"},
     "#7B5CC7",
     "rgba(255, 255, 255, 0.9)"},
    {"wrist-relief",
     {"手腕活动", "Wrist Relief"},
     {"双手交替握拳张开 10 次，再转动手腕各 5 圈",
      "Clench and open fists 10 times, then rotate wrists 5 times each"},
     "#410768",
     "rgba(255, 255, 255, 0.9)"},
    {"stand-up",
     {"起立走动", "Stand Up"},
     {"离开椅子，去倒杯水或走动一分钟", "Leave your chair, get some water or walk for a minute"},
     "#EDB200",
     "oklab(0 0 0 / 0.7)"},
    {"stair-climb",
     {"爬楼梯", "Take the Stairs"},
     {"去爬五层楼梯，不用赶，保持均匀呼吸", "Walk up five flights of stairs at an easy pace"},
     "#6E9C3A",
     "rgba(255, 255, 255, 0.9)"},
    {"squat",
     {"简单深蹲", "Quick Squats"},
     {"做 5 个慢深蹲，每个停留 2 秒", "Do 5 slow squats, hold each for 2 seconds"},
     "#E34607",
     "rgba(255, 255, 255, 0.9)"},
    {"deep-breath",
     {"深呼吸", "Deep Breath"},
     {"鼻吸 4 秒、屏息 4 秒、口呼 4 秒，重复 3 轮",
      "Inhale 4s, hold 4s, exhale 4s — repeat 3 rounds"},
     "#61261E",
     "rgba(255, 255, 255, 0.9)"},
    {"hydration",
     {"补充水分", "Hydrate"},
     {"起身倒一杯水，慢慢喝完再坐下", "Get up and drink a full glass of water"},
     "#195FAE",
     "rgba(255, 255, 255, 0.9)"},
    {"posture-check",
     {"坐姿重置", "Posture Check"},
     {"挺直腰背、收下巴、双脚平放，保持 30 秒",
      "Sit up straight, tuck chin, feet flat — hold 30 seconds"},
     "#CE6623",
     "rgba(255, 255, 255, 0.9)"},
    {"wall-angel",
     {"靠墙天使", "Wall Angels"},
     {"后背、后脑和手臂贴墙，手臂沿墙慢慢上下滑动 10 次",
      "Back, head and arms against the wall, slide your arms up and down 10 times"},
     "#3A93B5",
     "rgba(255, 255, 255, 0.9)"},
    {"head-hand-resist",
     {"头手对抗", "Head-Hand Resist"},
     {"双手抵住头部，向四个方向各对抗用力 10 秒",
      "Press hands against your head, resist in 4 directions for 10 seconds each"},
     "#2A6F6F",
     "rgba(255, 255, 255, 0.9)"},
    {"dumbbell",
     {"哑铃训练", "Dumbbell"},
     {"拿起哑铃做 10 次弯举，左右各一组", "Grab a dumbbell and do 10 curls per arm"},
     "#4A4A8A",
     "rgba(255, 255, 255, 0.9)"},
    {"plank",
     {"平板支撑", "Plank"},
     {"保持平板支撑 30 秒，收紧核心", "Hold a plank for 30 seconds, keep your core tight"},
     "#8A2D5A",
     "rgba(255, 255, 255, 0.9)"},
};

TEST(CatalogTest, HoldsTheSeventeenItemsInOrder) {
  auto items = BuiltinItems();
  // BuiltinItems returns a result that can fail; its message is printed so a failure says why.
  ASSERT_TRUE(items.has_value()) << items.error().message;
  // The sizes are asserted equal before the loop indexes both lists by the same i, so neither side
  // is read past its end.
  ASSERT_EQ(items->size(), kCatalog.size());
  for (std::size_t i = 0; i < kCatalog.size(); ++i) {
    const NotifyItem& item = (*items)[i];
    const CatalogRow& want = kCatalog[i];
    // Labels every failure inside this pass with the row's key.
    SCOPED_TRACE(want.key);
    EXPECT_EQ(item.Key, want.key);
    EXPECT_EQ(item.Title, want.title);
    EXPECT_EQ(item.Subtitle, want.subtitle);
    EXPECT_EQ(item.BackgroundColor, want.background);
    EXPECT_EQ(item.FontColor, want.font);
    // Every built-in item starts enabled and is never custom.
    EXPECT_TRUE(item.Enabled);
    EXPECT_FALSE(item.IsCustom);
  }
}

TEST(CatalogTest, KeepsTheTypographyOfTheTexts) {
  auto items = BuiltinItems();
  ASSERT_TRUE(items.has_value());
  // Gives an empty LocalizedText for a key the catalog lacks, so a missing item fails the
  // comparisons below instead of stopping the test.
  const auto subtitle = [&](std::string_view key) {
    for (const auto& item : *items) {
      if (item.Key == key) return item.Subtitle;
    }
    return LocalizedText{};
  };
  EXPECT_EQ(subtitle("deep-breath").En, "Inhale 4s, hold 4s, exhale 4s \u2014 repeat 3 rounds");
  EXPECT_EQ(subtitle("posture-check").En,
            "Sit up straight, tuck chin, feet flat \u2014 hold 30 seconds");
  EXPECT_EQ(subtitle("look-away").Zh,
            "\u770b\u5411 6 \u7c73\u5916\u7684\u8fdc\u65b9\uff0c\u6301\u7eed 20 \u79d2");
  EXPECT_EQ(subtitle("deep-breath").Zh,
            "\u9f3b\u5438 4 \u79d2\u3001\u5c4f\u606f 4 \u79d2\u3001\u53e3\u547c 4 "
            "\u79d2\uff0c\u91cd\u590d 3 \u8f6e");
}

TEST(LocalizedTextTest, InPicksEnglishOnlyForExactlyEn) {
  const LocalizedText text{.Zh = "\u8fdc\u773a\u653e\u677e", .En = "Look Away"};
  const struct {
    const char* locale;
    // Each want refers into text, which outlives the table.
    const std::string& want;
  } cases[] = {{"en", text.En}, {"zh", text.Zh}, {"", text.Zh}, {"EN", text.Zh}, {"fr", text.Zh}};
  for (const auto& c : cases) EXPECT_EQ(text.In(c.locale), c.want) << c.locale;
}

// LegacyTitleKey compares whole titles exactly. Two different older titles lead to the same key,
// spaces around a title prevent a match, and an English title, a title not among the older ones
// and the empty string give no key.
TEST(LegacyTitleKeyTest, MapsOlderTitlesExactly) {
  const struct {
    const char* title;
    std::optional<std::string_view> key;
  } cases[] = {
      {"\u4fa7\u80a9\u62c9\u4f38", "side-shoulder-stretch"},
      {"\u9760\u5899\u5929\u4f7f", "wall-angel"},
      {"\u722c\u697c\u68af", "stair-climb"},
      {"\u722c\u4e94\u5c42\u697c\u68af", "stair-climb"},
      {"\u4e0b\u5df4\u5185\u6536", "chin-tuck"},
      {" \u722c\u697c\u68af ", std::nullopt},  // callers trim first
      {"Take the Stairs", std::nullopt},
      {"\u8fdc\u773a\u653e\u677e", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LegacyTitleKey(c.title), c.key) << c.title;
}

}  // namespace
}  // namespace calmora::store
