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

// -- a program keeping the screen awake -------------------------------------------

TEST_F(AwayTrackerTest, IdleWhileAnInhibitorIsActiveIsNoAbsence) {
  // The inhibitor is known before the spell, or heard during it; the spell
  // is seen by Mutter's watch or in readings.
  struct Case {
    const char* name;
    IdleSource source;
    bool inhibitedFirst;
  };
  const Case cases[] = {
      {"Mutter, inhibited before", IdleSource::Mutter, true},
      {"Mutter, inhibited during", IdleSource::Mutter, false},
      {"readings, inhibited before", IdleSource::XScreenSaver, true},
      {"readings, inhibited during", IdleSource::ScreenSaver, false},
  };
  for (const auto& c : cases) {
    AwayTracker tracker{AttentionTiming{s(60), s(60)}};
    tracker.SetSource(c.source);
    if (c.inhibitedFirst) tracker.SetInhibited(true, s(10));
    if (c.source == IdleSource::Mutter) {
      tracker.IdleWatchFired(s(100));
    } else {
      tracker.Reading(s(100), s(60), kExact);
      tracker.Arm(s(100));
    }
    EXPECT_TRUE(tracker.WantsInhibitor()) << c.name;
    if (!c.inhibitedFirst) tracker.SetInhibited(true, s(500));
    // Two hours of a film, then a touch of the mouse.
    const auto out = c.source == IdleSource::Mutter ? tracker.InputSeen(s(7300))
                                                    : tracker.Reading(s(7300), s(1), kExact);
    EXPECT_FALSE(out.back) << c.name;
    EXPECT_EQ(out.active, c.source != IdleSource::Mutter) << c.name;
    EXPECT_FALSE(tracker.WantsInhibitor()) << c.name;
  }
}

TEST_F(AwayTrackerTest, AnAbsenceGoingOnAfterTheInhibitorCountsFromItsEnd) {
  tracker_.SetSource(IdleSource::Mutter);
  tracker_.SetInhibited(true, s(10));
  tracker_.IdleWatchFired(s(100));  // last input at 40
  // The film ends; nobody is there for ten minutes more.
  tracker_.SetInhibited(false, s(3000));
  EXPECT_EQ(tracker_.InputSeen(s(3600)).back, s(600));

  // Another film, ending half a minute before the person stirs: no absence.
  tracker_.SetInhibited(true, s(3700));
  tracker_.IdleWatchFired(s(3800));
  EXPECT_EQ(tracker_.InhibitorEndedAt(), s(3000));
  tracker_.SetInhibited(false, s(5000));
  EXPECT_EQ(tracker_.InhibitorEndedAt(), s(5000));
  EXPECT_FALSE(tracker_.InputSeen(s(5030)).back);
  // Said again, or forgotten, it ended no later.
  tracker_.SetInhibited(false, s(6000));
  tracker_.ForgetInhibited();
  EXPECT_EQ(tracker_.InhibitorEndedAt(), s(5000));
}

TEST_F(AwayTrackerTest, ReadingsDoNotMoveAnAbsenceBackPastTheInhibitor) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  tracker_.SetInhibited(true, s(10));
  tracker_.Reading(s(1000), s(900), kExact);  // watched since 100
  tracker_.Arm(s(1000));
  tracker_.SetInhibited(false, s(2000));
  // Still no input since 100: the absence counts from the inhibitor's end.
  tracker_.Reading(s(2400), s(2300), kExact);
  const auto out = tracker_.Reading(s(2460), s(5), kExact);
  EXPECT_TRUE(out.active);
  EXPECT_EQ(out.back, s(400));
}

TEST_F(AwayTrackerTest, ALockAfterWatchingCountsFromTheLock) {
  for (const auto source : {IdleSource::Mutter, IdleSource::XScreenSaver}) {
    AwayTracker tracker{AttentionTiming{s(60), s(60)}};
    tracker.SetSource(source);
    tracker.SetInhibited(true, s(10));
    tracker.Reading(s(1000), s(900), kExact);
    tracker.IdleWatchFired(s(1000));
    tracker.SetLocked(LockSource::Logind, true, s(4000));
    EXPECT_FALSE(tracker.WantsInhibitor());
    // The reading taken as the screen locks still says the last input was at
    // 100: the film in between was no absence.
    tracker.Reading(s(4000), s(3900), kExact);
    EXPECT_EQ(tracker.SetLocked(LockSource::Logind, false, s(4500)).back, s(500))
        << static_cast<int>(source);
  }
}

TEST_F(AwayTrackerTest, AForgottenInhibitorDoesNotMarkTheNextAbsence) {
  tracker_.SetSource(IdleSource::Mutter);
  tracker_.SetInhibited(true, s(10));
  EXPECT_FALSE(tracker_.WantsInhibitor());  // nobody away: nothing to follow
  tracker_.ForgetInhibited();
  tracker_.IdleWatchFired(s(100));
  EXPECT_EQ(tracker_.InputSeen(s(400)).back, s(360));
}

TEST_F(AwayTrackerTest, WatchingEndsAtInputTheLockTheInhibitorsEndOrNoSource) {
  enum class End { Input, Reading, Lock, Inhibitor, NoSource };
  struct Case {
    const char* name;
    IdleSource source;
    End end;
  };
  const Case cases[] = {
      {"Mutter's user-active watch", IdleSource::Mutter, End::Input},
      {"a reading with input since", IdleSource::XScreenSaver, End::Reading},
      {"a reading in seconds", IdleSource::ScreenSaver, End::Reading},
      {"the lock", IdleSource::Mutter, End::Lock},
      {"the inhibitor's end", IdleSource::ScreenSaver, End::Inhibitor},
      {"no idle source left", IdleSource::XScreenSaver, End::NoSource},
  };
  for (const auto& c : cases) {
    AwayTracker tracker{AttentionTiming{s(60), s(60)}};
    tracker.SetSource(c.source);
    tracker.SetInhibited(true, s(10));
    const Millis resolution = c.source == IdleSource::ScreenSaver ? kSecond : kExact;
    tracker.Reading(s(1000), s(300), resolution);  // a card is due, nobody typing
    EXPECT_FALSE(tracker.ArmWatching(s(1000)).watchingEnded) << c.name;
    EXPECT_TRUE(tracker.WantsInhibitor()) << c.name;
    EXPECT_EQ(tracker.WantsInputWatch(), c.source == IdleSource::Mutter) << c.name;
    EXPECT_EQ(tracker.WantsCheck(), c.source != IdleSource::Mutter) << c.name;
    // Nothing yet: still no input, the inhibitor repeated.
    EXPECT_FALSE(tracker.Reading(s(1060), s(360), resolution).watchingEnded) << c.name;
    EXPECT_FALSE(tracker.SetInhibited(true, s(1061)).watchingEnded) << c.name;
    AwayTracker::Outcome out;
    switch (c.end) {
      case End::Input:
        out = tracker.InputSeen(s(1100));
        break;
      case End::Reading:
        out = tracker.Reading(s(1120), s(2), resolution);
        break;
      case End::Lock:
        out = tracker.SetLocked(LockSource::Logind, true, s(1100));
        break;
      case End::Inhibitor:
        out = tracker.SetInhibited(false, s(1100));
        break;
      case End::NoSource:
        out = tracker.SetSource(IdleSource::Nothing);
        break;
    }
    EXPECT_TRUE(out.watchingEnded) << c.name;
    EXPECT_FALSE(out.back) << c.name;  // watching was no absence
    EXPECT_FALSE(tracker.WaitingWatching()) << c.name;
  }
}

TEST_F(AwayTrackerTest, WatchingCannotBeWaitedForWhereNothingWouldEndIt) {
  tracker_.SetSource(IdleSource::Nothing);
  EXPECT_TRUE(tracker_.ArmWatching(s(1)).watchingEnded);
  tracker_.SetSource(IdleSource::Mutter);
  tracker_.SetLocked(LockSource::ScreenSaver, true, s(2));
  EXPECT_TRUE(tracker_.ArmWatching(s(3)).watchingEnded);
}

TEST_F(AwayTrackerTest, WatchingAndOnceActiveWaitApart) {
  tracker_.SetSource(IdleSource::XScreenSaver);
  tracker_.SetInhibited(true, s(10));
  tracker_.Reading(s(1000), s(300), kExact);
  tracker_.ArmWatching(s(1000));
  // Dropping one handler leaves the other waiting, and the checks going.
  tracker_.Arm(s(1000));
  tracker_.Disarm();
  EXPECT_TRUE(tracker_.WantsCheck());
  const auto out = tracker_.SetInhibited(false, s(1030));
  EXPECT_TRUE(out.watchingEnded);
  EXPECT_FALSE(out.active);
  EXPECT_FALSE(tracker_.WantsCheck());
  tracker_.DisarmWatching();
  EXPECT_FALSE(tracker_.WaitingWatching());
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
