#include "scheduler/scheduler.h"

#include <utility>

namespace calmora::scheduler {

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
}

std::function<void()> Scheduler::whileCurrent(void (Scheduler::*step)()) {
  return [this, step, epoch = epoch_] {
    if (epoch == epoch_) (this->*step)();
  };
}

bool Scheduler::Running() const {
  return phase_ == Phase::Counting || phase_ == Phase::Held || phase_ == Phase::Showing;
}

void Scheduler::Start() {
  pausedUntil_.reset();
  if (phase_ == Phase::Paused) enter(Phase::Stopped);
  if (!Running()) plan();
}

void Scheduler::Stop() {
  pausedUntil_.reset();
  enter(Phase::Stopped);
}

void Scheduler::PauseUntil(std::chrono::system_clock::time_point until) {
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

void Scheduler::plan() {
  enter(Phase::Counting);
  // In whole units of the wall clock (microseconds with libc++), so that the
  // countdown's end the pages show and the timer's fall on the same moment.
  const auto wait = std::chrono::floor<std::chrono::system_clock::duration>(store_.NextInterval());
  const auto now = platform_.Now();
  next_ = store::Next{now, now + wait};
  timer_ = platform_.StartTimer(wait, whileCurrent(&Scheduler::due));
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
  // with none enabled there is nothing to show, and a new countdown starts.
  const std::optional<store::NotifyItem> item = store_.Pick(current_.Key);
  if (!item) return plan();
  // Nobody there to see it, or the screen busy: the card waits until the
  // person is back (a long absence is a break, and restarts the countdown
  // instead, through Back) or the screen is free again.
  if (const Hold reason = hold(); reason != Hold::None) {
    if (reason != held_) {
      held_ = reason;
      log_.Printf("notification held: %s", reason == Hold::Away         ? "away"
                                           : reason == Hold::FullScreen ? "full screen"
                                                                        : "do not disturb");
    }
    return;
  }
  // A card still open from before a Stop, or no window to be had: nothing is
  // shown this time, and a new countdown starts.
  if (!show(*item)) return plan();
  enter(Phase::Showing);
}

Scheduler::Hold Scheduler::hold() {
  const shell::Presence presence = platform_.CurrentPresence();
  if (presence.locked || presence.idle > kIdleHold) {
    platform_.OnceActive(whileCurrent(&Scheduler::present));
    return Hold::Away;
  }
  switch (platform_.CurrentQuiet()) {
    case shell::Quiet::FullScreen:
      platform_.OnceQuietEnds(whileCurrent(&Scheduler::present));
      return Hold::FullScreen;
    case shell::Quiet::DoNotDisturb:
      platform_.OnceQuietEnds(whileCurrent(&Scheduler::present));
      return Hold::DoNotDisturb;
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
    case Phase::Counting:
      plan();
      break;
    case Phase::Held:
      present();
      break;
    case Phase::Stopped:
    case Phase::Paused:
      break;
  }
}

Dismissal Scheduler::Dismiss(std::string_view action) {
  if (!card_) return {};
  const std::shared_ptr<shell::Window> card = std::move(card_);
  const store::NotifyItem item = current_;
  const std::string title = item.Title.In(store_.Language());
  if (action == "done") {
    log_.Printf("notification done: %s", title);
  } else {
    log_.Printf("notification skipped: %s", title);
  }
  // The closed handler runs during the close and plans the next countdown.
  dismissing_ = card.get();
  card->Close();
  dismissing_ = nullptr;
  return {item, true};
}

}  // namespace calmora::scheduler
