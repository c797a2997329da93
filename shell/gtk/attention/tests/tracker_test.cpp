#include "shell/gtk/attention/tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace calmora::shell::gtk {
namespace {

// Times in seconds on the monotonic clock, as the tracker's milliseconds.
constexpr Millis s(double seconds) { return Millis(static_cast<std::int64_t>(seconds * 1000)); }

constexpr Millis kSecond = s(1);
constexpr Millis kExact = Millis(100);

TEST(ChooseIdleSource, TakesTheBestSourceThatAnswers) {
  struct Case {
    IdleSources usable;
    IdleSource expected;
  };
  const Case cases[] = {
      {{true, true, true}, IdleSource::Mutter},
      {{true, false, false}, IdleSource::Mutter},
      {{false, true, true}, IdleSource::ScreenSaver},
      {{false, false, true}, IdleSource::XScreenSaver},
      {{false, false, false}, IdleSource::Nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseIdleSource(c.usable), c.expected)
        << c.usable.mutter << c.usable.screenSaver << c.usable.xScreenSaver;
  }
}

TEST(ScreenSaverIdle, SecondsByDefaultMillisecondsFromKde) {
  EXPECT_EQ(ScreenSaverIdle(90, false), s(90));
  EXPECT_EQ(ScreenSaverIdle(90'500, true), s(90.5));
  // The largest value does not overflow.
  EXPECT_EQ(ScreenSaverIdle(UINT32_MAX, false).count(), std::int64_t{UINT32_MAX} * 1000);
}

TEST(LogindSessionPath, EscapesAsLogindDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"2", "_32"},   {"12", "_312"}, {"c1", "c1"},    {"a-b", "a_2db"},
      {"_x", "_5fx"}, {"", "_"},      {"é", "_c3_a9"}, {"Session7", "Session7"},
  };
  for (const auto& [id, tail] : cases) {
    EXPECT_EQ(LogindSessionPath(id), "/org/freedesktop/login1/session/" + tail) << id;
  }
}

class AwayTrackerTest : public ::testing::Test {
 protected:
  AwayTracker tracker_{AttentionTiming{s(60), s(60)}};
};

// -- Mutter's watches ---------------------------------------------------------

TEST_F(AwayTrackerTest, MutterAwayCountsFromTheLastInputBeforeTheIdleWatch) {
  tracker_.SetSource(IdleSource::Mutter);
  EXPECT_FALSE(tracker_.WantsInputWatch());
  EXPECT_FALSE(tracker_.IdleWatchFired(s(100)).back);
  // The idle watch fired a minute after the last input; input now ends it.
  EXPECT_TRUE(tracker_.WantsInputWatch());
  const auto out = tracker_.InputSeen(s(130.25));
  EXPECT_EQ(out.back, s(90.25));
  EXPECT_FALSE(out.active);  // nothing was waiting
  EXPECT_FALSE(tracker_.WantsInputWatch());
  // The next input is no second return.
  EXPECT_FALSE(tracker_.InputSeen(s(131)).back);
}

TEST_F(AwayTrackerTest, MutterOnceActiveRunsAtTheNextInput) {
  tracker_.SetSource(IdleSource::Mutter);
  EXPECT_FALSE(tracker_.Arm(s(10)).active);
  EXPECT_TRUE(tracker_.WantsInputWatch());
  EXPECT_FALSE(tracker_.WantsCheck());  // never polled
  const auto out = tracker_.InputSeen(s(12));
  EXPECT_TRUE(out.active);
  EXPECT_FALSE(out.back);  // idle less than a minute: no absence
  EXPECT_FALSE(tracker_.Waiting());
}

TEST_F(AwayTrackerTest, TypingOnTheLockScreenEndsNothingTheUnlockDoes) {
  tracker_.SetSource(IdleSource::Mutter);
  tracker_.IdleWatchFired(s(100));  // last input at 40
  tracker_.Arm(s(150));
  tracker_.SetLocked(LockSource::Logind, true, s(340));
  EXPECT_FALSE(tracker_.WantsInputWatch());
  const auto typing = tracker_.InputSeen(s(900));
  EXPECT_FALSE(typing.back);
  EXPECT_FALSE(typing.active);
  // The idle watch fires again on the lock screen; the absence still began at 40.
  tracker_.IdleWatchFired(s(960));
  const auto unlocked = tracker_.SetLocked(LockSource::Logind, false, s(1000));
  EXPECT_EQ(unlocked.back, s(960));
  EXPECT_TRUE(unlocked.active);
}

// -- the lock -------------------------------------------------------------------

TEST_F(AwayTrackerTest, ALockCountsFromTheLastInputBeforeIt) {
  struct Case {
    const char* name;
    IdleSource source;
    Millis idleAtLock;  // what the reading taken as the screen locked says
    Millis expected;
  };
  const Case cases[] = {
      // Locked by hand: the last input was a moment before.
      {"by hand", IdleSource::XScreenSaver, s(0.2), s(600.2)},
      // Locked by the screen saver after five idle minutes.
      {"after idling", IdleSource::XScreenSaver, s(300), s(900)},
      {"after idling, Mutter", IdleSource::Mutter, s(45), s(645)},
      {"after idling, in seconds", IdleSource::ScreenSaver, s(300), s(900)},
  };
  for (const auto& c : cases) {
    AwayTracker tracker{AttentionTiming{s(60), s(60)}};
    tracker.SetSource(c.source);
    tracker.SetLocked(LockSource::Logind, true, s(1000));
    tracker.Reading(s(1000), c.idleAtLock, kExact);
    // A later reading sees typing on the lock screen: the start stays.
    tracker.Reading(s(1500), s(0.5), kExact);
    EXPECT_EQ(tracker.SetLocked(LockSource::Logind, false, s(1600)).back, c.expected) << c.name;
  }
}

TEST_F(AwayTrackerTest, ALockWithoutAReadingCountsFromTheLock) {
  tracker_.SetSource(IdleSource::Nothing);
  tracker_.SetLocked(LockSource::Logind, true, s(100));
  EXPECT_EQ(tracker_.SetLocked(LockSource::Logind, false, s(400)).back, s(300));
}

TEST_F(AwayTrackerTest, ALockShorterThanAMinuteIsNoAbsenceButEndsTheWait) {
  tracker_.SetSource(IdleSource::Nothing);
  tracker_.SetLocked(LockSource::ScreenSaver, true, s(100));
  EXPECT_FALSE(tracker_.Arm(s(101)).active);  // locked: waits for the unlock
  const auto out = tracker_.SetLocked(LockSource::ScreenSaver, false, s(159));
  EXPECT_FALSE(out.back);
  EXPECT_TRUE(out.active);
}

TEST_F(AwayTrackerTest, TheScreenIsLockedWhileAnySourceSaysSo) {
  tracker_.SetSource(IdleSource::Nothing);
  tracker_.SetLocked(LockSource::Logind, true, s(100));
  // The screen saver repeats itself (KDE sends from two paths).
  tracker_.SetLocked(LockSource::ScreenSaver, true, s(101));
  tracker_.SetLocked(LockSource::ScreenSaver, true, s(101));
  const auto first = tracker_.SetLocked(LockSource::Logind, false, s(500));
  EXPECT_TRUE(tracker_.Locked());
  EXPECT_FALSE(first.back);
  const auto second = tracker_.SetLocked(LockSource::ScreenSaver, false, s(501));
  EXPECT_FALSE(tracker_.Locked());
  EXPECT_EQ(second.back, s(401));
  EXPECT_FALSE(tracker_.SetLocked(LockSource::ScreenSaver, false, s(502)).back);
}

TEST_F(AwayTrackerTest, AnIdleSpellGoingOnWhenTheScreenLocksIsPartOfTheAbsence) {
  tracker_.SetSource(IdleSource::Mutter);
  tracker_.IdleWatchFired(s(100));  // last input at 40
  tracker_.SetLocked(LockSource::Logind, true, s(400));
  // Mutter's spell is exact: a reading on the lock screen does not move it.
  tracker_.Reading(s(400.1), s(0.1), kExact);
  EXPECT_EQ(tracker_.SetLocked(LockSource::Logind, false, s(1000)).back, s(960));
}

// -- readings, while a handler waits --------------------------------------------

TEST_F(AwayTrackerTest, ReadingsEndAnAbsenceAtTheLastReadingThatStillSawIt) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  // A reminder is due: idle two minutes; the handler is set at once.
  tracker_.Reading(s(1000), s(120), kExact);
  EXPECT_FALSE(tracker_.Arm(s(1000)).active);
  EXPECT_TRUE(tracker_.WantsCheck());
  EXPECT_FALSE(tracker_.WantsBaseline());  // the reading just taken is the baseline
  const auto still = tracker_.Reading(s(1060), s(180), kExact);
  EXPECT_FALSE(still.active);
  EXPECT_FALSE(still.back);
  // Input between the checks: away at least until the last check that saw it.
  const auto back = tracker_.Reading(s(1120), s(20), kExact);
  EXPECT_TRUE(back.active);
  EXPECT_EQ(back.back, s(180));
  EXPECT_FALSE(tracker_.WantsCheck());
}

TEST_F(AwayTrackerTest, ASecondsReadingsRoundingIsNoInput) {
  tracker_.SetSource(IdleSource::ScreenSaver);
  tracker_.Reading(s(1000), s(120), kSecond);  // really 120.1 s
  tracker_.Arm(s(1000));
  // Really 180.9 s: the last input looks 0.8 s later than before.
  const auto out = tracker_.Reading(s(1060.8), s(180), kSecond);
  EXPECT_FALSE(out.active);
  EXPECT_FALSE(out.back);
  EXPECT_TRUE(tracker_.Reading(s(1120), s(2), kSecond).active);
}

TEST_F(AwayTrackerTest, AHandlerSetWithoutAFreshReadingTakesTheNextAsItsBaseline) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  tracker_.Reading(s(10), s(5), kExact);
  tracker_.Arm(s(500));  // the last reading is old: input since may be missed
  EXPECT_TRUE(tracker_.WantsBaseline());
  EXPECT_FALSE(tracker_.Reading(s(500), s(70), kExact).active);
  EXPECT_FALSE(tracker_.WantsBaseline());
  EXPECT_FALSE(tracker_.Reading(s(560), s(130), kExact).active);
  EXPECT_TRUE(tracker_.Reading(s(620), s(1), kExact).active);
}

TEST_F(AwayTrackerTest, AnAbsenceNoLongerWatchedIsDroppedNotReportedLate) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  // Idle at a reminder, but nothing waits: no check follows.
  tracker_.Reading(s(1000), s(120), kExact);
  // Half an hour later: input at some unknown time in between.
  EXPECT_FALSE(tracker_.Reading(s(2800), s(10), kExact).back);
  // Nor does a later lock count from the old spell.
  tracker_.SetLocked(LockSource::Logind, true, s(2900));
  EXPECT_EQ(tracker_.SetLocked(LockSource::Logind, false, s(3000)).back, s(100));
}

TEST_F(AwayTrackerTest, AnIdleSpellShorterThanAMinuteIsNoAbsence) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  tracker_.Reading(s(100), s(50), kExact);
  tracker_.Arm(s(100));
  const auto out = tracker_.Reading(s(160), s(3), kExact);
  EXPECT_TRUE(out.active);
  EXPECT_FALSE(out.back);
}

TEST_F(AwayTrackerTest, ReadingsAddNothingToMuttersWatches) {
  tracker_.SetSource(IdleSource::Mutter);
  tracker_.Reading(s(100), s(300), kExact);
  tracker_.Arm(s(100));
  EXPECT_FALSE(tracker_.WantsCheck());
  const auto out = tracker_.Reading(s(130), s(1), kExact);
  EXPECT_FALSE(out.active);  // the user-active watch says so, exactly
  EXPECT_FALSE(out.back);
}

TEST_F(AwayTrackerTest, ChecksStopWhileLockedAndTheUnlockEndsTheWait) {
  tracker_.SetSource(IdleSource::ScreenSaver);
  tracker_.Reading(s(100), s(90), kSecond);
  tracker_.Arm(s(100));
  EXPECT_TRUE(tracker_.WantsCheck());
  tracker_.SetLocked(LockSource::ScreenSaver, true, s(130));
  EXPECT_FALSE(tracker_.WantsCheck());
  tracker_.Reading(s(130.1), s(120), kSecond);  // taken as the screen locked
  const auto out = tracker_.SetLocked(LockSource::ScreenSaver, false, s(700));
  EXPECT_TRUE(out.active);
  EXPECT_EQ(out.back, s(690));  // since the last input, ten seconds in
}

// -- no source, and sources changing ----------------------------------------------

TEST_F(AwayTrackerTest, WithoutAnyIdleSourceAHandlerRunsAtOnceUnlessLocked) {
  tracker_.SetSource(IdleSource::Nothing);
  EXPECT_TRUE(tracker_.Arm(s(1)).active);
  tracker_.SetLocked(LockSource::Logind, true, s(2));
  EXPECT_FALSE(tracker_.Arm(s(3)).active);
}

TEST_F(AwayTrackerTest, LosingTheLastSourceEndsTheWait) {
  tracker_.SetSource(IdleSource::ScreenSaver);
  tracker_.Arm(s(1));
  EXPECT_FALSE(tracker_.SetSource(IdleSource::XScreenSaver).active);
  EXPECT_TRUE(tracker_.WantsBaseline());  // readings of the new source start over
  EXPECT_TRUE(tracker_.SetSource(IdleSource::Nothing).active);
}

TEST_F(AwayTrackerTest, ADroppedHandlerStopsTheChecks) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  tracker_.Arm(s(1));
  EXPECT_TRUE(tracker_.WantsCheck());
  tracker_.Disarm();
  EXPECT_FALSE(tracker_.WantsCheck());
  EXPECT_FALSE(tracker_.Reading(s(100), s(0), kExact).active);
}

}  // namespace
}  // namespace calmora::shell::gtk
