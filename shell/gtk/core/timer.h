#pragma once

// One-shot timers on the GLib main loop: the platform's Timer on Linux.

#include <chrono>
#include <functional>
#include <memory>

#include "shell/platform.h"

namespace calmora::shell::gtk {

// Fires `fired` once, on the main loop, after `delay` on the monotonic
// clock (which stands still while the computer sleeps).
std::unique_ptr<Timer> StartMonotonicTimer(std::chrono::nanoseconds delay,
                                           std::function<void()> fired);

// Fires `fired` once, on the main loop, when the wall clock reaches `at`:
// the kernel's realtime clock, so a change of the clock or a sleep that
// passes `at` fires it then (on waking). A timer the system cannot give
// falls back to the monotonic clock.
std::unique_ptr<Timer> StartWallClockTimer(std::chrono::system_clock::time_point at,
                                           std::function<void()> fired);

// Calls `changed` on the main loop each time the wall clock is set (not as
// it runs on), for as long as the watch lives. Costs no wake-ups meanwhile.
class ClockWatch {
 public:
  explicit ClockWatch(std::function<void()> changed);
  ~ClockWatch();
  ClockWatch(const ClockWatch&) = delete;
  ClockWatch& operator=(const ClockWatch&) = delete;

 private:
  std::function<void()> changed_;
  int fd_ = -1;
  unsigned source_ = 0;
};

}  // namespace calmora::shell::gtk
