#pragma once

// Saves that failed (a full or read-only disk, a folder that cannot be made)
// are tried again by themselves, so that counts made while the disk was full
// reach the file once there is room, without waiting for the next change.

#include <chrono>
#include <memory>

#include "common/error.h"
#include "shell/platform.h"
#include "store/store.h"

namespace calmora::app {

// The first wait after a failed save, and the longest: each try that fails
// doubles the wait up to it.
inline constexpr std::chrono::seconds kFirstRetry{1};
inline constexpr std::chrono::minutes kLongestRetry{5};

// On the main thread.
class SaveRetry {
 public:
  SaveRetry(shell::Platform& platform, store::Store& store);

  SaveRetry(const SaveRetry&) = delete;
  SaveRetry& operator=(const SaveRetry&) = delete;

  // A save started to fail (or works again): the store's save observer
  // passes each change of outcome on.
  void Heard(const Result<void>& outcome);
  // The program quits: one last try when the last save failed. The store
  // writes it before it goes.
  void LastTry();

 private:
  void tryAgain();

  shell::Platform& platform_;
  store::Store& store_;
  std::chrono::nanoseconds wait_ = kFirstRetry;
  std::unique_ptr<shell::Timer> timer_;
};

}  // namespace calmora::app
