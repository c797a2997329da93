#pragma once

// A peer that lets unit tests reach the scheduler's internals.

#include <memory>

#include "scheduler/scheduler.h"

namespace calmora::scheduler {

struct SchedulerPeer {
  static bool Show(Scheduler& s, const store::NotifyItem& item) { return s.show(item); }
  static store::NotifyItem Current(const Scheduler& s) { return s.current_; }
  // Takes the open card out of the scheduler's hands without closing it.
  static std::shared_ptr<shell::Window> TakeCard(Scheduler& s) { return std::move(s.card_); }
  static bool CardOpen(const Scheduler& s) { return s.card_ != nullptr; }
};

}  // namespace calmora::scheduler
