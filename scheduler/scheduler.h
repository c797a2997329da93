#pragma once

// The timer of the application: a state machine on the main thread, driven
// by the platform's timers and events. While it runs it repeats one cycle:
// ask the store how long to wait, publish that countdown, wait for the timer,
// pick an item, open the notification window for it (or hold it while nobody
// can see it), and once that window has closed plan the next countdown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "eventlog/event_log.h"
#include "shell/platform.h"
#include "store/items.h"
#include "store/store.h"

namespace calmora::scheduler {

// An absence at least this long, idle or with the screen locked, is a break
// taken: coming back restarts the countdown, as waking from sleep does.
inline constexpr std::chrono::minutes kAwayBreak{5};
// A countdown that runs out after this long without input (or with the
// screen locked) holds its card until the person is back.
inline constexpr std::chrono::minutes kIdleHold{1};
// "Later" brings the same card back after this long, at most this often in
// a row.
inline constexpr std::chrono::minutes kLater{5};
inline constexpr int kMaxLater = 2;
// This long before a countdown runs out, the platform starts the web engine
// for the card (Platform::Prewarm), so that the card pays no cold start; a
// card that is then held gives it back (ReleasePrewarm) until it shows.
inline constexpr std::chrono::seconds kPrewarmLead{2};

// What Dismiss did: whether a notification window was open and has been
// closed, and then the item it showed (otherwise the zero item). A "later"
// that is not offered any more closes nothing and says so.
struct Dismissal {
  store::NotifyItem Item;
  bool Closed = false;
  bool LaterRefused = false;
};

// Every method runs on the main thread, and so does every handler it gives
// the platform.
class Scheduler {
 public:
  // `onChange` is called after each countdown planned (also by Start) and
  // each countdown run out; not when Stop or PauseUntil drop one, which
  // their callers report.
  Scheduler(store::Store& store, eventlog::EventLog& log, shell::Platform& platform,
            std::function<void()> onChange);
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the reminders unless they run already: a first countdown is
  // planned (and published). Ends a timed pause.
  void Start();
  // Stops the reminders. An open notification stays open.
  void Stop();
  bool Running() const;
  // The pending countdown, or nothing.
  std::optional<store::Next> Next() const { return next_; }
  // The computer has woken from sleep: restarts a countdown in progress,
  // and replaces a held card with a fresh countdown.
  void Wake();
  // The person is back after `away` without input or with the screen
  // locked: an absence of kAwayBreak or more restarts as Wake does.
  void Back(std::chrono::milliseconds away);
  // The wall clock was set: the countdown in progress keeps running out at
  // its moment (it waits on the monotonic clock), so the times it publishes
  // move with the clock.
  void ClockChanged();
  // The interval was changed: a countdown in progress starts again with a
  // draw from the new interval, unless it would end sooner as it is.
  void IntervalChanged();
  // Items were switched on or off, added or deleted: with none enabled there
  // is nothing to remind of and no countdown runs; the first one switched on
  // starts a fresh countdown.
  void ItemsChanged();
  // The active hours were changed: outside them no countdown runs.
  void HoursChanged();
  // The item of the card on screen, if one is.
  std::optional<store::NotifyItem> Showing() const {
    return card_ ? std::optional(current_) : std::nullopt;
  }
  // While running but outside the active hours: when reminders come back.
  std::optional<std::chrono::system_clock::time_point> ResumesAt() const;

  // Stops like Stop, and starts again by itself when the wall clock reaches
  // `until` (also after a sleep or a change of the clock). Start or Stop
  // before then cancels the resume.
  void PauseUntil(std::chrono::system_clock::time_point until);
  // When a timed pause ends, while there is one.
  std::optional<std::chrono::system_clock::time_point> PausedUntil() const { return pausedUntil_; }

  // Closes the open notification window, if any, and writes the done,
  // skipped or postponed log line; the next countdown is planned during the
  // call. Only the exact action "done" counts as done; "later" brings the
  // same item back after kLater, at most kMaxLater times in a row; anything
  // else is a skip.
  Dismissal Dismiss(std::string_view action);

 private:
  friend struct SchedulerPeer;  // unit tests

  enum class Phase {
    Stopped,
    Paused,    // stopped until pausedUntil_
    Counting,  // a countdown runs: next_ and its timer
    Empty,     // running, but no item is enabled: nothing counts down
    OffHours,  // running, but outside the active hours: timer_ waits for them
    Held,      // due, waiting until the card can be seen
    Showing,   // due, the card is open
  };
  // Why a due card waits: the person is away, or the screen is busy.
  enum class Hold { None, Away, FullScreen, DoNotDisturb, Call, Watching };

  // Enters a phase: drops the timer and the handlers of the one before, and
  // gives back a prewarm that the new phase cannot use (any but Held).
  void enter(Phase phase);
  // Gives back a prewarm (or its wait) that no card took.
  void releasePrewarm();
  // Draws a wait (or takes `wait`), publishes the countdown and starts its
  // timer; with no item enabled, publishes that none runs.
  void plan(std::optional<std::chrono::nanoseconds> wait = std::nullopt);
  // The countdown has run out.
  void due();
  // Picks an item and shows it, or holds it until it can be seen.
  void present();
  // Why the card would wait now; arms the platform's one-shot watch for the
  // end of that reason.
  Hold hold();
  // Opens the notification window for the item; true when one was opened.
  bool show(const store::NotifyItem& item);
  // The item to show when the countdown runs out: the one put off, while it
  // is still enabled, else a pick.
  std::optional<store::NotifyItem> next() const;
  void closed(const shell::Window* window);
  void planFresh() { plan(); }
  // The active hours have ended, or the clock may have crossed into or out
  // of them: plans again when that changes what runs.
  void checkHours();
  // Arms hoursTimer_ for the end of the active hours now in progress.
  void watchHoursEnd();
  // A handler for the platform that runs `step` only while the phase it was
  // made in lasts.
  std::function<void()> whileCurrent(void (Scheduler::*step)());

  store::Store& store_;
  eventlog::EventLog& log_;
  shell::Platform& platform_;
  const std::function<void()> onChange_;

  Phase phase_ = Phase::Stopped;
  // Counts the phases entered: a handler from an earlier one does nothing.
  std::uint64_t epoch_ = 0;
  std::unique_ptr<shell::Timer> timer_;  // the countdown's, the pause's or the hours' start
  bool prewarmed_ = false;  // Prewarm was called and no card has taken it since
  // The end of the active hours in progress, while running inside them.
  std::unique_ptr<shell::Timer> hoursTimer_;
  std::optional<std::chrono::system_clock::time_point> resumesAt_;
  std::optional<store::Next> next_;
  std::optional<std::chrono::system_clock::time_point> pausedUntil_;
  Hold held_ = Hold::None;  // the reason last logged for the card due now
  // The open card, and the item it shows (the item shown last once it has
  // closed). A Stop leaves the card open, so it may outlive its cycle.
  std::shared_ptr<shell::Window> card_;
  const shell::Window* dismissing_ = nullptr;  // the card Dismiss is closing
  bool postponing_ = false;                    // ... with "later"
  store::NotifyItem current_;
  // The item put off with "later", and how often in a row it was.
  std::optional<store::NotifyItem> later_;
  int laterCount_ = 0;
  int shownLater_ = 0;  // how often the open card's item was put off before
};

}  // namespace calmora::scheduler
