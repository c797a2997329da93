#include "menubar/menu_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/tests/menu_bar_fixture.h"
#include "menubar/tray_menu.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::menubar::testing {
namespace {

using namespace std::chrono_literals;

using Calls = std::vector<std::string>;

TEST_F(ColdMenuBarTest, ReadyMakesTheTrayItemAndNoPanelWithoutLogging) {
  EXPECT_EQ(fake_.WindowCount(), 0u);
  fake_.RunSteps();
  EXPECT_EQ(fake_.WindowCount(), 0u);
  EXPECT_FALSE(tray_->Removed());
  EXPECT_EQ(Log(), "");
}

TEST_F(MenuBarTest, AWarmPanelIsHiddenWithoutLogging) {
  EXPECT_FALSE(Visible());
  EXPECT_TRUE(panel_->Calls().empty());
  EXPECT_FALSE(tray_->Removed());
  EXPECT_EQ(Log(), "");
}

TEST_F(MenuBarTest, FirstClickShowsThePanelUnderTheItemAtItsStartSize) {
  tray_->SetBounds({1000, 0, 24, 25});
  // Left smaller by the page's last opening.
  OnMain([&] { panel_->SetContentSize(340, 200); });
  const std::size_t before = panel_->Calls().size();
  Click();
  EXPECT_TRUE(Visible());
  // The size is reset before placing, so the position is worked out for it.
  EXPECT_EQ(CallsSince(before),
            (Calls{"SetContentSize 340 623", "SetPosition 842 25", "SetShape 10 170", "Show"}));
  EXPECT_EQ(panel_->CountCalls("ShowInactive"), 0);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(Hidden(), 0);
}

TEST_F(MenuBarTest, ClickOnAnOpenPanelHidesItOnce) {
  Click();
  Advance(5s);
  Click();
  EXPECT_FALSE(Visible());
  EXPECT_EQ(panel_->CountCalls("Hide"), 1);
  EXPECT_EQ(panel_->CountCalls("Show"), 1);
  EXPECT_EQ(Hidden(), 1);
}

// The click on the item first takes the focus from the open panel: the blur
// hides it, and the click that reaches the item a moment later must not open
// it again.
TEST_F(MenuBarTest, ClickThatTookTheFocusDoesNotReopenThePanel) {
  Click();
  Advance(1s);
  panel_->FireBlur();
  EXPECT_FALSE(Visible());
  Advance(30ms);
  Click();
  EXPECT_FALSE(Visible());
  EXPECT_EQ(panel_->CountCalls("Show"), 1);
  EXPECT_EQ(panel_->CountCalls("Hide"), 1);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(Hidden(), 1);
}

TEST_F(MenuBarTest, ClicksAreIgnoredUntil400MillisecondsAfterTheBlur) {
  const struct {
    std::chrono::milliseconds after;
    bool opens;
  } cases[] = {
      {0ms, false},  {1ms, false},  {250ms, false}, {399ms, false},
      {400ms, true}, {401ms, true}, {5s, true},
  };
  for (const auto& c : cases) {
    Click();
    ASSERT_TRUE(Visible());
    panel_->FireBlur();
    ASSERT_FALSE(Visible());
    Advance(c.after);
    Click();
    EXPECT_EQ(Visible(), c.opens) << c.after.count() << " ms";
    // Leave the panel hidden and the guard behind for the next case.
    OnMain([&] { menuBar_.Hide(); });
    Advance(1s);
  }
}

TEST_F(MenuBarTest, TwoClicksWithinTheGuardAreBothIgnored) {
  Click();
  panel_->FireBlur();
  Advance(100ms);
  Click();
  Advance(200ms);
  Click();
  EXPECT_FALSE(Visible());
  EXPECT_EQ(panel_->CountCalls("Show"), 1);
  // The guard counts from the blur, not from the ignored clicks.
  Advance(100ms);
  Click();
  EXPECT_TRUE(Visible());
}

TEST_F(MenuBarTest, BlurOfAHiddenPanelLogsNothing) {
  panel_->FireBlur();
  EXPECT_EQ(panel_->CountCalls("Hide"), 0);
  EXPECT_EQ(Log(), "");
}

TEST_F(MenuBarTest, HideOfAHiddenPanelDoesNothing) {
  OnMain([&] { menuBar_.Hide(); });
  Click();
  OnMain([&] { menuBar_.Hide(); });
  OnMain([&] { menuBar_.Hide(); });
  EXPECT_EQ(panel_->CountCalls("Hide"), 1);
  EXPECT_EQ(Hidden(), 1);
}

TEST_F(MenuBarTest, CloseRequestOutsideAQuitIsRefusedAndHides) {
  Click();
  EXPECT_FALSE(panel_->RequestClose());
  EXPECT_FALSE(panel_->Closed());
  EXPECT_FALSE(Visible());
  EXPECT_EQ(Hidden(), 1);
  // The page stays loaded: the next click shows the same window again.
  Advance(1s);
  Click();
  EXPECT_TRUE(Visible());
  EXPECT_EQ(fake_.WindowCount(), 1u);
}

TEST_F(MenuBarTest, QuitWithThePanelOpenClosesItQuietlyAndRemovesTheItem) {
  Click();
  fake_.Quit();
  fake_.RunSteps();
  ASSERT_TRUE(tray_->Removed());
  EXPECT_TRUE(panel_->Closed());
  EXPECT_EQ(panel_->CountCalls("Hide"), 0);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(Hidden(), 0);
}

TEST_F(MenuBarTest, QuitWithThePanelHiddenClosesItToo) {
  fake_.Quit();
  fake_.RunSteps();
  ASSERT_TRUE(tray_->Removed());
  EXPECT_TRUE(panel_->Closed());
  EXPECT_EQ(Log(), "");
}

TEST_F(MenuBarTest, ResizedWhileShownPlacesAgainForTheNewHeight) {
  // An item at the bottom of the screen, where the height moves the panel.
  fake_.SetDisplays({{{0, 0, 1440, 900}, {0, 0, 1440, 870}}});
  tray_->SetBounds({1000, 870, 24, 30});
  Click();
  ASSERT_EQ(panel_->Calls().at(1), "SetPosition 842 239");  // 870 - 623 - 8

  // The page's content is shorter than the start size.
  const std::size_t before = panel_->Calls().size();
  OnMain([&] { panel_->SetContentSize(340, 400); });
  panel_->FireResized();
  EXPECT_EQ(CallsSince(before),
            (Calls{"SetContentSize 340 400", "SetPosition 842 462", "SetShape 0 -1"}));
  EXPECT_TRUE(Visible());
}

TEST_F(MenuBarTest, ResizedWhileHiddenDoesNothing) {
  Click();
  Advance(1s);
  Click();
  const std::size_t before = panel_->Calls().size();
  panel_->FireResized();
  EXPECT_EQ(CallsSince(before), Calls{});
}

TEST_F(MenuBarTest, SecondStartShowsAHiddenPanelAndLeavesAShownOne) {
  fake_.FireReopen();
  EXPECT_TRUE(Visible());
  fake_.FireReopen();
  EXPECT_TRUE(Visible());
  EXPECT_EQ(panel_->CountCalls("Show"), 1);
  EXPECT_EQ(panel_->CountCalls("Hide"), 0);
  EXPECT_EQ(Shown(), 1);
}

TEST_F(MenuBarTest, PanelOptions) {
  const auto& o = panel_->Options();
  EXPECT_EQ(o.title, "Calmora");
  EXPECT_EQ(o.page, "/");
  EXPECT_FALSE(o.x.has_value());
  EXPECT_FALSE(o.y.has_value());
  EXPECT_EQ(o.shape, (shell::WindowShape{.cornerRadius = 14,
                                         .top = 7,
                                         .arrowHalfWidth = 10,
                                         .shadowRoom = {.left = 20, .right = 20, .bottom = 20}}));

  const struct {
    std::string_view name;
    int got;
    int want;
  } sizes[] = {
      {"width", o.width, 340},       {"height", o.height, 623},     {"minWidth", o.minWidth, 340},
      {"maxWidth", o.maxWidth, 340}, {"minHeight", o.minHeight, 0}, {"maxHeight", o.maxHeight, 0},
  };
  for (const auto& s : sizes) EXPECT_EQ(s.got, s.want) << s.name;

  const struct {
    std::string_view name;
    bool got;
    bool want;
  } flags[] = {
      {"fitContent", o.fitContent, true},    {"hidden", o.hidden, true},
      {"frameless", o.frameless, true},      {"transparent", o.transparent, true},
      {"alwaysOnTop", o.alwaysOnTop, true},  {"panel", o.panel, true},
      {"skipTaskbar", o.skipTaskbar, true},  {"resizable", o.resizable, true},
      {"movable", o.movable, true},          {"closable", o.closable, true},
      {"minimizable", o.minimizable, false}, {"maximizable", o.maximizable, false},
  };
  for (const auto& f : flags) EXPECT_EQ(f.got, f.want) << f.name;
}

TEST_F(MenuBarTest, TrayOptions) {
  const auto& o = tray_->Options();
  EXPECT_EQ(o.id, "main");
  EXPECT_EQ(o.tooltip, "Calmora");
  EXPECT_EQ(o.iconName, "calmora-symbolic");
  // The icon is the drawing in the source tree, byte for byte.
  EXPECT_EQ(o.iconSvg, shell::testing::ReadFile(CALMORA_TRAY_ICON_FILE));
}

// Changes that cannot be saved show on the tray item, in the menu's
// language, with the error on a second line, until a save works again.
TEST_F(MenuBarTest, ASaveErrorShowsOnTheTrayItemInTheMenusLanguageUntilCleared) {
  const auto problem = [&] {
    std::optional<std::string> got;
    OnMain([&] { got = tray_->Problem(); });
    return got;
  };
  const std::string error = "write /x/settings.json.tmp: no space left on device";
  EXPECT_EQ(problem(), std::nullopt);
  Refresh();
  EXPECT_EQ(problem(), std::nullopt);

  OnMain([&] { menuBar_.SetSaveError(error); });
  EXPECT_EQ(problem(), "无法保存更改\n" + error);
  // The language changes while saves still fail: the next refresh follows.
  language_ = "en";
  Refresh();
  EXPECT_EQ(problem(), "Changes cannot be saved\n" + error);

  OnMain([&] { menuBar_.SetSaveError(std::nullopt); });
  EXPECT_EQ(problem(), std::nullopt);
  Refresh();
  EXPECT_EQ(problem(), std::nullopt);
}

// A template image: shapes of one colour, black unless a desktop's style
// sheet says otherwise, on a 32-unit square; no strokes that would turn into
// hairlines at tray sizes, nothing painted behind them.
TEST(TrayIconTest, IsATemplateOfFilledShapesInOneColour) {
  const std::string svg = shell::testing::ReadFile(CALMORA_TRAY_ICON_FILE);
  ASSERT_FALSE(svg.empty());
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
  EXPECT_EQ(svg.find("stroke"), std::string::npos);
  EXPECT_EQ(svg.find("opacity"), std::string::npos);
  // One fill for everything: the colour KDE's style sheet sets, black here.
  EXPECT_NE(svg.find("id=\"current-color-scheme\""), std::string::npos);
  EXPECT_NE(svg.find(".ColorScheme-Text { color: #000000; }"), std::string::npos);
  int fills = 0;
  for (std::size_t at = svg.find("fill=\""); at != std::string::npos;
       at = svg.find("fill=\"", at + 1)) {
    EXPECT_EQ(svg.compare(at, 19, "fill=\"currentColor\""), 0) << svg.substr(at, 20);
    ++fills;
  }
  EXPECT_EQ(fills, 1);
  // The pause sign: bars 4 wide and 14 tall, 5 apart, in the lower half, and
  // the sprout's stem and two leaves.
  EXPECT_NE(svg.find("<rect x=\"6\" y=\"16\" width=\"4\" height=\"14\""), std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"15\" y=\"16\" width=\"4\" height=\"14\""), std::string::npos);
  int shapes = 0;
  for (const char* tag : {"<rect ", "<path "}) {
    for (std::size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
      ++shapes;
    }
  }
  EXPECT_EQ(shapes, 5);
}

TEST(MenuBarReadyTest, FailingTrayItemReturnsItsErrorAndOpensNoPanel) {
  shell::testing::TempDir dir;
  shell::testing::FakePlatform fake;
  eventlog::EventLog log(dir / "popup.log");
  MenuBar menuBar(fake, log, MenuActions{});
  fake.SetTrayError("no status notifier host");

  Result<void> ready;
  fake.Run([&] { ready = menuBar.Ready(); });
  ASSERT_FALSE(ready.has_value());
  EXPECT_EQ(ready.error().message, "no status notifier host");
  EXPECT_EQ(fake.WindowCount(), 0u);
  EXPECT_EQ(fake.ThreadViolations(), 0);
}

// Whatever asks for the panel first makes it; it shows once its page is
// ready, once, however often it was asked for meanwhile; a click while the
// page loads takes the opening back, the next one asks for it again.
TEST(MenuBarReadyTest, PanelIsMadeWhenFirstAskedForAndShownOnceReady) {
  const struct {
    const char* what;
    std::function<void(shell::testing::FakePlatform&, shell::testing::FakeTrayItem&)> ask;
    bool made;
    bool shown;
  } cases[] = {
      {"nothing", [](auto&, auto&) {}, false, false},
      {"a click", [](auto&, auto& tray) { tray.Click(); }, true, true},
      {"two clicks",
       [](auto&, auto& tray) {
         tray.Click();
         tray.Click();
       },
       true, false},
      {"three clicks",
       [](auto&, auto& tray) {
         tray.Click();
         tray.Click();
         tray.Click();
       },
       true, true},
      {"the menu's open, twice",
       [](auto&, auto& tray) {
         tray.ChooseMenu(kMenuOpen);
         tray.ChooseMenu(kMenuOpen);
       },
       true, true},
      {"a second start", [](auto& fake, auto&) { fake.FireReopen(); }, true, true},
      {"a click and a second start",
       [](auto& fake, auto& tray) {
         tray.Click();
         fake.FireReopen();
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::testing::TempDir dir;
    shell::testing::FakePlatform fake;
    eventlog::EventLog log(dir / "popup.log");
    MenuBar menuBar(fake, log, MenuActions{});
    fake.Run([&] { ASSERT_TRUE(menuBar.Ready().has_value()); });
    ASSERT_EQ(fake.Trays().size(), 1u);
    EXPECT_EQ(fake.WindowCount(), 0u);
    fake.Run([&] { c.ask(fake, *fake.Trays().front()); });
    ASSERT_EQ(fake.WindowCount(), c.made ? 1u : 0u);
    if (!c.made) continue;
    const auto panel = fake.Windows().front();
    EXPECT_TRUE(panel->Options().hidden);
    EXPECT_FALSE(panel->IsVisible());  // not before its page is ready
    EXPECT_FALSE(menuBar.PanelReady());
    panel->FireReadyToShow();
    EXPECT_TRUE(menuBar.PanelReady());
    EXPECT_EQ(fake.WindowCount(), 1u);
    EXPECT_EQ(panel->IsVisible(), c.shown);
    EXPECT_EQ(panel->CountCalls("Show"), c.shown ? 1 : 0);
    EXPECT_EQ(
        shell::testing::CountLinesEndingWith(shell::testing::ReadFile(log.Path()), "] popup shown"),
        c.shown ? 1 : 0);
    EXPECT_EQ(fake.ThreadViolations(), 0);
  }
}

TEST_F(MenuBarTest, AHiddenPanelIsKeptForTheKeepPeriodThenClosed) {
  Click();
  Advance(1s);
  Click();
  ASSERT_FALSE(Visible());
  // Reopened within the period: the same window, shown at once.
  fake_.Advance(kPanelKeep - 1s);
  EXPECT_FALSE(panel_->Closed());
  Advance(1s);
  Click();
  EXPECT_TRUE(Visible());
  // Shown, it is never closed, however long it stays.
  fake_.Advance(kPanelKeep * 2);
  EXPECT_FALSE(panel_->Closed());
  Advance(1s);
  Click();
  ASSERT_FALSE(Visible());
  // The period starts again at each hiding.
  fake_.Advance(kPanelKeep - 1ms);
  EXPECT_FALSE(panel_->Closed());
  EXPECT_TRUE(menuBar_.PanelMade());
  fake_.Advance(1ms);
  EXPECT_TRUE(panel_->Closed());
  EXPECT_FALSE(menuBar_.PanelMade());
  EXPECT_EQ(Hidden(), 2);  // closing a hidden panel logs nothing more
  EXPECT_EQ(fake_.LiveTimers(), 0u);

  // The next click makes a new panel, shown once its page is ready.
  Advance(1s);
  Click();
  ASSERT_EQ(fake_.WindowCount(), 2u);
  const auto next = fake_.Windows().back();
  EXPECT_FALSE(next->IsVisible());
  next->FireReadyToShow();
  EXPECT_TRUE(next->IsVisible());
  EXPECT_EQ(Shown(), 3);
  EXPECT_EQ(fake_.MaxOpenWindows(), 1u);
}

TEST_F(MenuBarTest, APanelMadeButNeverShownClosesAfterTheKeepPeriodToo) {
  // SetUp's panel was ready and never shown: its period runs from then.
  fake_.Advance(kPanelKeep);
  EXPECT_TRUE(panel_->Closed());
  EXPECT_EQ(Log(), "");
}

TEST_F(ColdMenuBarTest, TheKeepPeriodCanBeSet) {
  menuBar_.SetKeepPeriod(5s);
  Click();
  ASSERT_EQ(fake_.WindowCount(), 1u);
  const auto panel = fake_.Windows().front();
  panel->FireReadyToShow();
  ASSERT_TRUE(panel->IsVisible());
  Advance(1s);
  Click();
  fake_.Advance(5s - 1ms);
  EXPECT_FALSE(panel->Closed());
  fake_.Advance(1ms);
  EXPECT_TRUE(panel->Closed());
}

TEST_F(ColdMenuBarTest, AClickWhileTheColdPanelLoadsTakesTheOpeningBack) {
  Click();
  Click();
  ASSERT_EQ(fake_.WindowCount(), 1u);
  const auto panel = fake_.Windows().front();
  panel->FireReadyToShow();
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_EQ(Log(), "");
  // Ready and hidden now: the next click shows it at once.
  Click();
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ(fake_.WindowCount(), 1u);
  EXPECT_EQ(Shown(), 1);
}

TEST_F(ColdMenuBarTest, QuitWhileTheColdPanelLoadsClosesItWithoutShowing) {
  Click();
  ASSERT_EQ(fake_.WindowCount(), 1u);
  const auto panel = fake_.Windows().front();
  fake_.Quit();
  fake_.RunSteps();
  EXPECT_TRUE(panel->Closed());
  panel->FireReadyToShow();  // nothing: closed
  EXPECT_EQ(panel->CountCalls("Show"), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(tray_->Removed());
}

}  // namespace
}  // namespace calmora::menubar::testing
