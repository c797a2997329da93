/*
 * Checks the notification card's pieces against fixed expectations: the form encoding, the query
 * built from an item and a language, and the window options with their place on the primary
 * display.
 */
#include "scheduler/notification.h"

#include <gtest/gtest.h>

namespace calmora::scheduler {
namespace {

store::NotifyItem LookAway() {
  return {"look-away",
          {"远眺放松", "Look Away"},
          {"看向 6 米外的远方，持续 20 秒", "Look at something 20 feet away for 20 seconds"},
          true,
          "#A4CD92",
          "oklab(0 0 0 / 0.7)",
          false};
}

TEST(FormEncodeTest, KeepsUnreservedEncodesTheRestOverUtf8) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"#A4CD92", "%23A4CD92"},
      {"a+b&c=d/e?f%", "a%2Bb%26c%3Dd%2Fe%3Ff%25"},
      {"远", "%E8%BF%9C"},
      {"\n\t", "%0A%09"},
      {"\xff", "%FF"},
      {"rgba(255, 255, 255, 0.9)", "rgba%28255%2C+255%2C+255%2C+0.9%29"},
      {"—", "%E2%80%94"},
  };
  // Unreserved characters stay as they are and a space becomes +. Every other byte, whether part
  // of a UTF-8 sequence or a lone invalid one like \xff, becomes %XX in capitals.
  for (const auto& c : cases) EXPECT_EQ(FormEncode(c.in), c.want) << c.in;
}

TEST(NotificationQueryTest, LookAwayInChineseAndEnglish) {
  // Parameters come in alphabetical order, and the language picks which title and subtitle text is
  // sent. Leaving out the third argument gives later=1.
  EXPECT_EQ(NotificationQuery(LookAway(), "zh"),
            "color=%23A4CD92&key=look-away&lang=zh&later=1"
            "&subtitle=%E7%9C%8B%E5%90%91+6+%E7%B1%B3%E5%A4%96%E7%9A%84%E8%BF%9C%E6%96%B9%EF%BC%8C"
            "%E6%8C%81%E7%BB%AD+20+%E7%A7%92"
            "&title=%E8%BF%9C%E7%9C%BA%E6%94%BE%E6%9D%BE");
  EXPECT_EQ(NotificationQuery(LookAway(), "en"),
            "color=%23A4CD92&key=look-away&lang=en&later=1"
            "&subtitle=Look+at+something+20+feet+away+for+20+seconds&title=Look+Away");
  EXPECT_EQ(NotificationQuery(LookAway(), "en", false),
            "color=%23A4CD92&key=look-away&lang=en&later=0"
            "&subtitle=Look+at+something+20+feet+away+for+20+seconds&title=Look+Away");
}

TEST(NotificationQueryTest, SendsEveryParameterEvenWhenEmpty) {
  store::NotifyItem item;
  item.Key = "custom-abc";
  item.Title = {"Tee & biscuits", "Tee & biscuits"};
  // Empty color and subtitle still appear as bare names, and the & in the title is encoded as %26
  // so it cannot split a parameter.
  EXPECT_EQ(NotificationQuery(item, "fr"),
            "color=&key=custom-abc&lang=fr&later=1&subtitle=&title=Tee+%26+biscuits");
}

TEST(NotificationWindowOptionsTest, PlacesOnThePrimaryDisplay) {
  const struct {
    shell::Rect primary;
    int x;
    int y;
  } cases[] = {
      {{0, 0, 1440, 900}, 570, 165},
      {{0, 0, 1512, 982}, 606, 193},
      {{100, 50, 1920, 1080}, 910, 278},
      {{0, 0, 301, 101}, 0, -115},  // 0.5 and 35.35 truncate toward zero
      {{-1920, 0, 1920, 1080}, -1110, 228},
      {{0, 0, 0, 0}, -150, -150},  // no display at all
  };
  // The expected numbers fit x = left + (width − 300)/2 and y = top + 0.35·height − 150, with each
  // fraction truncated. A 1440×900 display gives 570 and 165, and one at left −1920 puts the card
  // at −1110.
  for (const auto& c : cases) {
    const auto options = NotificationWindowOptions("q", c.primary);
    EXPECT_EQ(options.x, c.x) << c.primary.width;
    EXPECT_EQ(options.y, c.y) << c.primary.height;
  }
}

TEST(NotificationWindowOptionsTest, FloatingFramelessNonActivatingCard) {
  const auto o = NotificationWindowOptions("color=%23A4CD92&key=blink", {0, 0, 1440, 900});
  EXPECT_EQ(o.title, "Notification");
  // The query goes into the page path unchanged, after a question mark.
  EXPECT_EQ(o.page, "/notification.html?color=%23A4CD92&key=blink");
  EXPECT_EQ(o.width, 300);
  EXPECT_EQ(o.height, 300);
  // Equal minimum and maximum pin the width at 300.
  EXPECT_EQ(o.minWidth, 300);
  EXPECT_EQ(o.maxWidth, 300);
  EXPECT_EQ(o.minHeight, 0);
  EXPECT_EQ(o.maxHeight, 0);
  EXPECT_TRUE(o.fitContent);
  EXPECT_TRUE(o.hidden);
  EXPECT_TRUE(o.frameless);
  EXPECT_TRUE(o.transparent);
  EXPECT_EQ(o.shape,
            (shell::WindowShape{.cornerRadius = 18,
                                .shadowRoom = {.left = 20, .top = 20, .right = 20, .bottom = 20}}));
  EXPECT_TRUE(o.alwaysOnTop);
  EXPECT_TRUE(o.panel);
  EXPECT_TRUE(o.skipTaskbar);
  EXPECT_FALSE(o.minimizable);
  EXPECT_FALSE(o.maximizable);
  EXPECT_TRUE(o.resizable);
  EXPECT_TRUE(o.movable);
  EXPECT_TRUE(o.closable);
}

}  // namespace
}  // namespace calmora::scheduler
