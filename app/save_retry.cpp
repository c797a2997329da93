/*
 * Retries failed saves on a doubling timer. Heard arms one try after a failure and clears the
 * timer once a save works. tryAgain saves again and, on failure, rearms at twice the wait: 1 s, 2
 * s, 4 s … 256 s, then 300 s. LastTry runs once at quit.
 */
#include "app/save_retry.h"

#include <algorithm>

namespace calmora::app {

SaveRetry::SaveRetry(shell::Platform& platform, store::Store& store)
    : platform_(platform), store_(store) {}

void SaveRetry::Heard(const Result<void>& outcome) {
  if (outcome) {
    timer_.reset();
    wait_ = kFirstRetry;
    return;
  }
  if (!timer_) timer_ = platform_.StartTimer(wait_, [this] { tryAgain(); });
}

void SaveRetry::tryAgain() {
  timer_.reset();
  store_.Save([this](const Result<void>& outcome) {
    // A save that works is heard by the observer, which ends the tries.
    if (outcome || timer_) return;
    wait_ = std::min<std::chrono::nanoseconds>(wait_ * 2, kLongestRetry);
    timer_ = platform_.StartTimer(wait_, [this] { tryAgain(); });
  });
}

void SaveRetry::LastTry() {
  timer_.reset();
  if (!store_.LastSaveWorked()) store_.Save();
}

}  // namespace calmora::app
