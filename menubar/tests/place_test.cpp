// Where the panel opens: under the tray item, inside the work area of the
// item's display; where the tray gives no place for the item, at the
// pointer's x on the nearer edge of the work area.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/tests/menu_bar_fixture.h"
#include "menubar/tray_menu.h"

namespace calmora::menubar::testing {
namespace {

using namespace std::chrono_literals;
using shell::Display;
using shell::Point;
using shell::Rect;
using Calls = std::vector<std::string>;

// A 1440 x 900 screen with a 25-point bar along the top.
const Display kLaptop{{0, 0, 1440, 900}, {0, 25, 1440, 875}};
// A second screen to the right, its bar 30 points tall.
const Display kRight{{1440, 0, 1920, 1080}, {1440, 30, 1920, 1050}};

// The same screen with a 30-point panel along the bottom instead.
const Display kBottomBar{{0, 0, 1440, 900}, {0, 0, 1440, 870}};

// The outline without an arrow, as the panel's calls write it.
const std::string kNoArrow = "SetShape 0 -1";

TEST_F(MenuBarTest, PlacesThePanelUnderTheItemInsideTheWorkArea) {
  const struct {
    std::string_view name;
    std::vector<Display> displays;
    Rect item;
    std::string want;   // the panel's call between the size reset and Show
    std::string arrow;  // then its outline: the arrow's half width and tip
  } cases[] = {
      // (25 - 340) / 2 is -157, rounded toward zero, not -158.
      {"centred under the item",
       {kLaptop},
       {1000, 0, 25, 25},
       "SetPosition 843 25",
       "SetShape 10 169"},
      {"hangs from the item's bottom edge",
       {kLaptop},
       {1000, 20, 24, 30},
       "SetPosition 842 50",
       "SetShape 10 170"},
      // The item is past the panel's straight top edge: no arrow there.
      {"right edge 8 inside", {kLaptop}, {1400, 0, 24, 25}, "SetPosition 1092 25", kNoArrow},
      {"right edge, the arrow at its last place",
       {kLaptop},
       {1396, 0, 24, 25},
       "SetPosition 1092 25",
       "SetShape 10 316"},
      {"left edge 8 inside", {kLaptop}, {10, 0, 24, 25}, "SetPosition 8 25", kNoArrow},
      {"left margin wins when too narrow",
       {{{0, 0, 300, 900}, {0, 25, 300, 875}}},
       {200, 0, 24, 25},
       "SetPosition 8 25",
       "SetShape 10 204"},
      {"item at the bottom: 8 above the work area's bottom",
       {{{0, 0, 1440, 900}, {0, 0, 1440, 870}}},
       {1000, 870, 24, 30},
       "SetPosition 842 239",
       kNoArrow},
      {"taller than the work area: top at its top",
       {{{0, 0, 1440, 600}, {0, 25, 1440, 575}}},
       {1000, 0, 24, 30},
       "SetPosition 842 25",
       kNoArrow},
      {"no width: centred on the screen", {kLaptop}, {1000, 0, 0, 25}, "Center", kNoArrow},
      {"no height: centred on the screen", {kLaptop}, {1000, 0, 24, 0}, "Center", kNoArrow},
      {"no display at all", {}, {1000, 0, 24, 25}, "SetPosition 8 0", kNoArrow},
      {"item on the second display",
       {kLaptop, kRight},
       {3000, 0, 24, 28},
       "SetPosition 2842 30",
       kNoArrow},
      {"second display's left margin",
       {kLaptop, kRight},
       {1450, 0, 24, 28},
       "SetPosition 1448 30",
       kNoArrow},
      {"second display listed first",
       {kRight, kLaptop},
       {1400, 0, 24, 25},
       "SetPosition 1092 25",
       kNoArrow},
  };
  for (const auto& c : cases) {
    fake_.SetDisplays(c.displays);
    tray_->SetBounds(c.item);
    const std::size_t before = panel_->Calls().size();
    OnMain([&] { menuBar_.Show(); });
    EXPECT_EQ(CallsSince(before),
              (std::vector<std::string>{"SetContentSize 340 623", c.want, c.arrow, "Show"}))
        << c.name;
    // The page hears where to draw the arrow.
    const auto sent = fake_.Broadcasts();
    ASSERT_FALSE(sent.empty()) << c.name;
    EXPECT_EQ(sent.back().event, "panel:arrow") << c.name;
    EXPECT_EQ(sent.back().payload, c.arrow == kNoArrow ? std::string(R"({"x":null})")
                                                       : R"({"x":)" + c.arrow.substr(12) + "}")
        << c.name;
  }
}

// An opening from the tray's menu, or by a second start: neither says where
// the item is.
struct MenuOpening {
  std::string_view name;
  std::vector<Display> displays;
  Rect item;                     // where the tray says the last click landed
  std::optional<Point> pointer;  // where the pointer is as the entry is chosen
  std::string want;
  std::string arrow;
};

class MenuOpeningTest : public MenuBarTest, public ::testing::WithParamInterface<MenuOpening> {};

const MenuOpening kMenuOpenings[] = {
    // A tray that passed a click's point once (GNOME's on a double click)
    // still knows the item's place: the pointer, wherever it is, is not asked.
    {"the last click's point first",
     {kLaptop},
     {1000, 0, 24, 25},
     Point{200, 880},
     "SetPosition 842 25",
     "SetShape 10 170"},
    // No click's point: the menu hangs from the item, so the pointer's x is
    // the item's, and the panel hangs from the work area's top with its arrow
    // at that x.
    {"pointer near the top bar",
     {kLaptop},
     {},
     Point{1000, 60},
     "SetPosition 830 25",
     "SetShape 10 170"},
    {"pointer on the top bar itself",
     {kLaptop},
     {},
     Point{1000, 3},
     "SetPosition 830 25",
     "SetShape 10 170"},
    {"pointer at the right end: 8 inside, past the arrow's room",
     {kLaptop},
     {},
     Point{1430, 40},
     "SetPosition 1092 25",
     kNoArrow},
    // Nearer the bottom: the panel stands 8 above the work area's bottom,
    // as under an item in a bottom panel.
    {"pointer near a bottom panel",
     {kBottomBar},
     {},
     Point{600, 850},
     "SetPosition 430 239",
     kNoArrow},
    {"pointer on the bottom panel itself",
     {kBottomBar},
     {},
     Point{600, 890},
     "SetPosition 430 239",
     kNoArrow},
    {"pointer near the top of the second display",
     {kLaptop, kRight},
     {},
     Point{2000, 100},
     "SetPosition 1830 30",
     "SetShape 10 170"},
    {"no click's point and no pointer: centred", {kLaptop}, {}, std::nullopt, "Center", kNoArrow},
};

TEST_P(MenuOpeningTest, OpensUnderTheItemAsFarAsItIsKnown) {
  const MenuOpening& c = GetParam();
  fake_.SetDisplays(c.displays);
  tray_->SetBounds(c.item);
  fake_.SetPointer(c.pointer);
  std::size_t before = panel_->Calls().size();
  Choose(kMenuOpen);
  const Calls want{"SetContentSize 340 623", c.want, c.arrow, "Show"};
  EXPECT_EQ(CallsSince(before), want);
  EXPECT_EQ(fake_.Broadcasts().back().payload, c.arrow == kNoArrow
                                                   ? std::string(R"({"x":null})")
                                                   : R"({"x":)" + c.arrow.substr(12) + "}");

  // A second start later opens it at the same place: the pointer, moved
  // away since, or gone, counts as it was when the entry was chosen.
  OnMain([&] { menuBar_.Hide(); });
  for (const std::optional<Point> moved :
       {std::optional(Point{700, 450}), std::optional<Point>()}) {
    fake_.SetPointer(moved);
    before = panel_->Calls().size();
    OnMain([&] { fake_.FireReopen(); });
    EXPECT_EQ(CallsSince(before), want);
    OnMain([&] { menuBar_.Hide(); });
  }

  // And a change of the page's height places it again from the same point,
  // not from where the pointer is now.
  OnMain([&] { menuBar_.Show(); });
  fake_.SetPointer(Point{5, 5});
  before = panel_->Calls().size();
  OnMain([&] { panel_->FireResized(); });
  const Calls placed = CallsSince(before);
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(placed.front(), c.want);
}

INSTANTIATE_TEST_SUITE_P(MenuOpenings, MenuOpeningTest, ::testing::ValuesIn(kMenuOpenings),
                         [](const ::testing::TestParamInfo<MenuOpening>& opening) {
                           std::string name(opening.param.name);
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(MenuBarTest, AClickWithoutAPointTakesThePointerThenAndAPointLater) {
  fake_.SetDisplays({kLaptop});
  tray_->SetBounds({});
  fake_.SetPointer(Point{1000, 10});
  std::size_t before = panel_->Calls().size();
  Click();
  EXPECT_EQ(CallsSince(before),
            (Calls{"SetContentSize 340 623", "SetPosition 830 25", "SetShape 10 170", "Show"}));
  Advance(5s);
  Click();
  EXPECT_FALSE(Visible());

  // A tray that gives the click's point wins over the pointer noted before.
  tray_->SetBounds({1000, 0, 24, 25});
  fake_.SetPointer(Point{300, 40});
  before = panel_->Calls().size();
  Choose(kMenuOpen);
  EXPECT_EQ(CallsSince(before),
            (Calls{"SetContentSize 340 623", "SetPosition 842 25", "SetShape 10 170", "Show"}));
}

}  // namespace
}  // namespace calmora::menubar::testing
