#include "scheduler/scheduler.h"

#include <utility>

namespace calmora::scheduler {
namespace {

// The reason as the event log says it: "notification held: <name>".
const char* HoldName(auto reason) {
  using Hold = decltype(reason);
  switch (reason) {
    case Hold::Away:
      return "away";
    case Hold::FullScreen:
      return "full screen";
    case Hold::DoNotDisturb:
      return "do not disturb";
    case Hold::Call:
      return "call";
    case Hold::Watching:
      return "watching";
    case Hold::None:
      break;
  }
  return "";
}

}  // namespace

Scheduler::Scheduler(store::Store& store, eventlog::EventLog& log, shell::Platform& platform,
                     std::function<void()> onChange)
    : store_(store),
      log_(log),
      platform_(platform),
      onChange_(onChange ? std::move(onChange) : [] {}) {}

Scheduler::~Scheduler() {
  // The card's closed handler refers to this object.
  if (card_) card_->OnClosed([] {});
}

void Scheduler::enter(Phase phase) {
  phase_ = phase;
  ++epoch_;
  timer_.reset();
  next_.reset();
  // Only a card due now may take what was warmed up for it.
  if (phase != Phase::Held) releasePrewarm();
}

void Scheduler::releasePrewarm() {
  if (std::exchange(prewarmed_, false)) platform_.ReleasePrewarm();
}

std::function<void()> Scheduler::whileCurrent(void (Scheduler::*step)()) {
  return [this, step, epoch = epoch_] {
    if (epoch == epoch_) (this->*step)();
  };
}

std::optional<std::chrono::system_clock::time_point> Scheduler::ResumesAt() const {
  if (phase_ != Phase::OffHours) return std::nullopt;
  return resumesAt_;
}

bool Scheduler::Running() const {
  return phase_ != Phase::Stopped && phase_ != Phase::Paused;
}

void Scheduler::Start() {
  pausedUntil_.reset();
  if (phase_ == Phase::Paused) enter(Phase::Stopped);
  if (!Running()) plan();
}

void Scheduler::Stop() {
  pausedUntil_.reset();
  hoursTimer_.reset();
  enter(Phase::Stopped);
}

void Scheduler::PauseUntil(std::chrono::system_clock::time_point until) {
  hoursTimer_.reset();
  enter(Phase::Paused);
  pausedUntil_ = until;
  timer_ = platform_.StartWallTimer(until, whileCurrent(&Scheduler::Start));
}

void Scheduler::Wake() {
  if (phase_ == Phase::Counting || phase_ == Phase::Held) plan();
}

void Scheduler::Back(std::chrono::milliseconds away) {
  if (away >= kAwayBreak) Wake();
}

void Scheduler::ClockChanged() {
  checkHours();
  if (phase_ != Phase::Counting || !timer_ || !next_) return;
  const auto wait = next_->At - next_->Since;
  const auto at = platform_.Now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        timer_->Remaining());
  next_ = store::Next{at - wait, at};
  onChange_();
}

void Scheduler::IntervalChanged() {
  if (phase_ != Phase::Counting || !timer_) return;
  const std::chrono::nanoseconds wait = store_.NextInterval();
  if (wait < timer_->Remaining()) plan(wait);
}

void Scheduler::ItemsChanged() {
  const bool any = store_.AnyEnabled();
  if (phase_ == Phase::Empty && any) plan();
  if (phase_ == Phase::Counting && !any) plan();
}

void Scheduler::HoursChanged() {
  if (!Running()) return;
  if (phase_ == Phase::OffHours || !store::IsActive(store_.Hours(), platform_.Now())) {
    plan();
    return;
  }
  watchHoursEnd();
}

void Scheduler::checkHours() {
  if (!Running() || phase_ == Phase::Showing) return;
  const bool active = store::IsActive(store_.Hours(), platform_.Now());
  if (active == (phase_ != Phase::OffHours)) {
    if (active) watchHoursEnd();
    return;
  }
  plan();
}

void Scheduler::watchHoursEnd() {
  hoursTimer_.reset();
  if (const auto end = store::NextChange(store_.Hours(), platform_.Now())) {
    hoursTimer_ = platform_.StartWallTimer(*end, [this] { checkHours(); });
  }
}

void Scheduler::plan(std::optional<std::chrono::nanoseconds> wait) {
  // A fresh countdown forgets an item put off; "later" pins it again.
  later_.reset();
  hoursTimer_.reset();
  const auto now = platform_.Now();
  // Outside the active hours nothing counts down until they come again,
  // which starts a fresh countdown.
  if (!store::IsActive(store_.Hours(), now)) {
    enter(Phase::OffHours);
    resumesAt_ = store::NextChange(store_.Hours(), now);
    if (resumesAt_) timer_ = platform_.StartWallTimer(*resumesAt_, whileCurrent(&Scheduler::planFresh));
    onChange_();
    return;
  }
  watchHoursEnd();
  if (!store_.AnyEnabled()) {
    enter(Phase::Empty);
    onChange_();
    return;
  }
  enter(Phase::Counting);
  // In whole units of the wall clock (microseconds with libc++), so that the
  // countdown's end the pages show and the timer's fall on the same moment.
  const auto whole =
      std::chrono::floor<std::chrono::system_clock::duration>(wait ? *wait : store_.NextInterval());
  next_ = store::Next{now, now + whole};
  timer_ = platform_.StartTimer(whole, whileCurrent(&Scheduler::due));
  // The card's web engine starts a little before the card is due.
  prewarmed_ = true;
  platform_.Prewarm(whole > kPrewarmLead ? std::chrono::nanoseconds(whole - kPrewarmLead)
                                         : std::chrono::nanoseconds(0));
  onChange_();
}

void Scheduler::due() {
  enter(Phase::Held);
  held_ = Hold::None;
  onChange_();
  present();
}

void Scheduler::present() {
  // Something other than the item shown last, unless it is the only one;
  // with none enabled there is nothing to show.
  const std::optional<store::NotifyItem> item = next();
  if (!item) return plan();
  // Nobody there to see it, or the screen busy: the card waits until the
  // person is back (a long absence is a break, and restarts the countdown
  // instead, through Back) or the screen is free again.
  if (const Hold reason = hold(); reason != Hold::None) {
    // Nothing stays warm for a card that may wait for hours.
    releasePrewarm();
    if (reason != held_) {
      held_ = reason;
      log_.Printf("notification held: %s", HoldName(reason));
    }
    return;
  }
  // A card still open from before a Stop, or no window to be had: nothing is
  // shown this time, and a new countdown starts.
  if (!show(*item)) return plan();
  enter(Phase::Showing);
}

std::optional<store::NotifyItem> Scheduler::next() const {
  if (later_) {
    for (const auto& item : store_.State().Items) {
      if (item.Key == later_->Key && item.Enabled) return item;
    }
  }
  return store_.Pick(current_.Key);
}

Scheduler::Hold Scheduler::hold() {
  const shell::Presence presence = platform_.CurrentPresence();
  if (presence.locked || presence.idle > kIdleHold) {
    platform_.OnceActive(whileCurrent(&Scheduler::present));
    return Hold::Away;
  }
  const shell::Quiet quiet = platform_.CurrentQuiet();
  if (quiet == shell::Quiet::None) return Hold::None;
  platform_.OnceQuietEnds(whileCurrent(&Scheduler::present));
  switch (quiet) {
    case shell::Quiet::FullScreen:
      return Hold::FullScreen;
    case shell::Quiet::DoNotDisturb:
      return Hold::DoNotDisturb;
    case shell::Quiet::Call:
      return Hold::Call;
    case shell::Quiet::Watching:
      return Hold::Watching;
    case shell::Quiet::None:
      break;
  }
  return Hold::None;
}

void Scheduler::closed(const shell::Window* window) {
  if (window == card_.get()) {
    card_.reset();
  } else if (window != dismissing_) {
    return;  // an older card, already replaced
  }
  // The card is gone: the cycle goes on. A card left open across a Stop and
  // a Start restarts the countdown that ran meanwhile, and a card held
  // meanwhile is looked at again.
  switch (phase_) {
    case Phase::Showing:
      if (postponing_) {
        // Back after a short wait, and then through every hold as any card.
        plan(kLater);
        later_ = current_;
        laterCount_ = shownLater_ + 1;
        break;
      }
      plan();
      break;
    case Phase::Counting:
      plan();
      break;
    case Phase::Held:
      present();
      break;
    case Phase::Stopped:
    case Phase::Paused:
    case Phase::Empty:
    case Phase::OffHours:
      break;
  }
}

Dismissal Scheduler::Dismiss(std::string_view action) {
  if (!card_) return {};
  const bool later = action == "later";
  if (later && shownLater_ >= kMaxLater) {
    Dismissal refused;
    refused.LaterRefused = true;
    return refused;
  }
  const std::shared_ptr<shell::Window> card = std::move(card_);
  const store::NotifyItem item = current_;
  const std::string title = item.Title.In(store_.Language());
  if (action == "done") {
    log_.Printf("notification done: %s", title);
  } else if (later) {
    log_.Printf("notification postponed: %s", title);
  } else {
    log_.Printf("notification skipped: %s", title);
  }
  // The closed handler runs during the close and plans the next countdown:
  // for an item put off, a short one of its own, which the dial shows.
  dismissing_ = card.get();
  postponing_ = later;
  card->Close();
  dismissing_ = nullptr;
  postponing_ = false;
  return {item, true};
}

}  // namespace calmora::scheduler
