#include "shell/gtk/attention/tracker.h"

#include <algorithm>

namespace calmora::shell::gtk {
namespace {

// A handler set right after a reading compares later readings with that
// one; an older reading may have missed input since.
constexpr Millis kFreshReading{2'000};

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

IdleSource ChooseIdleSource(const IdleSources& usable) {
  if (usable.mutter) return IdleSource::Mutter;
  if (usable.screenSaver) return IdleSource::ScreenSaver;
  if (usable.xScreenSaver) return IdleSource::XScreenSaver;
  return IdleSource::Nothing;
}

Millis ScreenSaverIdle(std::uint32_t value, bool milliseconds) {
  return milliseconds ? Millis(value) : Millis(static_cast<std::int64_t>(value) * 1000);
}

std::string LogindSessionPath(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string path = "/org/freedesktop/login1/session/";
  if (id.empty()) return path + "_";
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (IsAsciiLetter(c) || (i > 0 && IsAsciiDigit(c))) {
      path += static_cast<char>(c);
    } else {
      path += '_';
      path += kHex[c >> 4];
      path += kHex[c & 0xf];
    }
  }
  return path;
}

AwayTracker::AwayTracker(AttentionTiming timing) : timing_(timing) {}

AwayTracker::Outcome AwayTracker::SetSource(IdleSource source) {
  Outcome out;
  if (source == source_) return out;
  source_ = source;
  active_.baseline.reset();
  watching_.baseline.reset();
  lastReading_.reset();
  // The new source neither hears the end of the old one's idle spell nor
  // knows when it began; a lock's absence still ends at the unlock.
  if (!Locked()) {
    absence_.reset();
  } else if (absence_) {
    absence_->exact = false;
  }
  if (!Locked() && source_ == IdleSource::Nothing) {
    if (active_.waiting) takeActive(out);
    // Nothing would hear the input that ends the watching either.
    if (watching_.waiting) takeWatching(out);
  }
  return out;
}

AwayTracker::Outcome AwayTracker::IdleWatchFired(Millis now) {
  const Millis start = now - timing_.awayAtLeast;
  if (absence_) {
    if (!absence_->pinned) absence_->start = std::min(absence_->start, start);
    absence_->seenAt = now;
  } else {
    absence_ = Absence{start, now, !Locked(), inhibited_ && !Locked()};
  }
  return {};
}

AwayTracker::Outcome AwayTracker::InputSeen(Millis now) {
  Outcome out;
  if (Locked()) return out;  // typing on the lock screen is no return yet
  if (absence_) endAbsence(now, out);
  if (active_.waiting) takeActive(out);
  if (watching_.waiting) takeWatching(out);
  return out;
}

AwayTracker::Outcome AwayTracker::Reading(Millis now, Millis idle, Millis resolution) {
  Outcome out;
  const Millis lastInput = now - idle;
  if (Locked()) {
    readingWhileLocked(lastInput, resolution);
  } else if (readsIdle()) {
    // Mutter's watches hear every return on their own: only a source that is
    // read learns of one from its readings.
    readingWhileUnlocked(now, idle, lastInput, resolution, out);
  }
  lastReading_ = LastReading{now, lastInput};
  return out;
}

void AwayTracker::readingWhileLocked(Millis lastInput, Millis resolution) {
  // The reading taken as the screen locked tells when the last input
  // before the lock was: an idle spell that began earlier and was not
  // interrupted, or the last input before the lock. Later readings may
  // see typing on the lock screen and change nothing.
  if (lockReadingPending_ && absence_ && !absence_->exact && !absence_->pinned) {
    absence_->start = lastInput > absence_->start + resolution
                          ? std::min(lastInput, lockedAt_)
                          : std::min(absence_->start, lastInput);
  }
  lockReadingPending_ = false;
}

void AwayTracker::readingWhileUnlocked(Millis now, Millis idle, Millis lastInput, Millis resolution,
                                       Outcome& out) {
  // Input since an absence began ends it. When readings kept coming, it is
  // reported as lasting until the last reading that still saw it: the
  // person was away at least that long.
  bool ended = false;
  if (absence_ && lastInput > absence_->start + resolution) {
    ended = true;
    if (current(*absence_, now)) {
      endAbsence(absence_->seenAt, out);
    } else {
      absence_.reset();
    }
  }
  if (idle >= timing_.awayAtLeast) {
    if (absence_) {
      if (!absence_->pinned) absence_->start = std::min(absence_->start, lastInput);
      absence_->seenAt = now;
    } else {
      absence_ = Absence{lastInput, now, false, inhibited_};
    }
  }
  // Each waiting handler is due at input since the last input it knew of.
  const auto inputSince = [&](Waiter& waiter) {
    if (!waiter.waiting) return false;
    if (waiter.baseline ? lastInput > *waiter.baseline + resolution : ended) return true;
    if (!waiter.baseline) waiter.baseline = lastInput;
    return false;
  };
  if (inputSince(active_)) takeActive(out);
  if (inputSince(watching_)) takeWatching(out);
}

AwayTracker::Outcome AwayTracker::SetLocked(LockSource source, bool locked, Millis now) {
  Outcome out;
  const bool before = Locked();
  (source == LockSource::Logind ? lockedBy_.logind : lockedBy_.screenSaver) = locked;
  const bool after = Locked();
  if (!before && after) {
    lockedAt_ = now;
    lockReadingPending_ = true;
    // An idle spell still going on when the screen locks is part of the
    // absence; otherwise it starts at the lock, or at the last input before
    // it once the reading taken now says when that was.
    // A spell of watching was no absence: this one starts at the lock.
    if (absence_ && current(*absence_, now) && !absence_->watched) {
      absence_->seenAt = now;
    } else if (absence_ && absence_->watched) {
      absence_ = Absence{now, now, false, false, true};
    } else {
      absence_ = Absence{now, now, false};
    }
    // Nobody watches a locked screen.
    if (watching_.waiting) takeWatching(out);
  } else if (before && !after) {
    lockReadingPending_ = false;
    if (absence_) endAbsence(now, out);
    if (active_.waiting) takeActive(out);
    // Readings from before the unlock say nothing about input after it.
    lastReading_.reset();
  }
  return out;
}

AwayTracker::Outcome AwayTracker::Arm(Millis now) {
  Outcome out;
  arm(active_, now);
  if (!Locked() && source_ == IdleSource::Nothing) {
    // Nothing reports input: waiting would never end.
    takeActive(out);
  }
  return out;
}

void AwayTracker::Disarm() { active_ = {}; }

AwayTracker::Outcome AwayTracker::SetInhibited(bool inhibited, Millis now) {
  Outcome out;
  const bool before = inhibited_;
  inhibited_ = inhibited;
  if (Locked()) return out;
  if (inhibited) {
    if (absence_) absence_->watched = true;
    return out;
  }
  if (before) inhibitorEnded_ = now;
  // The idle time from here on is an absence again, if it goes on.
  if (before && absence_ && absence_->watched) {
    absence_ = Absence{now, now, absence_->exact, false, true};
  }
  if (watching_.waiting) takeWatching(out);
  return out;
}

AwayTracker::Outcome AwayTracker::ArmWatching(Millis now) {
  Outcome out;
  arm(watching_, now);
  // Nobody watches a locked screen, and with no idle source no input would
  // ever end the wait.
  if (Locked() || source_ == IdleSource::Nothing) takeWatching(out);
  return out;
}

void AwayTracker::DisarmWatching() { watching_ = {}; }

void AwayTracker::arm(Waiter& waiter, Millis now) {
  waiter.waiting = true;
  waiter.baseline.reset();
  if (readsIdle() && lastReading_ && now - lastReading_->at <= kFreshReading) {
    waiter.baseline = lastReading_->lastInput;
  }
}

bool AwayTracker::WantsInputWatch() const {
  return source_ == IdleSource::Mutter && !Locked() &&
         (active_.waiting || watching_.waiting || absence_.has_value());
}

bool AwayTracker::WantsCheck() const {
  return readsIdle() && (active_.waiting || watching_.waiting) && !Locked();
}

bool AwayTracker::WantsBaseline() const {
  return WantsCheck() &&
         ((active_.waiting && !active_.baseline) || (watching_.waiting && !watching_.baseline));
}

bool AwayTracker::WantsInhibitor() const {
  return (absence_.has_value() && !Locked()) || watching_.waiting;
}

bool AwayTracker::current(const Absence& absence, Millis now) const {
  return absence.exact || now - absence.seenAt <= 2 * timing_.checkEvery;
}

void AwayTracker::endAbsence(Millis end, Outcome& out) {
  const Millis away = end - absence_->start;
  if (away >= timing_.awayAtLeast && !absence_->watched) out.back = away;
  absence_.reset();
}

void AwayTracker::takeActive(Outcome& out) {
  out.active = true;
  active_ = {};
}

void AwayTracker::takeWatching(Outcome& out) {
  out.watchingEnded = true;
  watching_ = {};
}

}  // namespace calmora::shell::gtk
