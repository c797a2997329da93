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
  std::optional<std::stop_source> pause;
  {
    std::lock_guard lock(mu_);
    // Starting by hand ends a timed pause.
    pause = std::exchange(pause_, std::nullopt);
    pausedUntil_.reset();
    if (!stop_) {
      // Loops that were stopped and have ended are joined below, after the
      // lock is released; their threads have returned already.
      reap(finished);
      // The new loop's first step takes mu_, so it cannot look at stop_
      // before stop_ is set here.
      std::stop_source stop;
      if (spawn([this](std::stop_token token) { run(std::move(token)); }, stop)) stop_ = stop;
    }
  }
  if (pause) pause->request_stop();
}

void Scheduler::Stop() {
  std::optional<std::stop_source> stop, pause;
  {
    std::lock_guard lock(mu_);
    pause = std::exchange(pause_, std::nullopt);
    pausedUntil_.reset();
    stop = std::exchange(stop_, std::nullopt);
    next_.reset();
  }
  // The stopped loop can no longer publish: setNext compares its token with
  // stop_ under mu_. Cancelling (which rings the loop awake) can therefore
  // happen without the lock.
  if (stop) stop->request_stop();
  if (pause) pause->request_stop();
}

void Scheduler::PauseUntil(std::chrono::system_clock::time_point until) {
  const auto wait =
      std::max(std::chrono::nanoseconds(0),
               std::chrono::duration_cast<std::chrono::nanoseconds>(until - timing_->Now()));
  std::vector<std::unique_ptr<Loop>> finished;
  std::optional<std::stop_source> stop, pause;
  {
    std::lock_guard lock(mu_);
    stop = std::exchange(stop_, std::nullopt);
    next_.reset();
    pause = std::exchange(pause_, std::nullopt);
    pausedUntil_.reset();
    reap(finished);
    std::stop_source resume;
    if (spawn([this, wait](std::stop_token token) { pauseRun(std::move(token), wait); }, resume)) {
      pause_ = resume;
      pausedUntil_ = until;
    }
  }
  if (stop) stop->request_stop();
  if (pause) pause->request_stop();
}

std::optional<std::chrono::system_clock::time_point> Scheduler::PausedUntil() const {
  std::lock_guard lock(mu_);
  return pausedUntil_;
}

void Scheduler::pauseRun(std::stop_token token, std::chrono::nanoseconds wait) {
  Doorbell bell;
  SignalQueue none(bell);
  std::stop_callback ringOnCancel(token, [&bell] { bell.Ring(); });
  Event event;
  {
    const auto timer = timing_->StartTimer(wait, [&bell] { bell.Ring(); });
    // Cancelling wins over a timer that fired at the same moment.
    event = WaitFirst({bell, token, none, nullptr, timer.get(), *timing_},
                      [](std::size_t) { return std::size_t{0}; });
  }
  if (event != Event::Timer) return;
  {
    std::lock_guard lock(mu_);
    if (!pause_ || pause_->get_token() != token) return;  // cancelled meanwhile
    pause_.reset();
    pausedUntil_.reset();
  }
  Start();
}

void Scheduler::reap(std::vector<std::unique_ptr<Loop>>& finished) {
  const auto ended = std::stable_partition(loops_.begin(), loops_.end(),
                                           [](const auto& loop) { return !loop->finished.load(); });
  std::move(ended, loops_.end(), std::back_inserter(finished));
  loops_.erase(ended, loops_.end());
}

bool Scheduler::spawn(std::function<void(std::stop_token)> body, std::stop_source& stop) {
  auto loop = std::make_unique<Loop>();
  Loop* self = loop.get();
  try {
    loop->thread = std::jthread([self, body = std::move(body)](std::stop_token token) {
      body(std::move(token));
      self->finished.store(true);
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }
  stop = loop->thread.get_stop_source();
  loops_.push_back(std::move(loop));
  return true;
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

void Scheduler::Back(std::chrono::milliseconds away) {
  if (away >= kAwayBreak) wake_.Send();
}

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
    attention_.TryTake();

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

    // 5. Pick something other than the item shown last, and show it, unless
    // nobody is there to see it or the screen is busy: then the card waits
    // until the person is back (a long absence is a break, and restarts the
    // countdown instead) or the screen is free again.
    bool restart = false;
    bool shown = false;
    Hold held = Hold::None;
    for (;;) {
      std::string currentKey;
      {
        std::lock_guard lock(mu_);
        currentKey = current_.Key;
      }
      const std::optional<store::NotifyItem> item = store_.Pick(currentKey);
      if (!item) break;
      Hold reason = Hold::None;
      shown = show(*item, &reason);
      if (reason == Hold::None) break;
      if (reason != held) {
        held = reason;
        log_.Printf("notification held: %s", reason == Hold::Away         ? "away"
                                             : reason == Hold::FullScreen ? "full screen"
                                                                          : "do not disturb");
      }
      const Event ended =
          WaitFirst({bell_, token, resume_, &wake_, nullptr, *timing_, &attention_}, choose);
      if (ended == Event::Cancelled) return;
      // The return after a long absence comes with its wake; it restarts.
      if (ended == Event::Wake || wake_.TryTake()) {
        restart = true;
        break;
      }
    }
    if (restart || !shown) continue;

    // 6. Wait while the notification is open. A wake stays pending until the
    // next drain.
    if (WaitFirst({bell_, token, resume_, nullptr, nullptr, *timing_}, choose) ==
        Event::Cancelled) {
      return;
    }
  }
}

Scheduler::Hold Scheduler::hold() {
  const shell::Presence presence = platform_.CurrentPresence();
  if (presence.locked || presence.idle > kIdleHold) {
    platform_.OnceActive([this] { attention_.Send(); });
    return Hold::Away;
  }
  switch (platform_.CurrentQuiet()) {
    case shell::Quiet::FullScreen:
      platform_.OnceQuietEnds([this] { attention_.Send(); });
      return Hold::FullScreen;
    case shell::Quiet::DoNotDisturb:
      platform_.OnceQuietEnds([this] { attention_.Send(); });
      return Hold::DoNotDisturb;
    case shell::Quiet::None:
      break;
  }
  return Hold::None;
}

}  // namespace calmora::scheduler
