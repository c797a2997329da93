#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "shell/folders.h"

namespace calmora::shell {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

Result<std::optional<InstanceLock>> TakeInstanceLock(const std::filesystem::path& path) {
  // O_NOFOLLOW: a link planted at the lock's place must not make us create
  // or lock a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail("open " + path.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
    return Fail("lock " + path.string() + ": " + std::strerror(error));
  }
  return std::optional<InstanceLock>(InstanceLock(fd, path));
}

Result<std::optional<InstanceLock>> WaitForInstanceLock(const std::filesystem::path& path,
                                                        std::chrono::milliseconds patience) {
  // A copy ends within a moment of letting go of the bus; a few tries a
  // second cost nothing while the person waits for the panel.
  constexpr auto kEvery = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto lock = TakeInstanceLock(path);
    if (!lock || lock->has_value() || std::chrono::steady_clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(kEvery);
  }
}

Result<std::filesystem::path> InstanceLockPath() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "calmora.lock";
  }
  auto data = DataFolder();
  if (!data) return std::unexpected(data.error());
  return *data / "instance.lock";
}

}  // namespace calmora::shell
