#pragma once

// A peer that lets unit tests reach the scheduler's internals.

#include <algorithm>
#include <mutex>

#include "scheduler/scheduler.h"

namespace calmora::scheduler {

struct SchedulerPeer {
  static bool Show(Scheduler& s, const store::NotifyItem& item) { return s.show(item); }
  static store::NotifyItem Current(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return s.current_;
  }
  // Takes the open window out of the scheduler's hands without closing it.
  static std::shared_ptr<shell::Window> TakePopup(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return std::move(s.popup_);
  }
  static bool PopupOpen(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return s.popup_ != nullptr;
  }
  static std::size_t Loops(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return s.loops_.size();
  }
  static bool AllLoopsFinished(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return std::all_of(s.loops_.begin(), s.loops_.end(),
                       [](const auto& loop) { return loop->finished.load(); });
  }
  static std::size_t RunningLoops(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return static_cast<std::size_t>(std::count_if(
        s.loops_.begin(), s.loops_.end(), [](const auto& loop) { return !loop->finished.load(); }));
  }
  static bool WakePending(Scheduler& s) { return s.wake_.Pending(); }
  static bool AttentionPending(Scheduler& s) { return s.attention_.Pending(); }
  static bool ResumePending(Scheduler& s) { return s.resume_.Pending(); }
};

}  // namespace calmora::scheduler
