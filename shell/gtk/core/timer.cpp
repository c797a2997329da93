#include "shell/gtk/core/timer.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

namespace calmora::shell::gtk {
namespace {

// What a pending timer holds: the step to run and its main-loop source.
// The handle owns it; the source's callback only borrows it.
struct Pending {
  std::function<void()> fired;
  guint source = 0;
  int fd = -1;                                 // a wall-clock timer's timerfd
  std::chrono::system_clock::time_point at{};  // and its moment

  // Runs the step once. The step may destroy the handle, and so this: it
  // is not touched after the call.
  void Fire() {
    source = 0;
    if (auto step = std::exchange(fired, nullptr)) step();
  }
};

class GlibTimer final : public Timer {
 public:
  explicit GlibTimer(std::unique_ptr<Pending> pending) : pending_(std::move(pending)) {}
  std::chrono::nanoseconds Remaining() const override {
    if (!pending_->source) return std::chrono::nanoseconds(0);
    if (pending_->fd >= 0) {
      return std::max(std::chrono::nanoseconds(0), pending_->at - std::chrono::system_clock::now());
    }
    GSource* source = g_main_context_find_source_by_id(nullptr, pending_->source);
    if (!source) return std::chrono::nanoseconds(0);
    const gint64 left = g_source_get_ready_time(source) - g_get_monotonic_time();
    return std::chrono::microseconds(std::max<gint64>(left, 0));
  }
  ~GlibTimer() override {
    if (pending_->source) g_source_remove(pending_->source);
    if (pending_->fd >= 0) ::close(pending_->fd);
  }
  Pending& pending() { return *pending_; }

 private:
  const std::unique_ptr<Pending> pending_;
};

guint AfterMilliseconds(std::chrono::nanoseconds delay, Pending& pending) {
  // Rounded up, so that the timer never fires before its time.
  const auto ms =
      std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds(0)))
          .count();
  const auto interval =
      static_cast<guint>(std::min<std::int64_t>(ms, std::numeric_limits<guint>::max()));
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      [](gpointer data) -> gboolean {
        static_cast<Pending*>(data)->Fire();
        return G_SOURCE_REMOVE;
      },
      &pending, nullptr);
}

// Arms `fd` for `at` on the realtime clock, told of every change of the
// clock (the read then fails with ECANCELED).
bool Arm(int fd, std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  itimerspec due{};
  due.it_value.tv_sec = static_cast<time_t>(std::max<std::int64_t>(secs.count(), 0));
  due.it_value.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
  // A zero it_value would disarm the timer: a moment long past fires at once.
  if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
  return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &due, nullptr) == 0;
}

// Arms `fd` so that its read fails with ECANCELED at the next change of the
// clock: a moment far ahead that never comes first.
bool ArmForChanges(int fd) {
  itimerspec spec{};
  spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
  return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

}  // namespace

ClockWatch::ClockWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return;
  if (!ArmForChanges(fd_)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  source_ = g_unix_fd_add(
      fd_, G_IO_IN,
      [](gint ready, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<ClockWatch*>(data);
        std::uint64_t expirations = 0;
        if (::read(ready, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
          ArmForChanges(ready);
          self->changed_();
        }
        return G_SOURCE_CONTINUE;
      },
      this);
}

ClockWatch::~ClockWatch() {
  if (source_) g_source_remove(source_);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Timer> StartMonotonicTimer(std::chrono::nanoseconds delay,
                                           std::function<void()> fired) {
  auto timer = std::make_unique<GlibTimer>(std::make_unique<Pending>());
  Pending& pending = timer->pending();
  pending.fired = std::move(fired);
  pending.source = AfterMilliseconds(delay, pending);
  return timer;
}

std::unique_ptr<Timer> StartWallClockTimer(std::chrono::system_clock::time_point at,
                                           std::function<void()> fired) {
  const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0 || !Arm(fd, at)) {
    if (fd >= 0) ::close(fd);
    return StartMonotonicTimer(at - std::chrono::system_clock::now(), std::move(fired));
  }
  auto timer = std::make_unique<GlibTimer>(std::make_unique<Pending>());
  Pending& pending = timer->pending();
  pending.fired = std::move(fired);
  pending.fd = fd;
  pending.at = at;
  pending.source = g_unix_fd_add(
      fd, G_IO_IN,
      [](gint ready, GIOCondition, gpointer data) -> gboolean {
        auto* waiting = static_cast<Pending*>(data);
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(ready, &expirations, sizeof expirations);
        if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
        // The clock was changed and the moment is still ahead: armed again.
        if (n < 0 && errno == ECANCELED && std::chrono::system_clock::now() < waiting->at &&
            Arm(ready, waiting->at)) {
          return G_SOURCE_CONTINUE;
        }
        waiting->Fire();
        return G_SOURCE_REMOVE;
      },
      &pending);
  return timer;
}

}  // namespace calmora::shell::gtk
