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

  bool setNext(const std::stop_token& token, std::optional<store::Next> next);
  void run(std::stop_token token);
  // Opens the notification window for the item; true when one was opened.
  bool show(const store::NotifyItem& item);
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

  // Held only for short reads and writes: never across a call into the
  // store, the log, onChange or the platform.
  mutable std::mutex mu_;
  std::optional<std::stop_source> stop_;  // present exactly while running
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
