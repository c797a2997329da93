/*
 * Implements the platform interface for tests: windows and tray items record what is done to them
 * and let the test fire their events, while FakePlatform owns a queue of posted steps, two
 * simulated clocks and a list of timers. Steps can be posted from any thread into a mutex-guarded
 * queue, but only RunSteps drains it, on the main thread. Most test-side firing methods end with
 * RunSteps, so what a handler posts has run by the time they return. Each timer is a shared entry
 * held by the platform's list and, weakly, by the Timer handle it returns; destroying the handle
 * kills the entry. Main-thread calls made elsewhere only bump a violation count.
 */
#include "shell/testing/fake_platform.h"

#include <algorithm>
#include <utility>

namespace calmora::shell::testing {

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakePlatform& platform, WindowOptions options)
    : platform_(platform), options_(std::move(options)) {
  // Missing x or y default to 0, so options of 400 by 300 with no position give bounds {0, 0, 400,
  // 300}.
  bounds_ = {options_.x.value_or(0), options_.y.value_or(0), options_.width, options_.height};
  shape_ = options_.shape;
}

// Forwarding keeps one violation count for the platform and everything it created.
void FakeWindow::checkMainThread() const { platform_.checkMainThread(); }

void FakeWindow::OnReadyToShow(std::function<void()> handler) {
  checkMainThread();
  readyToShow_ = std::move(handler);
}

void FakeWindow::OnClosed(std::function<void()> handler) {
  checkMainThread();
  onClosed_ = std::move(handler);
}

void FakeWindow::OnCloseRequested(std::function<bool()> handler) {
  checkMainThread();
  closeRequested_ = std::move(handler);
}

void FakeWindow::OnBlur(std::function<void()> handler) {
  checkMainThread();
  blur_ = std::move(handler);
}

void FakeWindow::OnResized(std::function<void()> handler) {
  checkMainThread();
  resized_ = std::move(handler);
}

void FakeWindow::ShowInactive() {
  checkMainThread();
  calls_.emplace_back("ShowInactive");
  // A closed window records the call but never becomes visible again.
  if (!closed_) visible_ = true;
}

void FakeWindow::Show() {
  checkMainThread();
  calls_.emplace_back("Show");
  if (!closed_) visible_ = true;
}

void FakeWindow::Hide() {
  checkMainThread();
  calls_.emplace_back("Hide");
  visible_ = false;
}

// The call is recorded even on an already closed window, so a second Close shows in Calls while
// the closed handler still runs only once.
void FakeWindow::closeNow(std::string call) {
  calls_.push_back(std::move(call));
  if (closed_) return;
  closed_ = true;
  visible_ = false;
  // A copy: the handler may drop the last reference to what it captured.
  if (const auto handler = onClosed_) handler();
}

// The close-requested handler is not consulted here; only RequestClose and the quit sequence ask
// it.
void FakeWindow::Close() {
  checkMainThread();
  closeNow("Close");
}

bool FakeWindow::IsVisible() const {
  checkMainThread();
  return visible_;
}

Rect FakeWindow::Bounds() const {
  checkMainThread();
  return bounds_;
}

void FakeWindow::SetPosition(int x, int y) {
  checkMainThread();
  calls_.push_back("SetPosition " + std::to_string(x) + " " + std::to_string(y));
  bounds_.x = x;
  bounds_.y = y;
}

void FakeWindow::SetContentSize(int width, int height) {
  checkMainThread();
  calls_.push_back("SetContentSize " + std::to_string(width) + " " + std::to_string(height));
  bounds_.width = width;
  bounds_.height = height;
}

void FakeWindow::Center() {
  checkMainThread();
  const Rect screen = platform_.PrimaryDisplay().bounds;
  calls_.emplace_back("Center");
  // With the default 1440x900 screen at 0,0 and a 400x300 window, x = (1440 - 400) / 2 = 520 and y
  // = (900 - 300) / 2 = 300. A window larger than the screen gets a negative offset.
  bounds_.x = screen.x + (screen.width - bounds_.width) / 2;
  bounds_.y = screen.y + (screen.height - bounds_.height) / 2;
}

void FakeWindow::SetShape(const WindowShape& shape) {
  checkMainThread();
  calls_.push_back("SetShape " + std::to_string(shape.arrowHalfWidth) + " " +
                   std::to_string(shape.arrowX));
  shape_ = shape;
}

int FakeWindow::CountCalls(std::string_view call) const {
  // Matches whole strings only: "SetPosition" does not match "SetPosition 10 20".
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

void FakeWindow::FireReadyToShow() {
  // Ignored once closed, which also covers the auto-ready step OpenWindow posts when the window
  // closes before that step runs.
  if (closed_) return;
  if (const auto handler = readyToShow_) handler();
  platform_.RunSteps();
}

void FakeWindow::FireBlur() {
  // Blur and resize fire whether or not the window is closed.
  if (const auto handler = blur_) handler();
  platform_.RunSteps();
}

void FakeWindow::FireResized() {
  if (const auto handler = resized_) handler();
  platform_.RunSteps();
}

void FakeWindow::CloseBySystem() {
  closeNow("SystemClose");
  platform_.RunSteps();
}

bool FakeWindow::RequestClose() {
  // With no handler the close is agreed. Steps run even when the handler refuses.
  const bool agreed = closeRequested_ ? closeRequested_() : true;
  if (agreed) closeNow("Close");
  platform_.RunSteps();
  return agreed;
}

// ---- FakeTrayItem ----

FakeTrayItem::FakeTrayItem(FakePlatform& platform, TrayOptions options, Rect bounds)
    : platform_(platform), options_(std::move(options)), bounds_(bounds) {}

void FakeTrayItem::checkMainThread() const { platform_.checkMainThread(); }

void FakeTrayItem::OnClick(std::function<void()> handler) {
  checkMainThread();
  click_ = std::move(handler);
}

Rect FakeTrayItem::Bounds() const {
  checkMainThread();
  return bounds_;
}

void FakeTrayItem::SetMenu(std::vector<TrayMenuEntry> entries) {
  checkMainThread();
  menu_ = std::move(entries);
  // Counts every call, even one that sets the same entries again.
  ++menuUpdates_;
}

void FakeTrayItem::OnMenuChosen(std::function<void(std::string_view id)> handler) {
  checkMainThread();
  chosen_ = std::move(handler);
}

void FakeTrayItem::SetProblem(std::optional<std::string> problem) {
  checkMainThread();
  problem_ = std::move(problem);
}

void FakeTrayItem::SetStatus(std::function<std::string()> tooltip, bool paused) {
  checkMainThread();
  tooltip_ = std::move(tooltip);
  paused_ = paused;
  ++statusUpdates_;
}

void FakeTrayItem::Remove() {
  checkMainThread();
  removed_ = true;
}

void FakeTrayItem::Click() {
  if (const auto handler = click_) handler();
}

void FakeTrayItem::ChooseMenu(std::string_view id) {
  if (const auto handler = chosen_) handler(id);
}

// ---- Timers ----

struct FakePlatform::TimerEntry {
  // Selects which of `deadline` and `at` holds the due moment.
  bool wall = false;
  std::chrono::nanoseconds deadline{0};        // monotonic
  std::chrono::system_clock::time_point at{};  // wall clock
  // Start order, used to break ties between wall timers due at the same moment.
  std::uint64_t order = 0;
  // False once fired or once its handle is destroyed; dead entries are pruned from the list when
  // the next timer starts.
  bool live = true;
  std::function<void()> fired;
};

class FakePlatform::FakeTimer : public Timer {
 public:
  FakeTimer(const FakePlatform& platform, std::weak_ptr<TimerEntry> entry)
      : platform_(platform), entry_(std::move(entry)) {}
  std::chrono::nanoseconds Remaining() const override {
    // After the entry has been pruned the lock fails and the timer reports nothing left.
    const auto entry = entry_.lock();
    if (!entry || !entry->live) return std::chrono::nanoseconds(0);
    // In nanoseconds whatever the clocks' own units (microseconds for the
    // wall clock with libc++).
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        entry->wall ? entry->at - platform_.wall_ : entry->deadline - platform_.mono_);
    // A timer already overdue but not yet fired reports zero rather than a negative time.
    return std::max(std::chrono::nanoseconds(0), left);
  }
  // Destroying the handle is how a timer is stopped: the entry goes dead and its callback, with
  // what it captured, is released at once even though the entry may stay in the list until the
  // next prune.
  ~FakeTimer() override {
    if (const auto entry = entry_.lock()) {
      entry->live = false;
      entry->fired = nullptr;
    }
  }

 private:
  // The handle holds a reference, so it must not outlive the platform.
  const FakePlatform& platform_;
  std::weak_ptr<TimerEntry> entry_;
};

// ---- FakePlatform ----

FakePlatform::FakePlatform() : mainId_(std::this_thread::get_id()) {
  // One default display built from two rectangles: the full 1440x900 screen and a 1440x875 area
  // starting 25 down.
  displays_.push_back({{0, 0, 1440, 900}, {0, 25, 1440, 875}});
}

// After destruction begins, posts from other threads return false, and queued steps are dropped
// without running.
FakePlatform::~FakePlatform() {
  std::lock_guard lock(mu_);
  refusing_ = true;
  queue_.clear();
}

bool FakePlatform::Post(std::function<void()> step) {
  {
    std::lock_guard lock(mu_);
    if (refusing_) return false;
    queue_.push_back(std::move(step));
  }
  // Wakes a RunUntil waiting for steps from other threads.
  posted_.notify_all();
  return true;
}

bool FakePlatform::IsMainThread() const { return std::this_thread::get_id() == mainId_; }

// Each step runs outside the lock so it may Post; the queue is checked again after every step, so
// steps posted by steps run in the same call, and a step that reposts itself forever never lets
// this return.
std::size_t FakePlatform::RunSteps() {
  checkMainThread();
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return ran;
      step = std::move(queue_.front());
      queue_.pop_front();
    }
    step();
    ++ran;
  }
}

void FakePlatform::Run(const std::function<void()>& step) {
  checkMainThread();
  // The step runs directly, ahead of any steps already queued.
  step();
  RunSteps();
}

bool FakePlatform::RunUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) {
  // The timeout is real time on the steady clock; the simulated clocks do not move here.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunSteps();
    if (condition()) return true;
    std::unique_lock lock(mu_);
    // When no step arrives before the deadline, one last drain and check decides the answer.
    if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      RunSteps();
      return condition();
    }
  }
}

std::size_t FakePlatform::QueuedSteps() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::chrono::system_clock::time_point FakePlatform::Now() const {
  checkMainThread();
  return wall_;
}

std::unique_ptr<Timer> FakePlatform::addTimer(std::shared_ptr<TimerEntry> entry) {
  entry->order = ++timerOrder_;
  ++timersStarted_;
  // Pruning dead entries on each start keeps the list from growing with stopped or fired timers.
  std::erase_if(timers_, [](const auto& each) { return !each->live; });
  timers_.push_back(entry);
  return std::make_unique<FakeTimer>(*this, entry);
}

std::unique_ptr<Timer> FakePlatform::StartTimer(std::chrono::nanoseconds delay,
                                                std::function<void()> fired) {
  checkMainThread();
  // The delay is recorded as asked, before clamping.
  delays_.push_back(delay);
  auto entry = std::make_shared<TimerEntry>();
  // A delay past the clock's range never fires rather than wrapping.
  const auto room = std::chrono::nanoseconds::max() - mono_;
  entry->deadline = delay >= room ? std::chrono::nanoseconds::max()
                                  : mono_ + std::max(delay, std::chrono::nanoseconds(0));
  entry->fired = std::move(fired);
  return addTimer(std::move(entry));
}

std::unique_ptr<Timer> FakePlatform::StartWallTimer(std::chrono::system_clock::time_point at,
                                                    std::function<void()> fired) {
  checkMainThread();
  auto entry = std::make_shared<TimerEntry>();
  entry->wall = true;
  // A moment already past fires on the next Advance or clock change.
  entry->at = at;
  entry->fired = std::move(fired);
  return addTimer(std::move(entry));
}

std::size_t FakePlatform::LiveTimers() const {
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const auto& each) { return each->live; }));
}

namespace {

// `wait` in nanoseconds, 0 when it is negative. The wall clock's unit is the
// standard library's choice (nanoseconds in libstdc++, microseconds in
// libc++), so a wait too long for nanoseconds becomes nanoseconds::max(),
// which means "never", instead of overflowing.
std::chrono::nanoseconds WallWait(std::chrono::system_clock::duration wait) {
  using std::chrono::nanoseconds;
  if (wait <= std::chrono::system_clock::duration::zero()) return nanoseconds(0);
  // Comparing in the clock's own units: with microseconds the limit is nanoseconds::max() floored
  // to whole microseconds, and any wait at or above it counts as never.
  if (wait >= std::chrono::floor<std::chrono::system_clock::duration>(nanoseconds::max())) {
    return nanoseconds::max();
  }
  return std::chrono::duration_cast<nanoseconds>(wait);
}

// How long from now until the timer fires, by the clocks as they are; `now`
// and `fraction` are the wall clock's whole units and the rest.
std::chrono::nanoseconds Until(bool wall, std::chrono::nanoseconds deadline,
                               std::chrono::system_clock::time_point at,
                               std::chrono::nanoseconds mono,
                               std::chrono::system_clock::time_point now,
                               std::chrono::nanoseconds fraction) {
  // The wait is measured from the whole-unit wall time, then the part of a unit already elapsed is
  // taken off: with microsecond units, a fraction of 400ns and a timer 1µs ahead give 1000 - 400 =
  // 600ns.
  if (wall) {
    const auto wait = WallWait(at - now);
    if (wait == std::chrono::nanoseconds::max()) return wait;
    return std::max(std::chrono::nanoseconds(0), wait - fraction);
  }
  // A never-firing deadline stays max, so it sorts after every real one.
  if (deadline == std::chrono::nanoseconds::max()) return deadline;
  return std::max(std::chrono::nanoseconds(0), deadline - mono);
}

}  // namespace

std::shared_ptr<FakePlatform::TimerEntry> FakePlatform::soonest() const {
  std::shared_ptr<TimerEntry> best;
  std::chrono::nanoseconds bestIn{0};
  for (const auto& entry : timers_) {
    if (!entry->live) continue;
    const auto in = Until(entry->wall, entry->deadline, entry->at, mono_, wall_, wallFraction_);
    // The strict comparison keeps the earlier entry on a tie, and entries stay in start order, so
    // timers due together fire in the order they were started.
    if (!best || in < bestIn) {
      best = entry;
      bestIn = in;
    }
  }
  return best;
}

std::optional<std::chrono::system_clock::time_point> FakePlatform::NextTimer() const {
  const auto next = soonest();
  if (!next) return std::nullopt;
  // With microsecond units, a fraction of 400ns and 1600ns to go: whole is 1µs and 600 + 400 =
  // 1000ns floors to another 1µs, giving wall_ + 2µs.
  const auto in = Until(next->wall, next->deadline, next->at, mono_, wall_, wallFraction_);
  using Unit = std::chrono::system_clock::duration;
  const auto whole = std::chrono::floor<Unit>(in);
  return wall_ + whole + std::chrono::floor<Unit>(in - whole + wallFraction_);
}

// With microsecond units, a fraction of 700ns and a move of 500ns: no whole unit, the fraction
// reaches 1200ns, 1µs carries into wall_ and 200ns stays. With nanosecond units the fraction stays
// zero.
void FakePlatform::advanceWall(std::chrono::nanoseconds by) {
  using Unit = std::chrono::system_clock::duration;
  const auto whole = std::chrono::floor<Unit>(by);
  wall_ += whole;
  wallFraction_ += by - whole;
  const auto carry = std::chrono::floor<Unit>(wallFraction_);
  wall_ += carry;
  wallFraction_ -= carry;
}

void FakePlatform::fire(const std::shared_ptr<TimerEntry>& entry) {
  // The entry goes dead before its callback runs, so the callback sees it as gone, and the
  // exchange frees the callback and its captures when the local copy is destroyed afterwards.
  entry->live = false;
  const auto fired = std::exchange(entry->fired, nullptr);
  if (fired) fired();
  // Steps the timer posted run before the next timer fires.
  RunSteps();
}

void FakePlatform::Advance(std::chrono::nanoseconds by) {
  checkMainThread();
  // Pending steps run first so any timers they start take part in this move.
  RunSteps();
  for (;;) {
    const auto next = soonest();
    if (!next) break;
    const auto in = Until(next->wall, next->deadline, next->at, mono_, wall_, wallFraction_);
    // A timer due exactly at the end still fires. Advance(10s) with timers at 3s and 8s moves 3s,
    // fires, moves 5s, fires, then moves the last 2s; a timer a handler starts within the
    // remaining span fires in this call too.
    if (in > by) break;
    // Both clocks reach the timer's moment before it fires, so Now() inside the callback shows
    // that moment.
    mono_ += in;
    advanceWall(in);
    by -= in;
    fire(next);
  }
  mono_ += by;
  advanceWall(by);
}

bool FakePlatform::FireNextTimer() {
  checkMainThread();
  RunSteps();
  const auto next = soonest();
  if (!next) return false;
  const auto in = Until(next->wall, next->deadline, next->at, mono_, wall_, wallFraction_);
  // When the soonest live timer never fires, none does.
  if (in == std::chrono::nanoseconds::max()) return false;
  Advance(in);
  return true;
}

void FakePlatform::fireDueWallTimers() {
  // The list is scanned again after each fire, since a callback may start or stop timers; only
  // wall timers are considered, earliest moment first, ties by start order.
  for (;;) {
    std::shared_ptr<TimerEntry> due;
    for (const auto& entry : timers_) {
      if (entry->live && entry->wall && entry->at <= wall_ &&
          (!due || entry->at < due->at || (entry->at == due->at && entry->order < due->order))) {
        due = entry;
      }
    }
    if (!due) return;
    fire(due);
  }
}

void FakePlatform::SetWallClock(std::chrono::system_clock::time_point to) {
  checkMainThread();
  wall_ = to;
  wallFraction_ = std::chrono::nanoseconds(0);
  // Due wall timers fire before the clock-changed handlers run; moving the clock back fires
  // nothing.
  fireDueWallTimers();
  // Iterates a copy, so a handler that registers another does not disturb the loop.
  for (const auto& handler : std::vector(clockChanged_)) handler();
  RunSteps();
}

void FakePlatform::OnClockChanged(std::function<void()> handler) {
  checkMainThread();
  clockChanged_.push_back(std::move(handler));
}

void FakePlatform::Sleep(std::chrono::nanoseconds slept) {
  checkMainThread();
  // The monotonic clock stays put, so only wall timers can fall due.
  advanceWall(slept);
  fireDueWallTimers();
  FireWake();
}

std::shared_ptr<Window> FakePlatform::OpenWindow(const WindowOptions& options) {
  checkMainThread();
  // Once quitting, no window opens and callers get null.
  if (Quitting()) return nullptr;
  auto window = std::make_shared<FakeWindow>(*this, options);
  windows_.push_back(window);
  // A Prewarm whose moment has not come yet stays pending.
  if (Prewarmed()) prewarmAt_.reset();  // the window takes what was started
  maxOpen_ = std::max(maxOpen_, OpenWindows().size());
  if (autoReady_) {
    // A weak pointer, so the posted step does not keep the window alive; a window dropped before
    // the step runs gets no event.
    std::weak_ptr<FakeWindow> weak = window;
    Post([weak] {
      if (const auto w = weak.lock()) w->FireReadyToShow();
    });
  }
  return window;
}

void FakePlatform::Prewarm(std::chrono::nanoseconds after) {
  checkMainThread();
  ++prewarmCalls_;
  // While quitting the call is counted but sets no moment.
  if (!Quitting()) prewarmAt_ = mono_ + after;
}

void FakePlatform::ReleasePrewarm() {
  checkMainThread();
  ++releaseCalls_;
  prewarmAt_.reset();
}

std::vector<Display> FakePlatform::Displays() const {
  checkMainThread();
  return displays_;
}

Display FakePlatform::PrimaryDisplay() const {
  checkMainThread();
  if (displays_.empty()) return Display{};
  // A primary index out of range falls back to the first display.
  return primary_ < displays_.size() ? displays_[primary_] : displays_.front();
}

std::optional<Point> FakePlatform::PointerPosition() const {
  checkMainThread();
  return pointer_;
}

Result<std::shared_ptr<TrayItem>> FakePlatform::CreateTrayItem(const TrayOptions& options) {
  checkMainThread();
  // The error stays set for every later creation until cleared. Tray items otherwise start at
  // {1000, 0, 24, 24}.
  if (trayError_) return Fail(*trayError_);
  auto tray = std::make_shared<FakeTrayItem>(*this, options, Rect{1000, 0, 24, 24});
  trays_.push_back(tray);
  return tray;
}

void FakePlatform::BindService(std::string name, ServiceDispatch dispatch) {
  checkMainThread();
  // Binding a name again replaces its dispatch.
  services_[std::move(name)] = std::move(dispatch);
}

void FakePlatform::Broadcast(std::string_view event, std::string payloadJson) {
  checkMainThread();
  broadcasts_.push_back({std::string(event), std::move(payloadJson)});
}

void FakePlatform::OnBeforeQuit(std::function<void()> handler) {
  checkMainThread();
  beforeQuit_.push_back(std::move(handler));
}

void FakePlatform::OnWillQuit(std::function<void()> handler) {
  checkMainThread();
  willQuit_.push_back(std::move(handler));
}

void FakePlatform::OnAllWindowsClosed(std::function<void()> handler) {
  checkMainThread();
  allWindowsClosed_.push_back(std::move(handler));
}

// Callable from any thread; every request is counted, even one refused while already quitting.
void FakePlatform::Quit() {
  {
    std::lock_guard lock(mu_);
    // Pushing under the same lock as the count and the refusal check, instead of calling Post,
    // makes the three one step.
    ++quitRequests_;
    if (refusing_) return;
    // As the real loop does: the caller returns first.
    queue_.push_back([this] { quitSequence(); });
  }
  posted_.notify_all();
}

void FakePlatform::quitSequence() {
  // Refusing first makes posts and window openings by the handlers fail; steps already queued
  // still run.
  RefuseWork();
  for (const auto& handler : beforeQuit_) handler();
  // Iterates a copy of the windows list; a window whose close handler refuses stays open, and the
  // others record "Close".
  for (const auto& window : Windows()) {
    if (window->closeRequested_ && !window->closeRequested_()) continue;
    window->Close();
  }
  for (const auto& handler : willQuit_) handler();
}

bool FakePlatform::Quitting() const {
  std::lock_guard lock(mu_);
  return refusing_;
}

void FakePlatform::RefuseWork() {
  std::lock_guard lock(mu_);
  refusing_ = true;
}

void FakePlatform::Notify(const std::string& summary, const std::string& body) {
  checkMainThread();
  notices_.emplace_back(summary, body);
}

void FakePlatform::OnWake(std::function<void()> handler) {
  checkMainThread();
  wake_.push_back(std::move(handler));
}

void FakePlatform::OnReopen(std::function<void()> handler) {
  checkMainThread();
  reopen_.push_back(std::move(handler));
}

Presence FakePlatform::CurrentPresence() {
  checkMainThread();
  return presence_;
}

Quiet FakePlatform::CurrentQuiet() {
  checkMainThread();
  return quiet_;
}

void FakePlatform::OnceActive(std::function<void()> handler) {
  checkMainThread();
  onceActive_ = std::move(handler);
}

void FakePlatform::OnceQuietEnds(std::function<void()> handler) {
  checkMainThread();
  onceQuietEnds_ = std::move(handler);
}

void FakePlatform::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  checkMainThread();
  back_.push_back(std::move(handler));
}

void FakePlatform::FireActive() {
  // One-shot: the handler is cleared before it runs, so it may register a new one.
  if (const auto handler = std::exchange(onceActive_, nullptr)) handler();
  RunSteps();
}

void FakePlatform::FireQuietEnds() {
  if (const auto handler = std::exchange(onceQuietEnds_, nullptr)) handler();
  RunSteps();
}

void FakePlatform::FireBack(std::chrono::milliseconds away) {
  for (const auto& handler : std::vector(back_)) handler(away);
  RunSteps();
}

void FakePlatform::FireWake() {
  for (const auto& handler : std::vector(wake_)) handler();
  RunSteps();
}

void FakePlatform::OnCommand(CommandHandler handler) {
  checkMainThread();
  command_ = std::move(handler);
}

Result<std::string> FakePlatform::SendCommand(std::string_view verb, std::string_view argument) {
  if (!command_) return Fail("not serving commands");
  // Shared so the reply callback can fill it after this call has returned; the result is copied
  // out on success.
  auto slot = std::make_shared<std::optional<Result<std::string>>>();
  command_(verb, argument, [slot](Result<std::string> result) { *slot = std::move(result); });
  if (!RunUntil([&] { return slot->has_value(); })) return Fail("the command was never answered");
  return **slot;
}

void FakePlatform::FireReopen() {
  for (const auto& handler : std::vector(reopen_)) handler();
  RunSteps();
}

void FakePlatform::SetDisplays(std::vector<Display> displays, std::size_t primary) {
  // The primary index is not checked here; PrimaryDisplay falls back when it is out of range.
  displays_ = std::move(displays);
  primary_ = primary;
}

std::vector<std::shared_ptr<FakeWindow>> FakePlatform::OpenWindows() const {
  std::vector<std::shared_ptr<FakeWindow>> open;
  for (const auto& window : windows_) {
    if (!window->Closed()) open.push_back(window);
  }
  return open;
}

std::shared_ptr<std::optional<Result<std::string>>> FakePlatform::Send(std::string_view method,
                                                                       std::string_view argsJson) {
  checkMainThread();
  auto slot = std::make_shared<std::optional<Result<std::string>>>();
  // The service is the text before the first dot: "Calmora.State" looks up "Calmora", and a method
  // with no dot looks up its whole name. The std::less<> map allows lookup by string_view.
  const auto name = method.substr(0, method.find('.'));
  const auto it = services_.find(name);
  if (it == services_.end()) {
    *slot = Fail("no such service: " + std::string(name));
    return slot;
  }
  // A copy, so a dispatch that rebinds its own service does not destroy the function while it
  // runs.
  const auto dispatch = it->second;
  dispatch(method, argsJson, [slot](Result<std::string> result) {
    // Only the first answer counts, as in the real bridge; a second one is
    // a fault the tests see as a changed slot.
    if (slot->has_value()) {
      *slot = Fail("answered twice");
      return;
    }
    *slot = std::move(result);
  });
  return slot;
}

Result<std::string> FakePlatform::Call(std::string_view method, std::string_view argsJson) {
  const auto slot = Send(method, argsJson);
  if (!RunUntil([&] { return slot->has_value(); })) return Fail("the call was never answered");
  return **slot;
}

}  // namespace calmora::shell::testing
