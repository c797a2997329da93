// The scheduler and the person's day: away time is a break, a card waits
// for the person and for a quiet screen, and a timed pause starts again by
// itself.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "scheduler/scheduler.h"
#include "scheduler/testing/fake_timing.h"
#include "scheduler/tests/peer.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::scheduler {
namespace {

using namespace std::chrono_literals;
using shell::Presence;
using shell::Quiet;
using shell::testing::CountLinesEndingWith;
using shell::testing::FakePlatform;
using shell::testing::ReadFile;
using shell::testing::TempDir;
using shell::testing::WaitUntil;
using testing::ManualTiming;

// A scheduler on the test double, with the clock in the test's hands. One per
// case: a table's rows do not share windows or log lines.
class World {
 public:
  World() {
    auto made = store::newStore(dir_.Path() / "settings.json", "");
    EXPECT_TRUE(made.has_value()) << made.error().message;
    store_ = std::move(*made);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log");
    scheduler_ = std::make_unique<Scheduler>(
        *store_, *log_, platform_, [] {}, timing_);
  }
  ~World() {
    scheduler_.reset();  // joins the loops before the platform goes
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  Scheduler& sched() { return *scheduler_; }
  FakePlatform& platform() { return platform_; }
  ManualTiming& timing() { return *timing_; }

  // Starts and lets the first countdown run out.
  ::testing::AssertionResult RunOut() {
    scheduler_->Start();
    if (!Settled(1)) return ::testing::AssertionFailure() << "no first countdown";
    Mark();
    if (!timing_->FireLatest()) return ::testing::AssertionFailure() << "no timer to fire";
    return ::testing::AssertionSuccess();
  }
  // The loop has planned countdown `n` and waits on it.
  bool Settled(std::size_t n) {
    return WaitUntil([&] {
      return timing_->Started() == n && timing_->LastIdleStarted() == n &&
             !SchedulerPeer::WakePending(*scheduler_);
    });
  }
  // Holding() looks for a wait that began after this.
  void Mark() { idlesAtStart_ = timing_->Idles(); }
  // The loop waits with a card held, and the platform watches for its end.
  bool Holding() {
    return WaitUntil([&] {
      return (platform_.WaitingForActive() || platform_.WaitingForQuietEnd()) &&
             timing_->Idles() > idlesAtStart_ && !SchedulerPeer::AttentionPending(*scheduler_);
    });
  }
  bool Windows(std::size_t n) {
    return WaitUntil([&] { return platform_.WindowCount() == n; });
  }
  int Lines(const std::string& ending) {
    return CountLinesEndingWith(ReadFile(log_->Path()), ending);
  }

 private:
  TempDir dir_;
  FakePlatform platform_;
  std::shared_ptr<ManualTiming> timing_ = std::make_shared<ManualTiming>();
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<eventlog::EventLog> log_;
  std::unique_ptr<Scheduler> scheduler_;
  std::size_t idlesAtStart_ = 0;
};

TEST(AttentionTest, AnAbsenceOfFiveMinutesRestartsTheCountdown) {
  World w;
  w.sched().Start();
  ASSERT_TRUE(w.Settled(1));
  w.sched().Back(4min + 59s);
  EXPECT_FALSE(SchedulerPeer::WakePending(w.sched()));
  EXPECT_EQ(w.timing().Started(), 1u);
  w.sched().Back(5min);
  EXPECT_TRUE(w.Settled(2));
}

TEST(AttentionTest, ACardDueWhileNobodyIsThereWaitsForThem) {
  const struct {
    const char* what;
    Presence presence;
    bool held;
  } cases[] = {
      {"a minute idle", {60s, false}, false},
      {"a minute and a second idle", {61s, false}, true},
      {"locked", {0s, true}, true},
  };
  for (const auto& c : cases) {
    World w;
    w.platform().SetPresence(c.presence);
    ASSERT_TRUE(w.RunOut()) << c.what;
    if (!c.held) {
      EXPECT_TRUE(w.Windows(1)) << c.what;
      continue;
    }
    ASSERT_TRUE(w.Holding()) << c.what;
    EXPECT_EQ(w.platform().WindowCount(), 0u) << c.what;
    EXPECT_EQ(w.Lines("] notification held: away"), 1) << c.what;
    // The person is back, a moment later: one card.
    w.platform().SetPresence({});
    w.platform().FireActive();
    EXPECT_TRUE(w.Windows(1)) << c.what;
    EXPECT_FALSE(w.platform().WaitingForActive()) << c.what;
  }
}

TEST(AttentionTest, ABusyScreenHoldsTheCardUntilItIsFree) {
  const struct {
    Quiet quiet;
    const char* line;
  } cases[] = {
      {Quiet::FullScreen, "] notification held: full screen"},
      {Quiet::DoNotDisturb, "] notification held: do not disturb"},
  };
  for (const auto& c : cases) {
    World w;
    w.platform().SetQuiet(c.quiet);
    ASSERT_TRUE(w.RunOut()) << c.line;
    ASSERT_TRUE(w.Holding()) << c.line;
    // Told too early: still busy, so the card keeps waiting, and the log
    // keeps its one line.
    w.Mark();
    w.platform().FireQuietEnds();
    ASSERT_TRUE(w.Holding()) << c.line;
    EXPECT_EQ(w.platform().WindowCount(), 0u);
    w.platform().SetQuiet(Quiet::None);
    w.platform().FireQuietEnds();
    EXPECT_TRUE(w.Windows(1)) << c.line;
    EXPECT_EQ(w.platform().MaxOpenWindows(), 1u);
    EXPECT_EQ(w.Lines(c.line), 1) << c.line;
  }
}

TEST(AttentionTest, ComingBackFromALongAbsenceRestartsInsteadOfShowing) {
  World w;
  w.platform().SetPresence({10min, false});
  ASSERT_TRUE(w.RunOut());
  ASSERT_TRUE(w.Holding());
  w.platform().SetPresence({});
  w.sched().Back(10min);      // the return comes with its absence...
  w.platform().FireActive();  // ...and as the first input
  EXPECT_TRUE(w.Settled(2));
  EXPECT_EQ(w.platform().WindowCount(), 0u);
}

TEST(AttentionTest, ATimedPauseStartsAgainAtItsTimeAndNotBefore) {
  World w;
  w.sched().Start();
  ASSERT_TRUE(w.Settled(1));
  const auto until = w.timing().Now() + 30min;
  w.sched().PauseUntil(until);
  EXPECT_FALSE(w.sched().Running());
  EXPECT_FALSE(w.sched().Next().has_value());
  EXPECT_EQ(w.sched().PausedUntil(), until);
  // One timer, for the whole pause, and nothing else running.
  ASSERT_TRUE(WaitUntil([&] { return w.timing().Started() == 2 && w.timing().Live() == 1; }));
  EXPECT_EQ(w.timing().Durations().back(), 30min);
  ASSERT_TRUE(w.timing().FireLatest());
  EXPECT_TRUE(w.Settled(3));
  EXPECT_TRUE(w.sched().Running());
  EXPECT_FALSE(w.sched().PausedUntil().has_value());
}

TEST(AttentionTest, StartingOrStoppingCancelsATimedPause) {
  for (const bool start : {true, false}) {
    World w;
    w.sched().PauseUntil(w.timing().Now() + 1h);
    ASSERT_TRUE(WaitUntil([&] { return w.timing().Live() == 1; }));
    if (start) {
      w.sched().Start();
    } else {
      w.sched().Stop();
    }
    EXPECT_FALSE(w.sched().PausedUntil().has_value());
    // The pause's thread and timer are gone with it: nothing starts later.
    ASSERT_TRUE(
        WaitUntil([&] { return SchedulerPeer::RunningLoops(w.sched()) == (start ? 1u : 0u); }));
    EXPECT_EQ(w.sched().Running(), start);
  }
}

}  // namespace
}  // namespace calmora::scheduler
