// The scheduler and the person's day: away time is a break, a card waits
// for the person and for a quiet screen, and a timed pause starts again by
// itself.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "scheduler/scheduler.h"
#include "scheduler/tests/peer.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/scoped_env.h"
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

// A scheduler on the test double, with the clocks in the test's hands. One
// per case: a table's rows do not share windows or log lines.
class World {
 public:
  World() {
    auto made = store::newStore(dir_.Path() / "settings.json", "");
    EXPECT_TRUE(made.has_value()) << made.error().message;
    store_ = std::move(*made);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log");
    scheduler_ = std::make_unique<Scheduler>(*store_, *log_, platform_, [] {});
    platform_.OnBack([this](std::chrono::milliseconds away) { scheduler_->Back(away); });
    platform_.OnWake([this] { scheduler_->Wake(); });
    platform_.OnClockChanged([this] { scheduler_->ClockChanged(); });
  }
  ~World() {
    scheduler_.reset();
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  Scheduler& sched() { return *scheduler_; }
  store::Store& store() { return *store_; }
  FakePlatform& platform() { return platform_; }

  // Starts and lets the first countdown run out.
  ::testing::AssertionResult RunOut() {
    scheduler_->Start();
    if (!platform_.FireNextTimer()) return ::testing::AssertionFailure() << "no timer to fire";
    return ::testing::AssertionSuccess();
  }
  // A card is due, held, and the platform watches for the end of the hold.
  bool Holding() {
    return scheduler_->Running() && !scheduler_->Next() && !SchedulerPeer::CardOpen(*scheduler_) &&
           (platform_.WaitingForActive() || platform_.WaitingForQuietEnd());
  }
  int Lines(const std::string& ending) {
    return CountLinesEndingWith(ReadFile(log_->Path()), ending);
  }

 private:
  TempDir dir_;
  FakePlatform platform_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<eventlog::EventLog> log_;
  std::unique_ptr<Scheduler> scheduler_;
};

TEST(AttentionTest, AnAbsenceOfFiveMinutesRestartsTheCountdown) {
  World w;
  w.sched().Start();
  w.platform().FireBack(4min + 59s);
  EXPECT_EQ(w.platform().TimersStarted(), 1u);
  w.platform().FireBack(5min);
  EXPECT_EQ(w.platform().TimersStarted(), 2u);
  EXPECT_EQ(w.platform().LiveTimers(), 1u);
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
    SCOPED_TRACE(c.what);
    World w;
    w.platform().SetPresence(c.presence);
    ASSERT_TRUE(w.RunOut());
    if (!c.held) {
      EXPECT_EQ(w.platform().WindowCount(), 1u);
      continue;
    }
    ASSERT_TRUE(w.Holding());
    EXPECT_EQ(w.platform().WindowCount(), 0u);
    EXPECT_EQ(w.platform().LiveTimers(), 0u);  // nothing polls meanwhile
    EXPECT_EQ(w.Lines("] notification held: away"), 1);
    // The person is back, a moment later: one card.
    w.platform().Advance(20min);
    w.platform().SetPresence({});
    w.platform().FireActive();
    EXPECT_EQ(w.platform().WindowCount(), 1u);
    EXPECT_FALSE(w.platform().WaitingForActive());
  }
}

TEST(AttentionTest, ABusyScreenHoldsTheCardUntilItIsFree) {
  const struct {
    Quiet quiet;
    const char* line;
  } cases[] = {
      {Quiet::FullScreen, "] notification held: full screen"},
      {Quiet::DoNotDisturb, "] notification held: do not disturb"},
      {Quiet::Call, "] notification held: call"},
      {Quiet::Watching, "] notification held: watching"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    World w;
    w.platform().SetQuiet(c.quiet);
    ASSERT_TRUE(w.RunOut());
    ASSERT_TRUE(w.Holding());
    // Told too early: still busy, so the card keeps waiting, and the log
    // keeps its one line.
    w.platform().FireQuietEnds();
    ASSERT_TRUE(w.Holding());
    EXPECT_EQ(w.platform().WindowCount(), 0u);
    w.platform().SetQuiet(Quiet::None);
    w.platform().FireQuietEnds();
    EXPECT_EQ(w.platform().WindowCount(), 1u);
    EXPECT_EQ(w.Lines(c.line), 1);
  }
}

TEST(AttentionTest, AHoldThatChangesItsReasonSaysEachReasonOnce) {
  World w;
  w.platform().SetQuiet(Quiet::FullScreen);
  ASSERT_TRUE(w.RunOut());
  w.platform().SetQuiet(Quiet::DoNotDisturb);
  w.platform().FireQuietEnds();
  w.platform().FireQuietEnds();
  ASSERT_TRUE(w.Holding());
  EXPECT_EQ(w.Lines("] notification held: full screen"), 1);
  EXPECT_EQ(w.Lines("] notification held: do not disturb"), 1);
}

TEST(AttentionTest, ComingBackFromALongAbsenceRestartsInsteadOfShowing) {
  World w;
  w.platform().SetPresence({10min, false});
  ASSERT_TRUE(w.RunOut());
  ASSERT_TRUE(w.Holding());
  w.platform().SetPresence({});
  // The return comes with its absence, and then as the first input, the
  // order in which the desktop reports them.
  w.platform().FireBack(10min);
  w.platform().FireActive();
  EXPECT_EQ(w.platform().WindowCount(), 0u);
  EXPECT_EQ(w.platform().TimersStarted(), 2u);
  EXPECT_TRUE(w.sched().Next().has_value());
}

TEST(AttentionTest, WakingFromSleepReplacesAHeldCardWithAFreshCountdown) {
  World w;
  w.platform().SetPresence({0s, true});
  ASSERT_TRUE(w.RunOut());
  ASSERT_TRUE(w.Holding());
  w.platform().Sleep(8h);
  EXPECT_TRUE(w.sched().Next().has_value());
  EXPECT_EQ(w.sched().Next()->Since, w.platform().Now());
  w.platform().SetPresence({});
  w.platform().FireActive();  // the old hold's watch, late: nothing
  EXPECT_EQ(w.platform().WindowCount(), 0u);
}

TEST(AttentionTest, ATimedPauseStartsAgainAtItsTimeAndNotBefore) {
  World w;
  w.sched().Start();
  const auto until = w.platform().Now() + 30min;
  w.sched().PauseUntil(until);
  EXPECT_FALSE(w.sched().Running());
  EXPECT_FALSE(w.sched().Next().has_value());
  EXPECT_EQ(w.sched().PausedUntil(), until);
  // One timer, for the whole pause, and nothing else running.
  EXPECT_EQ(w.platform().LiveTimers(), 1u);
  EXPECT_EQ(w.platform().NextTimer(), until);
  w.platform().Advance(30min - 1ns);
  EXPECT_FALSE(w.sched().Running());
  w.platform().Advance(1ns);
  EXPECT_TRUE(w.sched().Running());
  EXPECT_EQ(w.sched().Next()->Since, until);
  EXPECT_FALSE(w.sched().PausedUntil().has_value());
}

// The end of a pause is a time of day: a sleep or a change of the clock
// that passes it ends the pause then, not an hour of running later.
TEST(AttentionTest, ATimedPauseEndsByTheWallClock) {
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> pass;
  } cases[] = {
      {"a sleep of two hours", [](FakePlatform& p) { p.Sleep(2h); }},
      {"the clock set forward", [](FakePlatform& p) { p.SetWallClock(p.Now() + 3h); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.sched().PauseUntil(w.platform().Now() + 1h);
    c.pass(w.platform());
    EXPECT_TRUE(w.sched().Running());
    EXPECT_FALSE(w.sched().PausedUntil().has_value());
  }
}

TEST(AttentionTest, StartingOrStoppingCancelsATimedPause) {
  for (const bool start : {true, false}) {
    World w;
    w.sched().PauseUntil(w.platform().Now() + 1h);
    if (start) {
      w.sched().Start();
    } else {
      w.sched().Stop();
    }
    EXPECT_FALSE(w.sched().PausedUntil().has_value());
    // The pause's timer is gone with it: nothing starts later.
    w.platform().Advance(2h);
    EXPECT_EQ(w.sched().Running(), start);
    EXPECT_EQ(w.platform().TimersStarted(), start ? 2u : 1u);
  }
}

// The test double's clocks start on Friday 2025-03-07 at 07:00 (UTC here).
store::ActiveHours Hours(std::string_view days, std::string_view from, std::string_view to) {
  return store::ParseActiveHours(days, from, to).value();
}

TEST(ActiveHoursTest, OutsideThemNothingCountsDownUntilTheyComeAgain) {
  shell::testing::ScopedZone zone("UTC0");
  World w;
  ASSERT_TRUE(w.store().SetActiveHours(Hours("mon,tue,wed,thu,fri", "09:00", "09:10")));
  w.sched().Start();
  EXPECT_TRUE(w.sched().Running());
  EXPECT_FALSE(w.sched().Next().has_value());
  const auto nine = w.platform().Now() + 2h;
  EXPECT_EQ(w.sched().ResumesAt(), nine);
  EXPECT_EQ(w.platform().LiveTimers(), 1u);  // one timer, for their start
  w.platform().Advance(2h);
  ASSERT_TRUE(w.sched().Next().has_value());
  EXPECT_EQ(w.sched().Next()->Since, nine);
  EXPECT_FALSE(w.sched().ResumesAt().has_value());

  // At ten past the countdown stops; Monday at nine it starts afresh.
  w.platform().Advance(10min);
  EXPECT_FALSE(w.sched().Next().has_value());
  EXPECT_EQ(w.sched().ResumesAt(), nine + 3 * 24h);
  EXPECT_EQ(w.platform().WindowCount(), 0u);
}

TEST(ActiveHoursTest, ASleepOrAChangeOfTheClockInOrOutOfThemPlansAgain) {
  shell::testing::ScopedZone zone("UTC0");
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> pass;
    bool running;  // a countdown runs after
  } cases[] = {
      {"a sleep into them", [](FakePlatform& p) { p.Sleep(3h); }, true},
      {"the clock set into them", [](FakePlatform& p) { p.SetWallClock(p.Now() + 3h); }, true},
      {"the clock set past them", [](FakePlatform& p) { p.SetWallClock(p.Now() + 12h); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ASSERT_TRUE(w.store().SetActiveHours(Hours("fri", "09:00", "18:00")));
    w.sched().Start();
    ASSERT_FALSE(w.sched().Next().has_value());
    c.pass(w.platform());
    EXPECT_EQ(w.sched().Next().has_value(), c.running);
    EXPECT_EQ(w.sched().ResumesAt().has_value(), !c.running);
  }
}

TEST(ActiveHoursTest, NewHoursKeepACountdownInsideThemAndStopOneOutside) {
  shell::testing::ScopedZone zone("UTC0");
  World w;
  w.sched().Start();
  const auto next = w.sched().Next();
  ASSERT_TRUE(w.store().SetActiveHours(Hours("fri", "06:00", "10:00")));
  w.sched().HoursChanged();
  EXPECT_EQ(w.sched().Next(), next);
  ASSERT_TRUE(w.store().SetActiveHours(Hours("sat", "00:00", "00:00")));
  w.sched().HoursChanged();
  EXPECT_FALSE(w.sched().Next().has_value());
  EXPECT_EQ(w.sched().ResumesAt(), w.platform().Now() + 17h);
  ASSERT_TRUE(w.store().SetActiveHours(store::ActiveHours{}));
  w.sched().HoursChanged();
  EXPECT_TRUE(w.sched().Next().has_value());
}

// A card that cannot show when it is due gives back what was warmed up for
// it, and shows later without it.
TEST(AttentionTest, AHeldCardReleasesThePrewarmUntilItShows) {
  const struct {
    const char* what;
    Presence presence;
    Quiet quiet;
  } cases[] = {
      {"away", {2min, false}, Quiet::None},
      {"locked", {0s, true}, Quiet::None},
      {"full screen", {}, Quiet::FullScreen},
      {"do not disturb", {}, Quiet::DoNotDisturb},
      {"a call", {}, Quiet::Call},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.sched().Start();
    const auto wait = w.platform().TimerDelays().at(0);
    w.platform().Advance(wait - 1s);
    ASSERT_TRUE(w.platform().Prewarmed());
    w.platform().SetPresence(c.presence);
    w.platform().SetQuiet(c.quiet);
    w.platform().Advance(1s);
    ASSERT_TRUE(w.Holding());
    EXPECT_FALSE(w.platform().Prewarmed());
    EXPECT_EQ(w.platform().ReleaseCalls(), 1);
    // Still held a while later: nothing is warmed up meanwhile.
    w.platform().Advance(10min);
    EXPECT_FALSE(w.platform().Prewarmed());
    EXPECT_FALSE(w.platform().PrewarmPending());
    EXPECT_EQ(w.platform().PrewarmCalls(), 1);
    // The hold ends: the card shows (cold), nothing is left to give back.
    w.platform().SetPresence({});
    w.platform().SetQuiet(Quiet::None);
    if (w.platform().WaitingForActive()) w.platform().FireActive();
    if (w.platform().WaitingForQuietEnd()) w.platform().FireQuietEnds();
    EXPECT_EQ(w.platform().OpenWindows().size(), 1u);
    EXPECT_EQ(w.platform().ReleaseCalls(), 1);
  }
}

}  // namespace
}  // namespace calmora::scheduler
