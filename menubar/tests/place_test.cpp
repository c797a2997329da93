// Where the panel opens: under the tray item, inside the work area of the
// item's display.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "menubar/tests/menu_bar_fixture.h"

namespace calmora::menubar::testing {
namespace {

using shell::Display;
using shell::Rect;

// A 1440 x 900 screen with a 25-point bar along the top.
const Display kLaptop{{0, 0, 1440, 900}, {0, 25, 1440, 875}};
// A second screen to the right, its bar 30 points tall.
const Display kRight{{1440, 0, 1920, 1080}, {1440, 30, 1920, 1050}};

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

}  // namespace
}  // namespace calmora::menubar::testing
