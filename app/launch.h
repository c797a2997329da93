#pragma once

// Start-up of the program: the ready step that makes the long-lived objects,
// and the fatal stop.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/save_retry.h"
#include "app/service.h"
#include "common/error.h"
#include "eventlog/event_log.h"
#include "menubar/menu_bar.h"
#include "scheduler/scheduler.h"
#include "shell/platform.h"
#include "store/store.h"

namespace calmora::app {

// The objects `Launch` makes. They live until the process ends.
struct Running {
  std::unique_ptr<store::Store> store;
  std::unique_ptr<eventlog::EventLog> log;
  std::unique_ptr<scheduler::Scheduler> sched;
  std::unique_ptr<menubar::MenuBar> menu;
  std::unique_ptr<SaveRetry> retry;
  std::unique_ptr<shell::Timer> firstStartNotice;
  bool started = false;  // once the scheduler has started
};

// The ready step, on the main thread, before the event loop runs: opens the
// store and the event log, attaches them and a new scheduler to the service,
// makes the tray item, subscribes the scheduler's Wake to the wake-from-sleep
// notification, and posts the making of the hidden panel and the
// scheduler's start, which run once the loop does. When saving the settings
// starts to fail, and when it works again, standard error, the event log and
// the tray item say so, once each time. The error is fatal for the program
// ("settings: ..." when the store cannot open, "tray: ..." without a tray
// item).
Result<void> Launch(shell::Platform& platform, Calmora& service, Running& running);

// The fatal start-up line without its newline: local date and time, then the
// message, as "2025/01/31 09:05:07 settings: ...".
std::string FatalLine(std::chrono::system_clock::time_point now, std::string_view message);

// Writes the fatal line to standard error and ends the process with status 1.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace calmora::app
