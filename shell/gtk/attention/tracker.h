#pragma once

// What the Linux backend of the person's presence decides, apart from the
// desktop services it asks: which idle source to use, when an absence began
// and ended, and when a waiting OnceActive handler is due. No toolkit type
// appears here; times are milliseconds on the monotonic clock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calmora::shell::gtk {

using Millis = std::chrono::milliseconds;

// Where the idle time comes from, best first.
enum class IdleSource {
  Mutter,        // org.gnome.Mutter.IdleMonitor: exact watches, no polling
  ScreenSaver,   // org.freedesktop.ScreenSaver: readings, and ActiveChanged
  XScreenSaver,  // the X server's screen-saver extension: readings
  Nothing,       // nothing tells: idle is always 0
};

// Which sources answer now. A source whose service is on the bus but whose
// idle query failed does not count.
struct IdleSources {
  bool mutter = false;
  bool screenSaver = false;
  bool xScreenSaver = false;
};

IdleSource ChooseIdleSource(const IdleSources& usable);

// The value of org.freedesktop.ScreenSaver.GetSessionIdleTime. The
// freedesktop convention is seconds; KDE's screen locker answers in
// milliseconds (it hands on KIdleTime's figure).
Millis ScreenSaverIdle(std::uint32_t value, bool milliseconds);

// logind's object path for the session with this id, escaped as logind
// escapes it: every byte that is not an ASCII letter or digit, and a leading
// digit, becomes "_" and two lower-case hex digits ("2" -> ".../session/_32").
std::string LogindSessionPath(std::string_view id);

// The periods of the presence and quiet watches. The test program runs them
// faster.
struct AttentionTiming {
  // An idle spell or a lock shorter than this is no absence. Also the
  // interval of the idle watch asked of Mutter, and how long someone sits
  // without input before a program keeping the screen awake counts as
  // being watched.
  Millis awayAtLeast{60'000};
  // How often the idle time is read while a handler waits and the desktop
  // reports no input by itself.
  Millis checkEvery{60'000};
  // A call holds cards until this long after the microphone and the camera
  // were last seen in use, so that a moment's mute does not end it.
  Millis callGrace{30'000};
  // How often the cameras are looked at while a card waits for a call to end
  // (the audio server reports its recordings by itself; cameras do not).
  Millis cameraEvery{30'000};
};

// What locks the screen.
enum class LockSource { Logind, ScreenSaver };

// Follows one person's absences from the events and readings the backend
// gathers, and says when someone is back. Main thread only.
//
// An absence starts at the last input before an idle spell of at least
// `awayAtLeast` or before a lock, and ends at the first input while the
// screen is unlocked, or at the unlock. Input seen on the lock screen ends
// nothing: only the unlock does.
//
// While a program keeps the screen awake (an idle inhibitor: a film, a
// video call) time without input is no absence: an idle spell during which
// one was active ends without a return, and one that goes on after the
// inhibitor ends counts from that moment. A lock is an absence all the same,
// from the lock.
class AwayTracker {
 public:
  struct Outcome {
    // The person came back after being away this long (at least awayAtLeast).
    std::optional<Millis> back;
    // The waiting OnceActive handler is due; the tracker no longer waits.
    bool active = false;
    // The waiting watching handler is due (see ArmWatching); the tracker no
    // longer waits for it.
    bool watchingEnded = false;
  };

  explicit AwayTracker(AttentionTiming timing);

  // The source that readings and watches come from. A change forgets an
  // absence that only that source could have ended; with no source left, a
  // waiting handler is due at once (nothing would ever end its wait).
  Outcome SetSource(IdleSource source);
  IdleSource Source() const { return source_; }

  // Mutter's idle watch fired: no input for awayAtLeast as of `now`.
  Outcome IdleWatchFired(Millis now);
  // Mutter's user-active watch fired: input at `now`.
  Outcome InputSeen(Millis now);
  // The idle time read at `now`, as exact as `resolution` (a reading in whole
  // seconds may look up to a second older than the last input was).
  Outcome Reading(Millis now, Millis idle, Millis resolution);
  // One of the lock sources says the screen is locked or not. The screen is
  // locked while any source says so.
  Outcome SetLocked(LockSource source, bool locked, Millis now);

  // OnceActive was given a handler (at `now`): the next input while unlocked,
  // or the unlock, is due to run it. With no idle source at all and the
  // screen unlocked, it is due at once.
  Outcome Arm(Millis now);
  // The handler was dropped.
  void Disarm();

  // Whether a program keeps the screen awake, as read or heard at `now`.
  Outcome SetInhibited(bool inhibited, Millis now);
  // Forgets the inhibitor's state once nobody follows it any more, so that
  // a later absence is not taken as watched on an old reading.
  void ForgetInhibited() { inhibited_ = false; }
  bool Inhibited() const { return inhibited_; }
  // When an inhibitor was last heard to end with the screen unlocked: the
  // person has been idle at most since then.
  std::optional<Millis> InhibitorEndedAt() const { return inhibitorEnded_; }

  // A card waits while someone watches (a program keeps the screen awake and
  // nobody has touched the input for a while): the first input while
  // unlocked, the lock, the inhibitor's end, or the loss of every idle source
  // is due to end the wait. Begun at `now`.
  Outcome ArmWatching(Millis now);
  void DisarmWatching();

  bool Waiting() const { return active_.waiting; }
  bool WaitingWatching() const { return watching_.waiting; }
  bool Locked() const { return lockedBy_.logind || lockedBy_.screenSaver; }
  // Mutter only: a user-active watch should be pending, to hear the return.
  bool WantsInputWatch() const;
  // Reading sources only: the idle time should be read every checkEvery.
  bool WantsCheck() const;
  // Reading sources only: a reading is needed now, to compare later ones with.
  bool WantsBaseline() const;
  // The inhibitor's state should be followed: an absence goes on with the
  // screen unlocked, or a watching handler waits.
  bool WantsInhibitor() const;

 private:
  struct Absence {
    Millis start{0};       // the last input before it
    Millis seenAt{0};      // the latest time it was known to last
    bool exact = false;    // started by Mutter's watch, which hears its end
    bool watched = false;  // an inhibitor was active during it, unlocked
    // It starts where an inhibitor ended or a lock began: the input before
    // it no longer tells its start.
    bool pinned = false;
  };
  // A handler waiting for input; a reading source compares later readings
  // with the last input known when it was set.
  struct Waiter {
    bool waiting = false;
    std::optional<Millis> baseline;
  };

  bool readsIdle() const {
    return source_ == IdleSource::ScreenSaver || source_ == IdleSource::XScreenSaver;
  }
  // An absence seen only in readings may have ended unseen once readings
  // stopped coming; past this it is dropped rather than reported late.
  bool current(const Absence& absence, Millis now) const;
  void readingWhileLocked(Millis lastInput, Millis resolution);
  void readingWhileUnlocked(Millis now, Millis idle, Millis lastInput, Millis resolution,
                            Outcome& out);
  void endAbsence(Millis end, Outcome& out);
  void takeActive(Outcome& out);
  void takeWatching(Outcome& out);
  void arm(Waiter& waiter, Millis now);

  AttentionTiming timing_;
  IdleSource source_ = IdleSource::Nothing;
  std::optional<Absence> absence_;
  struct {
    bool logind = false;
    bool screenSaver = false;
  } lockedBy_;
  Millis lockedAt_{0};
  bool lockReadingPending_ = false;  // the first reading after a lock is still to come
  bool inhibited_ = false;
  std::optional<Millis> inhibitorEnded_;
  Waiter active_;    // OnceActive
  Waiter watching_;  // the end of watching
  struct LastReading {
    Millis at{0};
    Millis lastInput{0};
  };
  std::optional<LastReading> lastReading_;
};

}  // namespace calmora::shell::gtk
