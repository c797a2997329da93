#include "scheduler/scheduler.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace calmora::scheduler {

Scheduler::Scheduler(store::Store& store, eventlog::EventLog& log, shell::Platform& platform,
                     std::function<void()> onChange, std::shared_ptr<Timing> timing)
    : store_(store),
      log_(log),
      platform_(platform),
      onChange_(onChange ? std::move(onChange) : [] {}),
      timing_(timing ? std::move(timing) : SystemTiming()) {}

Scheduler::~Scheduler() {
  std::vector<std::unique_ptr<Loop>> loops;
  {
    std::lock_guard lock(mu_);
    stop_.reset();
    next_.reset();
    loops = std::move(loops_);
  }
  // Each jthread asks its loop to stop and joins it when destroyed here.
  loops.clear();
}

void Scheduler::Start() {
  std::vector<std::unique_ptr<Loop>> finished;
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    // Loops that were stopped and have ended are joined below, after the
    // lock is released; their threads have returned already.
    const auto ended = std::stable_partition(
        loops_.begin(), loops_.end(), [](const auto& loop) { return !loop->finished.load(); });
    std::move(ended, loops_.end(), std::back_inserter(finished));
    loops_.erase(ended, loops_.end());

    auto loop = std::make_unique<Loop>();
    Loop* self = loop.get();
    try {
      // The new loop's first step takes mu_, so it cannot look at stop_
      // before stop_ is set below.
      loop->thread = std::jthread([this, self](std::stop_token token) {
        run(std::move(token));
        self->finished.store(true);
      });
    } catch (const std::system_error&) {
      return;  // no thread to be had: the scheduler stays stopped
    }
    stop_ = loop->thread.get_stop_source();
    loops_.push_back(std::move(loop));
  }
}

void Scheduler::Stop() {
  std::optional<std::stop_source> stop;
  {
    std::lock_guard lock(mu_);
    if (!stop_) return;
    stop = std::move(stop_);
    stop_.reset();
    next_.reset();
  }
  // The stopped loop can no longer publish: setNext compares its token with
  // stop_ under mu_. Cancelling (which rings the loop awake) can therefore
  // happen without the lock.
  stop->request_stop();
}

bool Scheduler::Running() const {
  std::lock_guard lock(mu_);
  return stop_.has_value();
}

std::optional<store::Next> Scheduler::Next() const {
  std::lock_guard lock(mu_);
  return next_;
}

void Scheduler::Wake() { wake_.Send(); }

bool Scheduler::setNext(const std::stop_token& token, std::optional<store::Next> next) {
  {
    std::lock_guard lock(mu_);
    if (token.stop_requested() || !stop_ || stop_->get_token() != token) return false;
    next_ = next;
  }
  onChange_();
  return true;
}

void Scheduler::run(std::stop_token token) {
  const Chooser choose = RandomChooser();
  std::stop_callback ringOnCancel(token, [this] { bell_.Ring(); });
  for (;;) {
    // 1. Drop signals left over from the previous cycle, such as a wake that
    // came while a notification was open.
    resume_.TryTake();
    wake_.TryTake();

    // 2. Plan.
    const std::chrono::nanoseconds wait = store_.NextInterval();
    const auto now = timing_->Now();
    const store::Next next{
        now, now + std::chrono::duration_cast<std::chrono::system_clock::duration>(wait)};
    if (!setNext(token, next)) return;

    // 3. Count down.
    Event event;
    {
      const auto timer = timing_->StartTimer(wait, [this] { bell_.Ring(); });
      event = WaitFirst({bell_, token, resume_, &wake_, timer.get(), *timing_}, choose);
    }
    if (event == Event::Cancelled) return;
    if (event != Event::Timer) continue;

    // 4. Due.
    if (!setNext(token, std::nullopt)) return;

    // 5. Pick something other than the item shown last.
    std::string currentKey;
    {
      std::lock_guard lock(mu_);
      currentKey = current_.Key;
    }
    const std::optional<store::NotifyItem> item = store_.Pick(currentKey);
    if (!item) continue;

    // 6. Show.
    if (!show(*item)) continue;

    // 7. Wait while the notification is open. A wake stays pending until the
    // next drain.
    if (WaitFirst({bell_, token, resume_, nullptr, nullptr, *timing_}, choose) ==
        Event::Cancelled) {
      return;
    }
  }
}

}  // namespace calmora::scheduler
