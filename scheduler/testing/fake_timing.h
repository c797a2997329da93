#pragma once

// Test doubles of the scheduler's timing seam, for unit tests only.
//
// ManualTiming: the wall clock stands still until the test moves it, and
// timers fire only when the test fires them (or at once, when asked to). It
// counts the loop's idle moments so a test can wait until the loop has
// settled.
//
// ScaledTiming: real clocks, with every timer shortened by a factor, so that
// whole reminder cycles take milliseconds.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "scheduler/timing.h"

namespace calmora::scheduler::testing {

class ManualTiming : public Timing {
 public:
  explicit ManualTiming(std::chrono::system_clock::time_point start =
                            std::chrono::system_clock::time_point(std::chrono::seconds(1741330800)))
      : now_(start) {}

  std::chrono::system_clock::time_point Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }

  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds duration,
                                    std::function<void()> ring) override {
    std::lock_guard lock(mu_);
    const std::size_t id = ++started_;
    durations_.push_back(duration);
    timers_[id] = Entry{std::move(ring), fireOnStart_};
    return std::make_unique<ManualTimer>(*this, id);
  }

  void Idle() override {
    std::lock_guard lock(mu_);
    ++idles_;
    lastIdleStarted_ = started_;
  }

  // --- Test side. ---

  void Advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }
  // New timers start already fired.
  void SetFireOnStart(bool on) {
    std::lock_guard lock(mu_);
    fireOnStart_ = on;
  }
  // Fires the newest timer that is still running; false when there is none.
  bool FireLatest() {
    std::lock_guard lock(mu_);
    for (auto it = timers_.rbegin(); it != timers_.rend(); ++it) {
      if (it->second.fired) continue;
      it->second.fired = true;
      if (it->second.ring) it->second.ring();
      return true;
    }
    return false;
  }
  // Timers started so far, and how many of them have not been stopped.
  std::size_t Started() const {
    std::lock_guard lock(mu_);
    return started_;
  }
  std::size_t Live() const {
    std::lock_guard lock(mu_);
    return timers_.size();
  }
  std::vector<std::chrono::nanoseconds> Durations() const {
    std::lock_guard lock(mu_);
    return durations_;
  }
  std::size_t Idles() const {
    std::lock_guard lock(mu_);
    return idles_;
  }
  // How many timers had been started when the loop last went idle.
  std::size_t LastIdleStarted() const {
    std::lock_guard lock(mu_);
    return lastIdleStarted_;
  }

 private:
  struct Entry {
    std::function<void()> ring;
    bool fired = false;
  };

  class ManualTimer : public Timer {
   public:
    ManualTimer(ManualTiming& owner, std::size_t id) : owner_(owner), id_(id) {}
    ~ManualTimer() override {
      std::lock_guard lock(owner_.mu_);
      owner_.timers_.erase(id_);
    }
    bool Fired() const override {
      std::lock_guard lock(owner_.mu_);
      const auto it = owner_.timers_.find(id_);
      return it != owner_.timers_.end() && it->second.fired;
    }
    std::optional<std::chrono::steady_clock::time_point> Deadline() const override {
      return std::nullopt;
    }

   private:
    ManualTiming& owner_;
    const std::size_t id_;
  };

  mutable std::mutex mu_;
  std::chrono::system_clock::time_point now_;
  std::map<std::size_t, Entry> timers_;  // running timers by start order
  std::vector<std::chrono::nanoseconds> durations_;
  std::size_t started_ = 0;
  std::size_t idles_ = 0;
  std::size_t lastIdleStarted_ = 0;
  bool fireOnStart_ = false;
};

class ScaledTiming : public Timing {
 public:
  explicit ScaledTiming(std::int64_t divisor) : divisor_(divisor) {}

  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds duration,
                                    std::function<void()>) override {
    return std::make_unique<ShortTimer>(std::chrono::steady_clock::now() + duration / divisor_);
  }

 private:
  class ShortTimer : public Timer {
   public:
    explicit ShortTimer(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}
    bool Fired() const override { return std::chrono::steady_clock::now() >= deadline_; }
    std::optional<std::chrono::steady_clock::time_point> Deadline() const override {
      return deadline_;
    }

   private:
    const std::chrono::steady_clock::time_point deadline_;
  };

  const std::int64_t divisor_;
};

}  // namespace calmora::scheduler::testing
