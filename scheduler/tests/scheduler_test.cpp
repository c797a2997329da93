#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "scheduler/notification.h"
#include "scheduler/tests/peer.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::scheduler {
namespace {

using namespace std::chrono_literals;
using shell::testing::CountLinesEndingWith;
using shell::testing::FakePlatform;
using shell::testing::FakeWindow;
using shell::testing::ReadFile;
using shell::testing::TempDir;

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = store::newStore(dir_.Path() / "settings.json", "");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    store_ = std::move(*store);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log", [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(1741330800));
    });
    // What the service would do: read the countdown back.
    scheduler_ = std::make_unique<Scheduler>(*store_, *log_, platform_,
                                             [this] { changes_.push_back(scheduler_->Next()); });
  }

  void TearDown() override {
    scheduler_.reset();
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  // Runs the countdown out up to an open card.
  std::shared_ptr<FakeWindow> ShowOne() {
    if (!scheduler_->Running()) scheduler_->Start();
    const std::size_t windows = platform_.WindowCount();
    EXPECT_TRUE(platform_.FireNextTimer());
    EXPECT_EQ(platform_.WindowCount(), windows + 1);
    EXPECT_TRUE(SchedulerPeer::CardOpen(*scheduler_));
    return platform_.Windows().back();
  }

  std::string Log() { return ReadFile(log_->Path()); }

  void DisableAllItems() {
    for (const auto& item : store_->State().Items) ASSERT_TRUE(store_->ToggleItem(item.Key));
  }

  TempDir dir_;
  FakePlatform platform_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<eventlog::EventLog> log_;
  std::unique_ptr<Scheduler> scheduler_;
  std::vector<std::optional<store::Next>> changes_;
};

TEST_F(SchedulerTest, StoppedSchedulerHasNoCountdownAndIgnoresTheWorld) {
  scheduler_->Stop();
  scheduler_->Wake();
  scheduler_->Back(1h);
  platform_.Advance(24h);
  EXPECT_FALSE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(platform_.TimersStarted(), 0u);
  EXPECT_EQ(platform_.WindowCount(), 0u);
}

TEST_F(SchedulerTest, StartTwicePlansOneCountdown) {
  scheduler_->Start();
  scheduler_->Start();
  EXPECT_TRUE(scheduler_->Running());
  EXPECT_EQ(platform_.TimersStarted(), 1u);

  ASSERT_EQ(changes_.size(), 1u);
  ASSERT_TRUE(changes_[0].has_value());
  const store::Next next = *changes_[0];
  EXPECT_EQ(next.Since, platform_.Now());
  EXPECT_EQ(next.At - next.Since, platform_.TimerDelays()[0]);
  // 85 % to 115 % of the default 25 minutes.
  EXPECT_GE(next.At - next.Since, 1275s);
  EXPECT_LE(next.At - next.Since, 1725s);
  EXPECT_EQ(scheduler_->Next(), next);
  EXPECT_EQ(platform_.NextTimer(), next.At);
}

TEST_F(SchedulerTest, NextHandsOutACopy) {
  scheduler_->Start();
  auto first = scheduler_->Next();
  ASSERT_TRUE(first.has_value());
  const store::Next kept = *first;
  first->At += 1h;
  EXPECT_EQ(scheduler_->Next(), kept);
}

TEST_F(SchedulerTest, StopDropsTheCountdownAndItsTimer) {
  scheduler_->Start();
  scheduler_->Stop();
  EXPECT_FALSE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_EQ(platform_.LiveTimers(), 0u);
  platform_.Advance(2h);
  scheduler_->Wake();
  EXPECT_EQ(changes_.size(), 1u);  // only the plan
  EXPECT_EQ(platform_.WindowCount(), 0u);
}

TEST_F(SchedulerTest, EachWakeDuringACountdownStartsAFreshOne) {
  scheduler_->Start();
  const auto first = scheduler_->Next();
  platform_.Advance(90s);
  scheduler_->Wake();
  EXPECT_EQ(platform_.TimersStarted(), 2u);
  EXPECT_EQ(platform_.LiveTimers(), 1u);  // the old timer was stopped
  ASSERT_EQ(changes_.size(), 2u);
  ASSERT_TRUE(changes_[1].has_value());
  EXPECT_EQ(changes_[1]->Since, first->Since + 90s);
  EXPECT_EQ(changes_[1]->At - changes_[1]->Since, platform_.TimerDelays()[1]);
  EXPECT_NE(platform_.TimerDelays()[0], platform_.TimerDelays()[1]);  // drawn afresh

  scheduler_->Wake();
  EXPECT_EQ(platform_.TimersStarted(), 3u);
  EXPECT_EQ(changes_.size(), 3u);
  EXPECT_EQ(platform_.WindowCount(), 0u);
}

// After the wall clock jumps (a day forward, then back), the countdown runs
// out when it always would, and what it publishes says so by the new clock.
TEST_F(SchedulerTest, AClockChangeMovesThePublishedCountdownWithTheClock) {
  platform_.OnClockChanged([this] { scheduler_->ClockChanged(); });
  scheduler_->Start();
  const store::Next first = *scheduler_->Next();
  platform_.Advance(10min);
  platform_.SetWallClock(platform_.Now() + 24h);
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(scheduler_->Next()->At, first.At + 24h);
  EXPECT_EQ(scheduler_->Next()->At - scheduler_->Next()->Since, first.At - first.Since);
  platform_.SetWallClock(platform_.Now() - 24h);
  EXPECT_EQ(scheduler_->Next(), first);
  EXPECT_EQ(platform_.TimersStarted(), 1u);  // the same timer throughout
  platform_.Advance(first.At - platform_.Now());
  EXPECT_EQ(platform_.WindowCount(), 1u);
}

TEST_F(SchedulerTest, DueCountdownShowsTheNotification) {
  platform_.SetDisplays({{{0, 0, 1512, 982}, {0, 33, 1512, 949}}});
  scheduler_->Start();
  const auto at = scheduler_->Next()->At;
  platform_.Advance(at - platform_.Now() - 1ns);
  EXPECT_EQ(platform_.WindowCount(), 0u);  // not a moment early
  platform_.Advance(1ns);
  ASSERT_EQ(platform_.WindowCount(), 1u);
  const auto window = platform_.Windows().back();

  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_TRUE(changes_[0].has_value());
  EXPECT_FALSE(changes_[1].has_value());  // due: running, no countdown
  EXPECT_TRUE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_EQ(platform_.LiveTimers(), 0u);

  const store::NotifyItem shown = SchedulerPeer::Current(*scheduler_);
  EXPECT_TRUE(shown.Enabled);
  const auto& options = window->Options();
  EXPECT_EQ(options.page, "/notification.html?" + NotificationQuery(shown, "zh"));
  EXPECT_EQ(options.x, 606);
  EXPECT_EQ(options.y, 193);
  EXPECT_TRUE(options.hidden);
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification sent: " + shown.Title.Zh), 1);

  // Shown without activation once the page is ready.
  EXPECT_FALSE(window->Closed());
  EXPECT_EQ(window->CountCalls("ShowInactive"), 0);
  window->FireReadyToShow();
  EXPECT_EQ(window->CountCalls("ShowInactive"), 1);
  EXPECT_EQ(window->CountCalls("Show"), 0);
}

TEST_F(SchedulerTest, ClosingTheCardPlansTheNextCountdown) {
  const auto window = ShowOne();
  platform_.Advance(3min);  // nothing runs while the card is open
  EXPECT_EQ(platform_.TimersStarted(), 1u);
  window->CloseBySystem();
  EXPECT_EQ(platform_.TimersStarted(), 2u);
  ASSERT_EQ(changes_.size(), 3u);
  ASSERT_TRUE(changes_[2].has_value());
  EXPECT_EQ(changes_[2]->Since, platform_.Now());
  EXPECT_FALSE(SchedulerPeer::CardOpen(*scheduler_));
  // Closed by the system: neither done nor skipped.
  EXPECT_EQ(Log().find("done"), std::string::npos);
  EXPECT_EQ(Log().find("skipped"), std::string::npos);
}

TEST_F(SchedulerTest, AWakeWhileTheCardIsOpenChangesNothing) {
  const auto window = ShowOne();
  scheduler_->Wake();
  scheduler_->Back(1h);
  EXPECT_FALSE(window->Closed());
  EXPECT_EQ(platform_.TimersStarted(), 1u);
  window->CloseBySystem();
  EXPECT_EQ(platform_.TimersStarted(), 2u);
  EXPECT_EQ(changes_.size(), 3u);
}

// With every item off there is nothing to remind of: no countdown runs
// until one is switched on again, which starts a fresh one.
TEST_F(SchedulerTest, WithNoEnabledItemNothingCountsDown) {
  DisableAllItems();
  scheduler_->Start();
  EXPECT_TRUE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_EQ(platform_.LiveTimers(), 0u);
  platform_.Advance(24h);
  scheduler_->Wake();
  EXPECT_EQ(platform_.WindowCount(), 0u);
  EXPECT_EQ(Log(), "");

  ASSERT_TRUE(store_->ToggleItem("blink"));
  scheduler_->ItemsChanged();
  ASSERT_TRUE(scheduler_->Next().has_value());
  EXPECT_EQ(scheduler_->Next()->Since, platform_.Now());
  // Switched off again in the middle of the countdown: it stops.
  ASSERT_TRUE(store_->ToggleItem("blink"));
  scheduler_->ItemsChanged();
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_EQ(platform_.LiveTimers(), 0u);
  EXPECT_EQ(changes_, (std::vector<std::optional<store::Next>>{
                          std::nullopt, changes_[1], std::nullopt}));
}

TEST_F(SchedulerTest, ANewIntervalRestartsTheCountdownOnlyWhenThatEndsItSooner) {
  scheduler_->Start();
  platform_.Advance(15min);
  const auto before = scheduler_->Next();
  ASSERT_TRUE(store_->SetIntervalMinutes(60));
  scheduler_->IntervalChanged();
  EXPECT_EQ(scheduler_->Next(), before);  // a longer interval does not make it longer
  ASSERT_TRUE(store_->SetIntervalMinutes(5));
  scheduler_->IntervalChanged();
  ASSERT_TRUE(scheduler_->Next().has_value());
  EXPECT_EQ(scheduler_->Next()->Since, platform_.Now());
  EXPECT_GE(scheduler_->Next()->At - scheduler_->Next()->Since, 255s);
  EXPECT_LE(scheduler_->Next()->At - scheduler_->Next()->Since, 345s);
  EXPECT_EQ(platform_.LiveTimers(), 1u);
  // Only a countdown moves: with the card open nothing changes.
  ShowOne();
  scheduler_->IntervalChanged();
  EXPECT_FALSE(scheduler_->Next().has_value());
}

TEST_F(SchedulerTest, ShowWhileACardIsOpenReturnsFalseAndKeepsCurrent) {
  ShowOne();
  const store::NotifyItem shown = SchedulerPeer::Current(*scheduler_);
  store::NotifyItem other = store_->State().Items[5];
  if (other.Key == shown.Key) other = store_->State().Items[6];

  EXPECT_FALSE(SchedulerPeer::Show(*scheduler_, other));
  EXPECT_EQ(SchedulerPeer::Current(*scheduler_), shown);
  EXPECT_EQ(platform_.WindowCount(), 1u);
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification sent: " + other.Title.Zh), 0);
}

// Stop leaves the card open; a Start meanwhile counts down anew, and shows
// nothing while that card is still there.
TEST_F(SchedulerTest, RestartedWhileTheCardStaysOpen) {
  const auto window = ShowOne();
  scheduler_->Stop();
  EXPECT_FALSE(window->Closed());
  scheduler_->Start();
  EXPECT_EQ(platform_.TimersStarted(), 2u);
  ASSERT_TRUE(platform_.FireNextTimer());
  EXPECT_EQ(platform_.TimersStarted(), 3u);  // planned again
  EXPECT_EQ(platform_.WindowCount(), 1u);

  // The old card can still be dismissed, and its closing restarts the
  // countdown.
  const Dismissal dismissal = scheduler_->Dismiss("skip");
  EXPECT_TRUE(dismissal.Closed);
  EXPECT_TRUE(window->Closed());
  EXPECT_EQ(platform_.TimersStarted(), 4u);
  EXPECT_EQ(platform_.LiveTimers(), 1u);
  EXPECT_EQ(platform_.MaxOpenWindows(), 1u);
}

TEST_F(SchedulerTest, ACardClosedWhileStoppedPlansNothing) {
  const auto window = ShowOne();
  scheduler_->Stop();
  window->CloseBySystem();
  EXPECT_FALSE(scheduler_->Running());
  EXPECT_EQ(platform_.LiveTimers(), 0u);
  EXPECT_EQ(changes_.size(), 2u);
}

TEST_F(SchedulerTest, LateCloseOfAnOlderCardLeavesTheCurrentOneOpen) {
  const auto items = store_->State().Items;
  ASSERT_TRUE(SchedulerPeer::Show(*scheduler_, items[0]));
  const auto older = platform_.Windows().back();
  ASSERT_TRUE(SchedulerPeer::TakeCard(*scheduler_));
  ASSERT_TRUE(SchedulerPeer::Show(*scheduler_, items[1]));
  const auto newer = platform_.Windows().back();
  ASSERT_NE(older, newer);

  older->CloseBySystem();

  EXPECT_TRUE(SchedulerPeer::CardOpen(*scheduler_));
  EXPECT_EQ(SchedulerPeer::Current(*scheduler_), items[1]);
  const Dismissal dismissal = scheduler_->Dismiss("skip");
  EXPECT_TRUE(dismissal.Closed);
  EXPECT_EQ(dismissal.Item, items[1]);
  EXPECT_TRUE(newer->Closed());
}

TEST_F(SchedulerTest, DoneTwiceClosesLogsAndReturnsOnce) {
  const auto window = ShowOne();
  const store::NotifyItem shown = SchedulerPeer::Current(*scheduler_);
  const Dismissal first = scheduler_->Dismiss("done");
  const Dismissal second = scheduler_->Dismiss("done");
  EXPECT_TRUE(first.Closed);
  EXPECT_EQ(first.Item, shown);
  EXPECT_FALSE(second.Closed);
  EXPECT_EQ(second.Item, store::NotifyItem{});
  EXPECT_EQ(window->CountCalls("Close"), 1);
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification done: " + shown.Title.Zh), 1);
  EXPECT_EQ(platform_.TimersStarted(), 2u);  // one next countdown
}

TEST_F(SchedulerTest, DismissLogsInTheLanguageOfTheMoment) {
  const auto window = ShowOne();
  const store::NotifyItem shown = SchedulerPeer::Current(*scheduler_);
  ASSERT_TRUE(store_->SetLanguage("en"));
  const Dismissal d = scheduler_->Dismiss("Done");  // not exactly "done": a skip
  EXPECT_TRUE(d.Closed);
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification skipped: " + shown.Title.En), 1);
  EXPECT_EQ(Log().find("notification done"), std::string::npos);
  // The card keeps the texts it was opened with.
  EXPECT_NE(window->Options().page.find("lang=zh"), std::string::npos);
}

// "Later" brings the same item back after five minutes, which the dial
// shows; twice, and the third card offers only Skip and Done.
TEST_F(SchedulerTest, LaterBringsTheSameItemBackTwice) {
  const auto first = ShowOne();
  const store::NotifyItem item = SchedulerPeer::Current(*scheduler_);
  EXPECT_NE(first->Options().page.find("&later=1&"), std::string::npos);
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    const Dismissal put = scheduler_->Dismiss("later");
    EXPECT_TRUE(put.Closed);
    ASSERT_TRUE(scheduler_->Next().has_value());
    EXPECT_EQ(scheduler_->Next()->At - scheduler_->Next()->Since, kLater);
    platform_.Advance(kLater);
    ASSERT_TRUE(SchedulerPeer::CardOpen(*scheduler_));
    EXPECT_EQ(SchedulerPeer::Current(*scheduler_).Key, item.Key);
    const bool offered = platform_.Windows().back()->Options().page.find("&later=1&") !=
                         std::string::npos;
    EXPECT_EQ(offered, time < kMaxLater);
  }
  // Not offered a third time: the card stays, and says so to whoever asked.
  const Dismissal refused = scheduler_->Dismiss("later");
  EXPECT_FALSE(refused.Closed);
  EXPECT_TRUE(refused.LaterRefused);
  EXPECT_TRUE(SchedulerPeer::CardOpen(*scheduler_));
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification postponed: " + item.Title.Zh), 2);
  // Answered: the next card is a fresh pick, and may be put off again.
  EXPECT_TRUE(scheduler_->Dismiss("done").Closed);
  ASSERT_TRUE(platform_.FireNextTimer());
  EXPECT_NE(SchedulerPeer::Current(*scheduler_).Key, item.Key);
  EXPECT_NE(platform_.Windows().back()->Options().page.find("&later=1&"), std::string::npos);
}

TEST_F(SchedulerTest, ACardPutOffFollowsEveryHoldWhenItComesBack) {
  ShowOne();
  const std::string key = SchedulerPeer::Current(*scheduler_).Key;
  scheduler_->Dismiss("later");
  platform_.SetQuiet(shell::Quiet::FullScreen);
  platform_.Advance(kLater);
  EXPECT_FALSE(SchedulerPeer::CardOpen(*scheduler_));
  EXPECT_TRUE(platform_.WaitingForQuietEnd());
  platform_.SetQuiet(shell::Quiet::None);
  platform_.FireQuietEnds();
  ASSERT_TRUE(SchedulerPeer::CardOpen(*scheduler_));
  EXPECT_EQ(SchedulerPeer::Current(*scheduler_).Key, key);
}

TEST_F(SchedulerTest, DismissWithoutACardDoesNothing) {
  const Dismissal d = scheduler_->Dismiss("done");
  EXPECT_FALSE(d.Closed);
  EXPECT_EQ(d.Item, store::NotifyItem{});
  EXPECT_EQ(Log(), "");
}

TEST_F(SchedulerTest, WithoutAWindowToBeHadItPlansAgain) {
  platform_.RefuseWork();  // as while quitting
  scheduler_->Start();
  ASSERT_TRUE(platform_.FireNextTimer());
  EXPECT_EQ(platform_.TimersStarted(), 2u);
  EXPECT_EQ(platform_.WindowCount(), 0u);
  EXPECT_EQ(Log(), "");
}

TEST_F(SchedulerTest, NextPickAvoidsTheItemShownLast) {
  // Two enabled items: they must alternate.
  const auto items = store_->State().Items;
  for (std::size_t i = 2; i < items.size(); ++i) ASSERT_TRUE(store_->ToggleItem(items[i].Key));
  std::string last;
  for (int round = 0; round < 4; ++round) {
    ShowOne();
    const std::string key = SchedulerPeer::Current(*scheduler_).Key;
    EXPECT_NE(key, last);
    last = key;
    EXPECT_TRUE(scheduler_->Dismiss("skip").Closed);
  }
}

TEST_F(SchedulerTest, DestroyedInAnyStateItLeavesNothingBehind) {
  const auto window = ShowOne();
  scheduler_->Stop();
  scheduler_->Start();
  scheduler_.reset();
  EXPECT_EQ(platform_.LiveTimers(), 0u);
  window->CloseBySystem();  // reaches nothing that is gone
  platform_.Advance(1h);
  EXPECT_EQ(platform_.WindowCount(), 1u);
}

// The card's web engine starts kPrewarmLead before the countdown runs out,
// by the monotonic clock the countdown runs on, and the card takes it.
TEST_F(SchedulerTest, TheCardIsPrewarmedShortlyBeforeItIsDueAndTakesIt) {
  scheduler_->Start();
  ASSERT_EQ(platform_.TimerDelays().size(), 1u);  // the prewarm is no timer of the core's
  const auto wait = platform_.TimerDelays()[0];
  ASSERT_GT(wait, kPrewarmLead);
  EXPECT_EQ(platform_.PrewarmCalls(), 1);
  EXPECT_TRUE(platform_.PrewarmPending());
  platform_.Advance(wait - kPrewarmLead - 1ms);
  EXPECT_FALSE(platform_.Prewarmed());
  platform_.Advance(1ms);
  EXPECT_TRUE(platform_.Prewarmed());
  EXPECT_EQ(platform_.WindowCount(), 0u);
  platform_.Advance(kPrewarmLead);
  ASSERT_EQ(platform_.WindowCount(), 1u);  // the card
  EXPECT_FALSE(platform_.Prewarmed());     // taken by it
  EXPECT_EQ(platform_.ReleaseCalls(), 0);
  // Answered: the next countdown asks again, for its own end.
  EXPECT_TRUE(scheduler_->Dismiss("done").Closed);
  EXPECT_EQ(platform_.PrewarmCalls(), 2);
  EXPECT_TRUE(platform_.PrewarmPending());
  EXPECT_EQ(platform_.ReleaseCalls(), 0);
}

TEST_F(SchedulerTest, StoppingOrRestartingTheCountdownGivesThePrewarmBack) {
  scheduler_->Start();
  platform_.Advance(platform_.TimerDelays()[0] - 1s);
  ASSERT_TRUE(platform_.Prewarmed());
  scheduler_->Stop();
  EXPECT_FALSE(platform_.Prewarmed());
  EXPECT_FALSE(platform_.PrewarmPending());
  EXPECT_EQ(platform_.ReleaseCalls(), 1);
  // A fresh countdown (a wake) gives back what the old one asked for.
  scheduler_->Start();
  scheduler_->Wake();
  EXPECT_EQ(platform_.ReleaseCalls(), 2);
  EXPECT_EQ(platform_.PrewarmCalls(), 3);
  EXPECT_TRUE(platform_.PrewarmPending());
  // A pause too.
  scheduler_->PauseUntil(platform_.Now() + 1h);
  EXPECT_EQ(platform_.ReleaseCalls(), 3);
  EXPECT_FALSE(platform_.PrewarmPending());
}

}  // namespace
}  // namespace calmora::scheduler
