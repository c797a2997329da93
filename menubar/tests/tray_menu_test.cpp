// The tray item's menu: its entries in both languages and both running
// states, what each entry does, and when the item is handed a new menu.

#include "menubar/tray_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "eventlog/event_log.h"
#include "menubar/menu_bar.h"
#include "menubar/tests/menu_bar_fixture.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/scoped_env.h"
#include "shell/testing/temp_dir.h"

namespace calmora::menubar::testing {
namespace {

using Entries = std::vector<shell::TrayMenuEntry>;
using shell::testing::ScopedZone;

// The menu while paused: open, start, a separator, quit.
Entries Labelled(std::string open, std::string toggle, std::string quit) {
  return {{"open", std::move(open), true},
          {"toggle", std::move(toggle), true},
          {"", "", true},
          {"quit", std::move(quit), true}};
}

// The menu while running: the pause entries follow the toggle.
Entries Running(std::string open, std::string toggle, std::string quit, bool english) {
  Entries entries = Labelled(std::move(open), std::move(toggle), std::move(quit));
  const char* const ids[] = {"pause-30", "pause-60", "pause-tomorrow"};
  const char* const en[] = {"Pause for 30 minutes", "Pause for an hour", "Pause until tomorrow"};
  const char* const zh[] = {"暂停 30 分钟", "暂停 1 小时", "暂停到明天"};
  for (int i = 2; i >= 0; --i) {
    shell::TrayMenuEntry entry;
    entry.id = ids[i];
    entry.label = english ? en[i] : zh[i];
    entries.insert(entries.begin() + 2, entry);
  }
  return entries;
}

TEST_F(MenuBarTest, MenuFollowsTheLanguageAndTheRunningState) {
  const struct {
    std::string language;
    bool running;
    Entries want;
  } cases[] = {
      {"zh", true, Running("打开 Calmora", "暂停提醒", "退出", false)},
      {"zh", false, Labelled("打开 Calmora", "开始提醒", "退出")},
      {"en", true, Running("Open Calmora", "Pause reminders", "Quit", true)},
      {"en", false, Labelled("Open Calmora", "Start reminders", "Quit")},
      // Only the exact "en" is English.
      {"fr", false, Labelled("打开 Calmora", "开始提醒", "退出")},
      {"", true, Running("打开 Calmora", "暂停提醒", "退出", false)},
      {"EN", true, Running("打开 Calmora", "暂停提醒", "退出", false)},
      {"en-US", true, Running("打开 Calmora", "暂停提醒", "退出", false)},
  };
  for (const auto& c : cases) {
    language_ = c.language;
    running_ = c.running;
    Refresh();
    EXPECT_EQ(tray_->Menu(), c.want) << "\"" << c.language << "\" running " << c.running;
  }
}

TEST_F(MenuBarTest, ReadySetsTheMenuOnce) {
  EXPECT_EQ(tray_->MenuUpdates(), 1);
  EXPECT_EQ(tray_->Menu(), Running("打开 Calmora", "暂停提醒", "退出", false));
}

TEST_F(MenuBarTest, RefreshSetsTheMenuOnlyWhenAnEntryChanged) {
  const struct {
    std::string_view step;
    std::string language;
    bool running;
    int updates;  // after the step, counting the one of Ready
  } steps[] = {
      {"nothing changed", "zh", true, 1},
      {"paused", "zh", false, 2},
      {"still paused", "zh", false, 2},
      {"another language with the same Chinese labels", "fr", false, 2},
      {"English", "en", false, 3},
      {"running again", "en", true, 4},
      {"Chinese again", "zh", true, 5},
      {"no language, the same Chinese labels", "", true, 5},
  };
  for (const auto& s : steps) {
    language_ = s.language;
    running_ = s.running;
    Refresh();
    EXPECT_EQ(tray_->MenuUpdates(), s.updates) << s.step;
  }
}

TEST_F(MenuBarTest, ToggleEntryStopsRunningRemindersAndStartsPausedOnes) {
  running_ = true;
  Choose("toggle");
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(starts_, 0);
  running_ = false;
  Choose("toggle");
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(quits_, 0);
  EXPECT_FALSE(Visible());
}

TEST_F(MenuBarTest, OpenEntryShowsAHiddenPanelAndLeavesAShownOne) {
  Choose("open");
  EXPECT_TRUE(Visible());
  const std::size_t before = panel_->Calls().size();
  // Not a toggle: a second "open" neither hides nor places the panel again.
  Choose("open");
  EXPECT_TRUE(Visible());
  EXPECT_EQ(CallsSince(before), std::vector<std::string>{});
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(Hidden(), 0);
}

// A menu opens only after the panel lost the focus, so "open" must not be
// held back by the guard against the click that took the focus.
TEST_F(MenuBarTest, OpenEntryRightAfterABlurShowsThePanel) {
  Click();
  panel_->FireBlur();
  Choose("open");
  EXPECT_TRUE(Visible());
  EXPECT_EQ(Shown(), 2);
}

TEST_F(MenuBarTest, QuitEntryQuits) {
  Choose("quit");
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(starts_ + stops_, 0);
}

TEST_F(MenuBarTest, UnknownEntryDoesNothing) {
  Choose("");
  Choose("Quit");
  Choose("open ");
  EXPECT_EQ(starts_ + stops_ + quits_, 0);
  EXPECT_FALSE(Visible());
  EXPECT_TRUE(panel_->Calls().empty());
}

// The tooltip says the state as it is when a tray reads it; the trays hear
// of it only when the state changes in kind, not as the minutes go by.
TEST_F(MenuBarTest, TheTooltipFollowsTheStateAndTheIconShowsAPause) {
  running_ = true;
  trayState_.running = true;
  trayState_.next = store::Next{wall_, wall_ + std::chrono::minutes(25)};
  Refresh();
  const int updates = tray_->StatusUpdates();
  EXPECT_EQ(tray_->Tooltip(), "25 分钟后休息");
  EXPECT_FALSE(tray_->Paused());
  wall_ += std::chrono::minutes(13);
  Refresh();
  EXPECT_EQ(tray_->StatusUpdates(), updates);  // the same countdown: nothing to tell
  EXPECT_EQ(tray_->Tooltip(), "12 分钟后休息");
  language_ = "en";
  Refresh();
  EXPECT_EQ(tray_->Tooltip(), "Next break in 12 min");
  running_ = false;
  trayState_ = TrayState{};
  Refresh();
  EXPECT_EQ(tray_->Tooltip(), "Paused");
  EXPECT_TRUE(tray_->Paused());
  EXPECT_EQ(tray_->StatusUpdates(), updates + 2);
}

TEST_F(MenuBarTest, PauseEntriesPauseForAWhile) {
  using namespace std::chrono_literals;
  const ScopedZone zone("CET-1");  // 07:00 UTC is 08:00 here
  const struct {
    const char* id;
    std::chrono::system_clock::time_point until;
  } cases[] = {
      {"pause-30", wall_ + 30min},
      {"pause-60", wall_ + 1h},
      {"pause-tomorrow", wall_ + 16h},  // 00:00 the next day, local time
  };
  for (const auto& c : cases) {
    pauses_.clear();
    Choose(c.id);
    EXPECT_EQ(pauses_, std::vector{c.until}) << c.id;
  }
  EXPECT_EQ(starts_ + stops_ + quits_, 0);
}

TEST_F(MenuBarTest, ATimedPauseSaysWhenItEndsAndOffersToResume) {
  using namespace std::chrono_literals;
  const ScopedZone zone("CET-1");  // now: 08:00 on 2025-03-07
  running_ = false;
  const struct {
    std::string language;
    std::chrono::system_clock::time_point until;
    std::string says;
    std::string resume;
  } cases[] = {
      {"zh", wall_ + 30min, "08:30 恢复提醒", "立即恢复"},
      {"en", wall_ + 1h + 5min, "Reminders resume at 09:05", "Resume now"},
      {"en", wall_ + 16h, "Reminders resume tomorrow at 00:00", "Resume now"},
      {"zh", wall_ + 16h + 30min, "明天 00:30 恢复提醒", "立即恢复"},
  };
  for (const auto& c : cases) {
    language_ = c.language;
    pausedUntil_ = c.until;
    Refresh();
    const Entries menu = tray_->Menu();
    ASSERT_EQ(menu.size(), 5u) << c.says;
    EXPECT_EQ(menu[1], (shell::TrayMenuEntry{"resumes", c.says, false}));
    EXPECT_EQ(menu[2], (shell::TrayMenuEntry{"resume", c.resume, true}));
  }
  Choose("resume");
  EXPECT_EQ(starts_, 1);
  Choose("resumes");  // not an action
  EXPECT_EQ(starts_ + stops_ + quits_, 1);
}

// Empty actions count as Chinese and paused, and choosing does nothing.
TEST(TrayMenuTest, MenuBarWithoutActions) {
  shell::testing::TempDir dir;
  shell::testing::FakePlatform fake;
  eventlog::EventLog log(dir / "popup.log");
  MenuBar menuBar(fake, log, MenuActions{});
  fake.Run([&] { ASSERT_TRUE(menuBar.Ready().has_value()); });
  const auto tray = fake.Trays().at(0);
  EXPECT_EQ(tray->Menu(), Labelled("打开 Calmora", "开始提醒", "退出"));
  tray->ChooseMenu("toggle");
  tray->ChooseMenu("quit");
  EXPECT_EQ(fake.QuitRequests(), 0);
  EXPECT_EQ(fake.WindowCount(), 0u);  // no panel: nothing asked for one
  EXPECT_EQ(fake.ThreadViolations(), 0);
}

}  // namespace
}  // namespace calmora::menubar::testing
