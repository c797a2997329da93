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

}  // namespace

std::shared_ptr<Timing> SystemTiming() { return std::make_shared<RealTiming>(); }

}  // namespace calmora::scheduler
