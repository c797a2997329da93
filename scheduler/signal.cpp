/*
 * Signals meet at one Doorbell. SignalQueue::Send sets a one-slot flag and rings, and WaitFirst
 * takes a ticket before it looks at its sources, so a ring that lands before it sleeps ends that
 * sleep at once.
 */
#include "scheduler/signal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <random>

namespace calmora::scheduler {

std::uint64_t Doorbell::Ticket() const {
  std::lock_guard lock(mu_);
  return rings_;
}

void Doorbell::Ring() {
  {
    std::lock_guard lock(mu_);
    ++rings_;
  }
  // The notify comes after the lock is released, so woken waiters do not at once block on it.
  cv_.notify_all();
}

void Doorbell::WaitPast(std::uint64_t ticket,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mu_);
  const auto rung = [&] { return rings_ != ticket; };
  if (deadline) {
    cv_.wait_until(lock, *deadline, rung);
  } else {
    cv_.wait(lock, rung);
  }
}

bool SignalQueue::Send() {
  // exchange returns the old flag, so a signal that is already pending makes this one drop without
  // a ring.
  if (pending_.exchange(true)) return false;
  bell_.Ring();
  return true;
}

bool SignalQueue::TryTake() { return pending_.exchange(false); }

Chooser RandomChooser() {
  auto random = std::make_shared<std::mt19937_64>(std::random_device{}());
  // The generator sits behind a shared_ptr so that every copy of the Chooser advances one shared
  // state.
  return [random](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(*random);
  };
}

Event WaitFirst(const WaitSources& s, const Chooser& choose) {
  for (;;) {
    const auto ticket = s.bell.Ticket();
    std::array<Event, 5> ready{};
    std::size_t count = 0;
    if (s.token.stop_requested()) ready[count++] = Event::Cancelled;
    if (s.resume.Pending()) ready[count++] = Event::Resume;
    if (s.wake != nullptr && s.wake->Pending()) ready[count++] = Event::Wake;
    if (s.timer != nullptr && s.timer->Fired()) ready[count++] = Event::Timer;
    if (s.attention != nullptr && s.attention->Pending()) ready[count++] = Event::Attention;
    if (count > 0) {
      std::size_t pick = 0;
      // The answer is clamped so that an out-of-range choice takes the last ready event; with
      // Resume and Timer ready, choose(2) returning 1 gives Timer.
      if (count > 1) pick = std::min(choose(count), count - 1);
      const Event event = ready[pick];
      // Another loop (one that was stopped and is on its way out) may have
      // taken the signal since we looked; then look again.
      if (event == Event::Resume && !s.resume.TryTake()) continue;
      if (event == Event::Wake && !s.wake->TryTake()) continue;
      if (event == Event::Attention && !s.attention->TryTake()) continue;
      return event;
    }
    s.timing.Idle();
    // With no deadline from a timer, the loop wakes only on a ring.
    s.bell.WaitPast(ticket, s.timer != nullptr ? s.timer->Deadline() : std::nullopt);
  }
}

}  // namespace calmora::scheduler
