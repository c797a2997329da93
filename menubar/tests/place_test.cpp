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

TEST_F(MenuBarTest, PlacesThePanelUnderTheItemInsideTheWorkArea) {
  const struct {
    std::string_view name;
    std::vector<Display> displays;
    Rect item;
    std::string want;  // the panel's call between the size reset and Show
  } cases[] = {
      // (25 - 340) / 2 is -157, rounded toward zero, not -158.
      {"centred under the item", {kLaptop}, {1000, 0, 25, 25}, "SetPosition 843 25"},
      {"hangs from the item's bottom edge", {kLaptop}, {1000, 20, 24, 30}, "SetPosition 842 50"},
      {"right edge 8 inside", {kLaptop}, {1400, 0, 24, 25}, "SetPosition 1092 25"},
      {"left edge 8 inside", {kLaptop}, {10, 0, 24, 25}, "SetPosition 8 25"},
      {"left margin wins when too narrow",
       {{{0, 0, 300, 900}, {0, 25, 300, 875}}},
       {200, 0, 24, 25},
       "SetPosition 8 25"},
      {"item at the bottom: 8 above the work area's bottom",
       {{{0, 0, 1440, 900}, {0, 0, 1440, 870}}},
       {1000, 870, 24, 30},
       "SetPosition 842 239"},
      {"taller than the work area: top at its top",
       {{{0, 0, 1440, 600}, {0, 25, 1440, 575}}},
       {1000, 0, 24, 30},
       "SetPosition 842 25"},
      {"no width: centred on the screen", {kLaptop}, {1000, 0, 0, 25}, "Center"},
      {"no height: centred on the screen", {kLaptop}, {1000, 0, 24, 0}, "Center"},
      {"no display at all", {}, {1000, 0, 24, 25}, "SetPosition 8 0"},
      {"item on the second display", {kLaptop, kRight}, {3000, 0, 24, 28}, "SetPosition 2842 30"},
      {"second display's left margin", {kLaptop, kRight}, {1450, 0, 24, 28}, "SetPosition 1448 30"},
      {"second display listed first", {kRight, kLaptop}, {1400, 0, 24, 25}, "SetPosition 1092 25"},
  };
  for (const auto& c : cases) {
    fake_.SetDisplays(c.displays);
    tray_->SetBounds(c.item);
    const std::size_t before = panel_->Calls().size();
    OnMain([&] { menuBar_.Show(); });
    EXPECT_EQ(CallsSince(before),
              (std::vector<std::string>{"SetContentSize 340 623", c.want, "Show"}))
        << c.name;
  }
}

}  // namespace
}  // namespace calmora::menubar::testing
