#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "scheduler/notification.h"
#include "scheduler/testing/fake_timing.h"
#include "scheduler/tests/peer.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::scheduler {
namespace {

using namespace std::chrono_literals;
using shell::testing::CountLinesEndingWith;
using shell::testing::FakePlatform;
using shell::testing::ReadFile;
using shell::testing::TempDir;
using shell::testing::WaitUntil;
using testing::ManualTiming;

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = store::newStore(dir_.Path() / "settings.json", "");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    store_ = std::move(*store);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log", [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(1741330800));
    });
    timing_ = std::make_shared<ManualTiming>();
    scheduler_ = std::make_unique<Scheduler>(
        *store_, *log_, platform_, [this] { recordChange(); }, timing_);
    self_.store(scheduler_.get());
  }

  void TearDown() override {
    platform_.SetAfterStep({});
    scheduler_.reset();  // joins the loops before the platform goes
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  // What the service would do: read the countdown back.
  void recordChange() {
    const auto next = self_.load()->Next();
    std::lock_guard lock(mu_);
    changes_.push_back(next);
  }
  std::vector<std::optional<store::Next>> Changes() {
    std::lock_guard lock(mu_);
    return changes_;
  }
  std::size_t ChangeCount() { return Changes().size(); }

  // Waits until the loop has planned countdown number `n` and gone idle
  // waiting on it.
  ::testing::AssertionResult SettledOnCountdown(std::size_t n) {
    if (!WaitUntil([&] { return timing_->LastIdleStarted() >= n; })) {
      return ::testing::AssertionFailure() << "no idle loop on countdown " << n;
    }
    return ::testing::AssertionSuccess();
  }

  // Runs the loop up to an open notification window.
  std::shared_ptr<shell::testing::FakeWindow> ShowOne() {
    const std::size_t windows = platform_.WindowCount();
    if (!scheduler_->Running()) {
      const std::size_t planned = timing_->Started() + 1;
      scheduler_->Start();
      EXPECT_TRUE(SettledOnCountdown(planned));
    }
    const std::size_t idles = timing_->Idles();
    EXPECT_TRUE(timing_->FireLatest());
    // The loop's next idle moment is the wait while the window is open.
    EXPECT_TRUE(WaitUntil([&] { return timing_->Idles() > idles; }));
    EXPECT_GT(platform_.WindowCount(), windows);
    EXPECT_TRUE(SchedulerPeer::PopupOpen(*scheduler_));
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
  std::shared_ptr<ManualTiming> timing_;
  std::unique_ptr<Scheduler> scheduler_;
  std::atomic<Scheduler*> self_{nullptr};
  std::mutex mu_;
  std::vector<std::optional<store::Next>> changes_;
};

TEST_F(SchedulerTest, StoppedSchedulerHasNoCountdown) {
  scheduler_->Stop();
  EXPECT_FALSE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_EQ(ChangeCount(), 0u);
}

TEST_F(SchedulerTest, StartTwiceRunsOneLoopWithOnePlan) {
  scheduler_->Start();
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  EXPECT_TRUE(scheduler_->Running());
  EXPECT_EQ(SchedulerPeer::Loops(*scheduler_), 1u);
  EXPECT_EQ(timing_->Started(), 1u);

  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_TRUE(changes[0].has_value());
  const store::Next next = *changes[0];
  EXPECT_EQ(next.Since, timing_->Now());
  EXPECT_EQ(next.At - next.Since, timing_->Durations()[0]);
  // 85 % to 115 % of the default 25 minutes.
  EXPECT_GE(next.At - next.Since, 1275s);
  EXPECT_LE(next.At - next.Since, 1725s);
  EXPECT_EQ(scheduler_->Next(), next);
}

TEST_F(SchedulerTest, NextHandsOutACopy) {
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  auto first = scheduler_->Next();
  ASSERT_TRUE(first.has_value());
  const store::Next kept = *first;
  first->At += 1h;
  EXPECT_EQ(scheduler_->Next(), kept);
}

TEST_F(SchedulerTest, StopClearsTheCountdownAtOnceAndTheOldLoopPublishesNothing) {
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  scheduler_->Stop();
  EXPECT_FALSE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());

  // Whatever the old loop finds ready now, it must end without a word.
  timing_->FireLatest();
  scheduler_->Wake();
  ASSERT_TRUE(WaitUntil([&] { return SchedulerPeer::AllLoopsFinished(*scheduler_); }));
  EXPECT_EQ(ChangeCount(), 1u);
  EXPECT_FALSE(scheduler_->Next().has_value());
  EXPECT_EQ(platform_.WindowCount(), 0u);
}

TEST_F(SchedulerTest, NothingPublishedAfterStopEvenWhileCyclingFast) {
  // Every timer fires at once and nothing can be shown, so the loop spins
  // through plan and due as fast as it can while we stop and start it.
  DisableAllItems();
  timing_->SetFireOnStart(true);
  for (int round = 0; round < 200; ++round) {
    scheduler_->Start();
    if (round % 2 == 0) std::this_thread::yield();
    scheduler_->Stop();
    for (int look = 0; look < 3; ++look) {
      ASSERT_FALSE(scheduler_->Running());
      ASSERT_FALSE(scheduler_->Next().has_value()) << "round " << round;
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return SchedulerPeer::AllLoopsFinished(*scheduler_); }));
  EXPECT_FALSE(scheduler_->Next().has_value());
}

TEST_F(SchedulerTest, WakeDuringCountdownStartsANewOne) {
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  const auto first = scheduler_->Next();
  timing_->Advance(90s);
  scheduler_->Wake();
  ASSERT_TRUE(SettledOnCountdown(2));
  EXPECT_EQ(timing_->Started(), 2u);
  EXPECT_EQ(timing_->Live(), 1u);  // the old timer was stopped

  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 2u);
  ASSERT_TRUE(changes[1].has_value());
  EXPECT_EQ(changes[1]->Since, first->Since + 90s);
  EXPECT_EQ(changes[1]->At - changes[1]->Since, timing_->Durations()[1]);
  EXPECT_NE(timing_->Durations()[0], timing_->Durations()[1]);  // drawn afresh
  EXPECT_EQ(platform_.WindowCount(), 0u);
}

TEST_F(SchedulerTest, TwoWakesRestartOnceOrTwice) {
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  scheduler_->Wake();
  scheduler_->Wake();
  ASSERT_TRUE(WaitUntil([&] {
    return timing_->LastIdleStarted() == timing_->Started() && timing_->Started() >= 2 &&
           !SchedulerPeer::WakePending(*scheduler_);
  }));
  EXPECT_GE(timing_->Started(), 2u);
  EXPECT_LE(timing_->Started(), 3u);
  for (const auto& change : Changes()) EXPECT_TRUE(change.has_value());
}

TEST_F(SchedulerTest, DueCountdownShowsTheNotification) {
  platform_.SetDisplays({{{0, 0, 1512, 982}, {0, 33, 1512, 949}}});
  const auto window = ShowOne();
  ASSERT_TRUE(window);

  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].has_value());
  EXPECT_FALSE(changes[1].has_value());  // due: running, no countdown
  EXPECT_TRUE(scheduler_->Running());
  EXPECT_FALSE(scheduler_->Next().has_value());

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

TEST_F(SchedulerTest, WindowClosingPlansTheNextCountdown) {
  const auto window = ShowOne();
  window->CloseBySystem();
  ASSERT_TRUE(SettledOnCountdown(2));
  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_TRUE(changes[2].has_value());
  EXPECT_FALSE(SchedulerPeer::PopupOpen(*scheduler_));
  // Closed by the system: neither done nor skipped.
  EXPECT_EQ(CountLinesEndingWith(Log(), "done: " + SchedulerPeer::Current(*scheduler_).Title.Zh),
            0);
  EXPECT_EQ(Log().find("skipped"), std::string::npos);
}

TEST_F(SchedulerTest, WakeWhileShowingDoesNotCutTheNextCountdownShort) {
  const auto window = ShowOne();
  scheduler_->Wake();
  scheduler_->Wake();
  EXPECT_FALSE(window->Closed());  // the notification stays
  window->CloseBySystem();
  // Had the wake survived, the loop would have abandoned countdown 2 before
  // ever going idle on it.
  ASSERT_TRUE(SettledOnCountdown(2));
  EXPECT_EQ(timing_->Started(), 2u);
  EXPECT_EQ(ChangeCount(), 3u);
  EXPECT_FALSE(SchedulerPeer::WakePending(*scheduler_));
}

TEST_F(SchedulerTest, NotificationDismissedBeforeTheLoopWaitsStillLeadsOn) {
  // Dismissed inside the very main-thread step that opened it, before show()
  // has even returned to the loop.
  platform_.SetAfterStep([this] {
    if (SchedulerPeer::PopupOpen(*scheduler_)) scheduler_->Dismiss("skip");
  });
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  ASSERT_TRUE(timing_->FireLatest());
  ASSERT_TRUE(SettledOnCountdown(2));
  ASSERT_EQ(platform_.WindowCount(), 1u);
  EXPECT_TRUE(platform_.Windows()[0]->Closed());
  EXPECT_EQ(ChangeCount(), 3u);
  EXPECT_TRUE(scheduler_->Next().has_value());
}

TEST_F(SchedulerTest, WithNoEnabledItemTheLoopKeepsPlanning) {
  DisableAllItems();
  scheduler_->Start();
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(SettledOnCountdown(n));
    ASSERT_TRUE(timing_->FireLatest());
  }
  ASSERT_TRUE(SettledOnCountdown(4));
  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 7u);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].has_value(), i % 2 == 0) << i;  // plan, due, plan, ...
  }
  EXPECT_EQ(platform_.WindowCount(), 0u);
  EXPECT_EQ(Log(), "");
}

TEST_F(SchedulerTest, ShowWhileAWindowIsOpenReturnsFalseAndKeepsCurrent) {
  ShowOne();
  const store::NotifyItem shown = SchedulerPeer::Current(*scheduler_);
  store::NotifyItem other = store_->State().Items[5];
  if (other.Key == shown.Key) other = store_->State().Items[6];

  EXPECT_FALSE(SchedulerPeer::Show(*scheduler_, other));
  EXPECT_EQ(SchedulerPeer::Current(*scheduler_), shown);
  EXPECT_EQ(platform_.WindowCount(), 1u);
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification sent: " + other.Title.Zh), 0);
}

TEST_F(SchedulerTest, RestartedWhileANotificationStaysOpen) {
  const auto window = ShowOne();
  scheduler_->Stop();
  EXPECT_FALSE(window->Closed());  // Stop leaves the notification open

  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(2));
  // The stopped loop has left, so the close below can only reach the new one.
  ASSERT_TRUE(WaitUntil([&] { return SchedulerPeer::RunningLoops(*scheduler_) == 1; }));
  // Runs out while the old window is still open: nothing new is shown and the
  // loop plans again.
  ASSERT_TRUE(timing_->FireLatest());
  ASSERT_TRUE(SettledOnCountdown(3));
  EXPECT_EQ(platform_.WindowCount(), 1u);

  // The old window can still be dismissed, and its closing restarts the
  // countdown.
  const Dismissal dismissal = scheduler_->Dismiss("skip");
  EXPECT_TRUE(dismissal.Closed);
  EXPECT_TRUE(window->Closed());
  ASSERT_TRUE(SettledOnCountdown(4));
}

TEST_F(SchedulerTest, NoSecondWindowWhileADismissedOneIsStillClosing) {
  const auto first = ShowOne();
  scheduler_->Stop();
  scheduler_->Start();  // a new loop counts down while the card stays
  ASSERT_TRUE(SettledOnCountdown(2));
  ASSERT_TRUE(WaitUntil([&] { return SchedulerPeer::RunningLoops(*scheduler_) == 1; }));

  // Hold the main thread so that the new loop's window step comes before
  // the close of the dismissed card.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  ASSERT_TRUE(platform_.Post([opened] { opened.wait(); }));
  ASSERT_TRUE(WaitUntil([&] { return platform_.QueuedSteps() == 0; }));
  ASSERT_TRUE(timing_->FireLatest());
  ASSERT_TRUE(WaitUntil([&] { return platform_.QueuedSteps() == 1; }));  // the window step
  std::thread dismisser([&] { EXPECT_TRUE(scheduler_->Dismiss("skip").Closed); });
  ASSERT_TRUE(WaitUntil([&] { return platform_.QueuedSteps() == 2; }));  // then the close
  gate.set_value();
  dismisser.join();

  EXPECT_TRUE(first->Closed());
  EXPECT_EQ(platform_.WindowCount(), 1u);
  EXPECT_EQ(platform_.MaxOpenWindows(), 1u);
  // The refused show leads to a fresh countdown, and so may the close.
  ASSERT_TRUE(WaitUntil([&] {
    return timing_->Started() >= 3 && timing_->LastIdleStarted() == timing_->Started() &&
           !SchedulerPeer::ResumePending(*scheduler_);
  }));
  EXPECT_LE(timing_->Started(), 4u);
}

TEST_F(SchedulerTest, LateCloseOfAnOlderWindowLeavesTheCurrentOneOpen) {
  const auto items = store_->State().Items;
  ASSERT_TRUE(SchedulerPeer::Show(*scheduler_, items[0]));
  const auto older = platform_.Windows().back();
  ASSERT_TRUE(SchedulerPeer::TakePopup(*scheduler_));
  ASSERT_TRUE(SchedulerPeer::Show(*scheduler_, items[1]));
  const auto newer = platform_.Windows().back();
  ASSERT_NE(older, newer);

  older->CloseBySystem();  // its closed handler runs now, after the newer one opened

  EXPECT_TRUE(SchedulerPeer::PopupOpen(*scheduler_));
  EXPECT_EQ(SchedulerPeer::Current(*scheduler_), items[1]);
  const Dismissal dismissal = scheduler_->Dismiss("skip");
  EXPECT_TRUE(dismissal.Closed);
  EXPECT_EQ(dismissal.Item, items[1]);
  EXPECT_TRUE(newer->Closed());
}

TEST_F(SchedulerTest, DoneTwiceClosesLogsAndReturnsOnce) {
  const auto window = ShowOne();
  const store::NotifyItem shown = SchedulerPeer::Current(*scheduler_);
  std::atomic<int> closed{0};
  std::vector<std::thread> dismissers;
  for (int i = 0; i < 2; ++i) {
    dismissers.emplace_back([&] {
      const Dismissal d = scheduler_->Dismiss("done");
      if (d.Closed) {
        EXPECT_EQ(d.Item, shown);
        ++closed;
      } else {
        EXPECT_EQ(d.Item, store::NotifyItem{});
      }
    });
  }
  for (auto& t : dismissers) t.join();
  EXPECT_EQ(closed.load(), 1);
  EXPECT_EQ(window->CountCalls("Close"), 1);
  EXPECT_EQ(CountLinesEndingWith(Log(), "] notification done: " + shown.Title.Zh), 1);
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

TEST_F(SchedulerTest, DismissWithoutAWindowDoesNothing) {
  const Dismissal d = scheduler_->Dismiss("done");
  EXPECT_FALSE(d.Closed);
  EXPECT_EQ(d.Item, store::NotifyItem{});
  EXPECT_EQ(Log(), "");
}

TEST_F(SchedulerTest, RefusedMainThreadShowsNothingAndPlansAgain) {
  platform_.RefuseWork();
  scheduler_->Start();
  ASSERT_TRUE(SettledOnCountdown(1));
  ASSERT_TRUE(timing_->FireLatest());
  ASSERT_TRUE(SettledOnCountdown(2));
  EXPECT_EQ(platform_.WindowCount(), 0u);
  EXPECT_EQ(Log(), "");
}

TEST_F(SchedulerTest, NextPickAvoidsTheItemShownLast) {
  // Two enabled items: they must alternate.
  const auto items = store_->State().Items;
  for (std::size_t i = 2; i < items.size(); ++i) ASSERT_TRUE(store_->ToggleItem(items[i].Key));
  std::string last;
  for (int round = 0; round < 4; ++round) {
    const auto window = ShowOne();
    const std::string key = SchedulerPeer::Current(*scheduler_).Key;
    EXPECT_NE(key, last);
    last = key;
    const std::size_t planned = timing_->Started() + 1;
    EXPECT_TRUE(scheduler_->Dismiss("skip").Closed);
    ASSERT_TRUE(SettledOnCountdown(planned));
  }
}

TEST_F(SchedulerTest, DestroyingStopsAndJoinsLoopsInAnyState) {
  ShowOne();  // the loop waits on the window
  scheduler_->Stop();
  scheduler_->Start();  // a second loop counts down
  ASSERT_TRUE(SettledOnCountdown(2));
  scheduler_.reset();  // must return: both loops end and are joined
  SUCCEED();
}

TEST_F(SchedulerTest, StartReapsLoopsThatHaveEnded) {
  for (int i = 0; i < 5; ++i) {
    scheduler_->Start();
    scheduler_->Stop();
  }
  ASSERT_TRUE(WaitUntil([&] { return SchedulerPeer::AllLoopsFinished(*scheduler_); }));
  scheduler_->Start();
  EXPECT_EQ(SchedulerPeer::Loops(*scheduler_), 1u);
}

}  // namespace
}  // namespace calmora::scheduler
