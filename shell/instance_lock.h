#pragma once

// One Calmora per user: the first copy holds an exclusive lock on a file in
// the user's runtime folder (or, without one, in the data folder). The kernel
// releases the lock when the process ends, however it ends.

#include <chrono>
#include <filesystem>
#include <optional>

#include "common/error.h"

namespace calmora::shell {

class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

  const std::filesystem::path& Path() const { return path_; }

 private:
  friend Result<std::optional<InstanceLock>> TakeInstanceLock(const std::filesystem::path&);
  InstanceLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::filesystem::path path_;
};

// Takes the lock on `path` (created when missing): the lock, or nothing when
// another process holds it; an error when the file cannot be opened.
Result<std::optional<InstanceLock>> TakeInstanceLock(const std::filesystem::path& path);

// Takes the lock on `path` as TakeInstanceLock does, trying again every few
// milliseconds while another process holds it, for up to `patience`: a copy
// that is quitting lets go of the lock when its process ends. Nothing when
// it is still held then.
Result<std::optional<InstanceLock>> WaitForInstanceLock(const std::filesystem::path& path,
                                                        std::chrono::milliseconds patience);

// Where the lock lives: $XDG_RUNTIME_DIR/calmora.lock when that folder is an
// absolute path, else "instance.lock" in the data folder.
Result<std::filesystem::path> InstanceLockPath();

}  // namespace calmora::shell
