#pragma once

// Where the scheduler gets its time from: the wall clock for the countdown it
// publishes and one-shot timers for the waits. Tests replace it so that whole
// reminder cycles run in milliseconds without sleeping.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace calmora::scheduler {

// A one-shot timer. Destroying it stops it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual bool Fired() const = 0;
  // The moment the timer fires by itself, when it is known in advance: a
  // waiter that sees nothing else to do sleeps at most until then. Empty for
  // timers that report their firing through the ring callback instead.
  virtual std::optional<std::chrono::steady_clock::time_point> Deadline() const = 0;
};

class Timing {
 public:
  virtual ~Timing() = default;
  // The wall-clock time now.
  virtual std::chrono::system_clock::time_point Now() = 0;
  // Starts a timer that fires after `duration`. A timer that fires from a
  // thread of its own calls `ring` when it does, at most once, and never after
  // it has been destroyed.
  virtual std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds duration,
                                            std::function<void()> ring) = 0;
  // Called by the scheduler's loop each time it is about to block because
  // nothing it waits for is ready. Test doubles count these.
  virtual void Idle() {}
};

// The real thing: system_clock for the wall time, steady_clock for timers.
std::shared_ptr<Timing> SystemTiming();

// The system's time running `scale` times as fast from the moment this is
// made: Now() starts at the real time and then moves on `scale` seconds per
// real second, and a timer of d fires after d / scale of real time. The
// end-to-end tests' program runs on it, so that a reminder due in a minute
// comes in a second. A scale of 1 or less is the real thing.
std::shared_ptr<Timing> ScaledTiming(double scale);

}  // namespace calmora::scheduler
