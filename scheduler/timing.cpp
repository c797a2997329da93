/*
 * Supplies the real and the sped-up Timing. Both read wall time from the system clock and make
 * timers that are just steady-clock deadlines, which a waiter polls with Fired or sleeps until
 * through Deadline. The callback handed to StartTimer is discarded, so these timers never ring
 * anything. FastTiming divides timer lengths and multiplies elapsed time by one scale, keeping its
 * clock and its timers in step.
 */
#include "scheduler/timing.h"

namespace calmora::scheduler {
namespace {

using SteadyClock = std::chrono::steady_clock;

class SteadyTimer : public Timer {
 public:
  explicit SteadyTimer(std::chrono::nanoseconds duration) {
    const auto now = SteadyClock::now();
    // A duration past the clock's range never fires rather than wrapping.
    const auto room = SteadyClock::time_point::max() - now;
    deadline_ = duration >= room
                    ? SteadyClock::time_point::max()
                    : now + std::chrono::duration_cast<SteadyClock::duration>(duration);
  }
  bool Fired() const override { return SteadyClock::now() >= deadline_; }
  std::optional<SteadyClock::time_point> Deadline() const override { return deadline_; }

 private:
  SteadyClock::time_point deadline_;
};

class RealTiming : public Timing {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds duration,
                                    std::function<void()>) override {
    // The waiter sleeps until the deadline itself, so nothing needs ringing.
    return std::make_unique<SteadyTimer>(duration);
  }
};

class FastTiming : public Timing {
 public:
  explicit FastTiming(double scale)
      : scale_(scale), wallStart_(std::chrono::system_clock::now()), start_(SteadyClock::now()) {}

  // Wall time at construction plus steady elapsed time times scale, so at scale 1000, 60 ms real
  // reads as 60 s later.
  std::chrono::system_clock::time_point Now() override {
    const auto elapsed = std::chrono::duration<double, std::nano>(SteadyClock::now() - start_);
    return wallStart_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed * scale_);
  }
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds duration,
                                    std::function<void()>) override {
    // Shrinks the wait by the scale, so 1 minute at scale 1000 becomes a 60 ms steady timer.
    const auto scaled = std::chrono::duration<double, std::nano>(duration) / scale_;
    return std::make_unique<SteadyTimer>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(scaled));
  }

 private:
  const double scale_;
  const std::chrono::system_clock::time_point wallStart_;
  const SteadyClock::time_point start_;
};

}  // namespace

std::shared_ptr<Timing> SystemTiming() { return std::make_shared<RealTiming>(); }

std::shared_ptr<Timing> ScaledTiming(double scale) {
  // Written as !(scale > 1) so that NaN, not just values up to 1, also falls back to real time.
  if (!(scale > 1)) return SystemTiming();
  return std::make_shared<FastTiming>(scale);
}

}  // namespace calmora::scheduler
