#pragma once

// The small synchronisation pieces of the scheduler's loop: a doorbell that
// wakes waiting loops, one-slot signal queues, and the wait for the first of
// several events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "scheduler/timing.h"

namespace calmora::scheduler {

// Rung whenever something a loop may be waiting for has happened. A waiter
// takes a ticket, looks at what is ready, and sleeps only while nobody has
// rung since it took the ticket, so no ring between the look and the sleep is
// lost.
class Doorbell {
 public:
  std::uint64_t Ticket() const;
  void Ring();
  // Returns once the bell has been rung after `ticket` was taken, or at
  // `deadline`, whichever comes first (spurious returns are allowed).
  void WaitPast(std::uint64_t ticket,
                std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t rings_ = 0;
};

// A signal queue of capacity one whose signals carry no data. Sending never
// waits: a signal sent while one is pending is dropped.
class SignalQueue {
 public:
  explicit SignalQueue(Doorbell& bell) : bell_(bell) {}
  // Returns false when the signal was dropped.
  bool Send();
  // Takes the pending signal, if there is one.
  bool TryTake();
  bool Pending() const { return pending_.load(); }

 private:
  Doorbell& bell_;
  std::atomic<bool> pending_{false};
};

enum class Event { Cancelled, Resume, Wake, Timer, Attention };

// What one wait of the loop watches. `wake`, `timer` and `attention` may be
// null.
struct WaitSources {
  Doorbell& bell;
  const std::stop_token& token;
  SignalQueue& resume;
  SignalQueue* wake = nullptr;
  const Timer* timer = nullptr;
  Timing& timing;
  SignalQueue* attention = nullptr;
};

// Chooses one of `count` (two or more) ready events: returns an index below
// `count`.
using Chooser = std::function<std::size_t(std::size_t count)>;

// Each of `count` with equal chance, from a generator seeded by the system.
// One per loop: the generator is not shared between threads.
Chooser RandomChooser();

// Waits for the first of the watched events and returns it, taking the
// signal out of its queue. When several are ready at the moment of looking,
// `choose` picks one; they are listed in the order cancel, resume, wake,
// timer, attention.
Event WaitFirst(const WaitSources& sources, const Chooser& choose);

}  // namespace calmora::scheduler
