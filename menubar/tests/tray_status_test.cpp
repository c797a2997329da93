/*
 * Checks the tray tooltip's wording in Chinese and English for a table of states at one fixed
 * moment. It also checks that the tray icon follows whether the reminders run, not whether any
 * reminder is enabled.
 */
#include "menubar/tray_status.h"

#include <gtest/gtest.h>

#include <chrono>

#include "shell/testing/scoped_env.h"

namespace calmora::menubar {
namespace {

using namespace std::chrono_literals;

TEST(TrayStatusTest, TheTooltipSaysTheStateInBothLanguages) {
  // The expected clock readings below are UTC times of now, so they hold only while local time is
  // UTC.
  shell::testing::ScopedZone zone("UTC0");
  // Friday 2025-03-07 12:00.
  const auto now = std::chrono::system_clock::time_point(1741348800s);
  const auto running = [](auto change) {
    TrayState state;
    state.running = true;
    change(state);
    return state;
  };
  // In the second case the break is already a second overdue, so its ceiling in minutes is 0 and
  // is shown as 1. In the last case, 69 hours after Friday noon is Monday 09:00.
  const struct {
    TrayState state;
    const char* zh;
    const char* en;
  } cases[] = {
      {running([&](TrayState& s) { s.next = store::Next{now - 13min, now + 11min + 30s}; }),
       "12 分钟后休息", "Next break in 12 min"},
      {running([&](TrayState& s) { s.next = store::Next{now - 25min, now - 1s}; }),
       "1 分钟后休息", "Next break in 1 min"},
      {TrayState{}, "已暂停", "Paused"},
      {[&] {
         TrayState s;
         s.pausedUntil = now + 150min;
         return s;
       }(),
       "暂停至 14:30", "Paused until 14:30"},
      {[&] {
         TrayState s;
         // Twelve hours after Friday 12:00 is Saturday 00:00, which is another day, so the weekday
         // comes first.
         s.pausedUntil = now + 12h;
         return s;
       }(),
       "暂停至 周六 00:00", "Paused until Sat 00:00"},
      {running([](TrayState& s) { s.cardShowing = true; }), "休息提醒中", "A break is showing"},
      {running([](TrayState& s) { s.anyEnabled = false; }), "提醒已全部关闭",
       "All reminders are off"},
      {running([&](TrayState& s) { s.resumesAt = now + 69h; }), "非提醒时段，周一 09:00 恢复",
       "Outside active hours until Mon 09:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrayTooltip(c.state, "zh", now), c.zh);
    EXPECT_EQ(TrayTooltip(c.state, "en", now), c.en);
  }
}

TEST(TrayStatusTest, ThePausedIconWhileTheRemindersAreStopped) {
  TrayState state;
  EXPECT_EQ(TrayIconName(state), "calmora-paused-symbolic");
  state.running = true;
  EXPECT_EQ(TrayIconName(state), "calmora-symbolic");
  state.anyEnabled = false;
  EXPECT_EQ(TrayIconName(state), "calmora-symbolic");
}

}  // namespace
}  // namespace calmora::menubar
