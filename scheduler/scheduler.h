#pragma once

// The timer of the application. While it runs, a loop on a thread of its own
// repeats one cycle: ask the store how long to wait, publish that countdown,
// wait, pick an item, open the notification window for it, and wait until
// that window has closed before planning the next countdown.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "eventlog/event_log.h"
#include "scheduler/signal.h"
#include "scheduler/timing.h"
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

// What Dismiss did: whether a notification window was open and has been
// closed, and then the item it showed (otherwise the zero item).
struct Dismissal {
  store::NotifyItem Item;
  bool Closed = false;
};

class Scheduler {
 public:
  // `onChange` is called, on the loop's thread and with no lock held, after
  // each change of the countdown that the loop makes. `timing` defaults to
  // the system clocks.
  Scheduler(store::Store& store, eventlog::EventLog& log, shell::Platform& platform,
            std::function<void()> onChange, std::shared_ptr<Timing> timing = {});
  // Stops the loop and joins every loop thread. Loops may be waiting for the
  // main thread, so destroy the scheduler off the main thread or after the
  // shell's loop has stopped taking work.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the loop unless it runs already. Calls no callback.
  void Start();
  // Stops the loop without waiting for it to end. Once Stop has returned, the
  // stopped loop publishes nothing. An open notification stays open.
  void Stop();
  bool Running() const;
  // A copy of the pending countdown, or nothing.
  std::optional<store::Next> Next() const;
  // The computer has woken from sleep: restarts a countdown in progress.
  // Never waits.
  void Wake();
  // The person is back after `away` without input or with the screen
  // locked: an absence of kAwayBreak or more restarts the countdown as Wake
  // does. Never waits.
  void Back(std::chrono::milliseconds away);

  // Stops like Stop, and starts again by itself at `until` (one timer, on
  // the scheduler's clock). Start or Stop before then cancels the resume.
  void PauseUntil(std::chrono::system_clock::time_point until);
  // When a timed pause ends, while there is one.
  std::optional<std::chrono::system_clock::time_point> PausedUntil() const;

  // Closes the open notification window, if any, on the main thread and
  // waits for the close; writes the done or skipped log line. Only the exact
  // action "done" counts as done. Must not be called on the main thread by a
  // caller that holds anything the main thread needs.
  Dismissal Dismiss(std::string_view action);

 private:
  friend struct SchedulerPeer;  // unit tests

  struct Loop {
    std::atomic<bool> finished{false};
    std::jthread thread;
  };

  // Why a due card waits: the person is away, or the screen is busy.
  enum class Hold { None, Away, FullScreen, DoNotDisturb };

  bool setNext(const std::stop_token& token, std::optional<store::Next> next);
  void run(std::stop_token token);
  // On the main thread: why the card would wait now; arms the platform's
  // one-shot watch that signals `attention_` when that may have ended.
  Hold hold();
  void pauseRun(std::stop_token token, std::chrono::nanoseconds wait);
  // Under mu_: starts a loop thread running `body` (false when no thread can
  // be had); moves the loops that have ended to `finished`, to be joined once
  // mu_ is released.
  bool spawn(std::function<void(std::stop_token)> body, std::stop_source& stop);
  void reap(std::vector<std::unique_ptr<Loop>>& finished);
  // Opens the notification window for the item; true when one was opened.
  // With `held`, first asks whether the card must wait (see hold) and opens
  // nothing when it must, saying why there.
  bool show(const store::NotifyItem& item, Hold* held = nullptr);
  // Main thread only.
  bool openNotificationWindow(const store::NotifyItem& item, const std::string& query);
  void notificationClosed(const shell::Window* window);

  store::Store& store_;
  eventlog::EventLog& log_;
  shell::Platform& platform_;
  const std::function<void()> onChange_;
  const std::shared_ptr<Timing> timing_;
  Doorbell bell_;
  SignalQueue resume_{bell_};
  SignalQueue wake_{bell_};
  SignalQueue attention_{bell_};  // a held card's reason may have ended

  // Held only for short reads and writes: never across a call into the
  // store, the log, onChange or the platform.
  mutable std::mutex mu_;
  std::optional<std::stop_source> stop_;  // present exactly while running
  // Present exactly while a timed pause waits to start the loop again.
  std::optional<std::stop_source> pause_;
  std::optional<std::chrono::system_clock::time_point> pausedUntil_;
  std::optional<store::Next> next_;
  std::shared_ptr<shell::Window> popup_;
  // The window Dismiss has taken from popup_ and not yet seen closed. Until
  // it has closed, no new notification may open: two cards on screen at once
  // would otherwise be possible when a restarted loop runs out meanwhile.
  std::shared_ptr<shell::Window> closing_;
  store::NotifyItem current_;
  // Every loop thread not yet joined; finished ones are reaped at the next
  // Start, the rest by the destructor.
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace calmora::scheduler
