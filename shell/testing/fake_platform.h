#pragma once

// A deterministic stand-in for the desktop shell, for unit tests only. The
// thread that makes it is its main thread: the test runs there and plays the
// event loop. Steps posted (from any thread) wait until the test runs them;
// time stands still until the test moves it, and moving it fires the timers
// that fall due, in order. Windows record their options and the calls made
// on them; broadcasts are recorded instead of delivered.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"
#include "shell/platform.h"

namespace calmora::shell::testing {

class FakePlatform;

class FakeWindow : public Window {
 public:
  FakeWindow(FakePlatform& platform, WindowOptions options);

  void OnReadyToShow(std::function<void()> handler) override;
  void OnClosed(std::function<void()> handler) override;
  void OnCloseRequested(std::function<bool()> handler) override;
  void OnBlur(std::function<void()> handler) override;
  void OnResized(std::function<void()> handler) override;
  void ShowInactive() override;
  void Show() override;
  void Hide() override;
  void Close() override;
  bool IsVisible() const override;
  Rect Bounds() const override;
  void SetPosition(int x, int y) override;
  void SetContentSize(int width, int height) override;
  void Center() override;
  void SetShape(const WindowShape& shape) override;

  // --- Test side (main thread). ---
  WindowShape Shape() const { return shape_; }
  const WindowOptions& Options() const { return options_; }
  bool Closed() const { return closed_; }
  // The window operations in the order they were made, such as
  // "ShowInactive" or "SetPosition 10 20".
  std::vector<std::string> Calls() const { return calls_; }
  int CountCalls(std::string_view call) const;
  // The window manager's side: the page is ready, the window lost the focus
  // or changed its size, or the system closes it (the closed handler runs).
  void FireReadyToShow();
  void FireBlur();
  void FireResized();
  void CloseBySystem();
  // Asks the window to close, as its close button would: returns whether
  // its handler agreed (then it closes).
  bool RequestClose();

 private:
  friend class FakePlatform;
  void checkMainThread() const;
  void closeNow(std::string call);

  FakePlatform& platform_;
  const WindowOptions options_;
  std::vector<std::string> calls_;
  bool visible_ = false;
  bool closed_ = false;
  Rect bounds_;
  WindowShape shape_;
  std::function<void()> readyToShow_;
  std::function<void()> onClosed_;
  std::function<bool()> closeRequested_;
  std::function<void()> blur_;
  std::function<void()> resized_;
};

class FakeTrayItem : public TrayItem {
 public:
  FakeTrayItem(FakePlatform& platform, TrayOptions options, Rect bounds);
  void OnClick(std::function<void()> handler) override;
  Rect Bounds() const override;
  void SetMenu(std::vector<TrayMenuEntry> entries) override;
  void OnMenuChosen(std::function<void(std::string_view id)> handler) override;
  void SetProblem(std::optional<std::string> problem) override;
  void SetStatus(std::function<std::string()> tooltip, bool paused) override;
  bool Shown() const override { return shown_; }
  void Remove() override;

  // --- Test side (main thread). ---
  const TrayOptions& Options() const { return options_; }
  void SetBounds(Rect bounds) { bounds_ = bounds; }
  bool Removed() const { return removed_; }
  std::vector<TrayMenuEntry> Menu() const { return menu_; }
  std::optional<std::string> Problem() const { return problem_; }
  // How many times the menu was set.
  int MenuUpdates() const { return menuUpdates_; }
  // The tooltip as a tray reads it now, the paused icon, and how often the
  // status was set.
  std::string Tooltip() const { return tooltip_ ? tooltip_() : std::string(); }
  bool Paused() const { return paused_; }
  int StatusUpdates() const { return statusUpdates_; }
  void SetShown(bool shown) { shown_ = shown; }
  // Runs the handler, and only that: what it posts waits for RunSteps.
  void Click();
  void ChooseMenu(std::string_view id);

 private:
  void checkMainThread() const;

  FakePlatform& platform_;
  const TrayOptions options_;
  Rect bounds_;
  bool removed_ = false;
  std::vector<TrayMenuEntry> menu_;
  int menuUpdates_ = 0;
  std::optional<std::string> problem_;
  std::function<std::string()> tooltip_;
  bool paused_ = false;
  int statusUpdates_ = 0;
  bool shown_ = true;
  std::function<void()> click_;
  std::function<void(std::string_view)> chosen_;
};

class FakePlatform : public Platform {
 public:
  // Both clocks start at 2025-03-07 07:00:00 UTC.
  static constexpr std::chrono::system_clock::time_point kStart{std::chrono::seconds(1741330800)};

  FakePlatform();
  ~FakePlatform() override;

  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  bool Post(std::function<void()> step) override;
  bool IsMainThread() const override;
  std::chrono::system_clock::time_point Now() const override;
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds delay,
                                    std::function<void()> fired) override;
  std::unique_ptr<Timer> StartWallTimer(std::chrono::system_clock::time_point at,
                                        std::function<void()> fired) override;
  std::shared_ptr<Window> OpenWindow(const WindowOptions& options) override;
  void Prewarm(std::chrono::nanoseconds after) override;
  void ReleasePrewarm() override;
  std::vector<Display> Displays() const override;
  Display PrimaryDisplay() const override;
  std::optional<Point> PointerPosition() const override;
  Result<std::shared_ptr<TrayItem>> CreateTrayItem(const TrayOptions& options) override;
  void BindService(std::string name, ServiceDispatch dispatch) override;
  void Broadcast(std::string_view event, std::string payloadJson) override;
  void OnBeforeQuit(std::function<void()> handler) override;
  void OnWillQuit(std::function<void()> handler) override;
  void OnAllWindowsClosed(std::function<void()> handler) override;
  void Quit() override;
  void Notify(const std::string& summary, const std::string& body) override;
  void OnWake(std::function<void()> handler) override;
  void OnClockChanged(std::function<void()> handler) override;
  void OnReopen(std::function<void()> handler) override;
  void OnCommand(CommandHandler handler) override;
  Presence CurrentPresence() override;
  Quiet CurrentQuiet() override;
  void OnceActive(std::function<void()> handler) override;
  void OnceQuietEnds(std::function<void()> handler) override;
  void OnBack(std::function<void(std::chrono::milliseconds away)> handler) override;

  // --- Test side: main thread unless said otherwise. ---

  // The event loop. Runs the posted steps, and those they post, until none
  // is left; returns how many ran.
  std::size_t RunSteps();
  // Runs `step` as one step of the loop, then RunSteps.
  void Run(const std::function<void()>& step);
  // Runs steps, waiting up to `timeout` of real time for steps from other
  // threads, until `condition` holds; returns whether it did.
  bool RunUntil(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Steps waiting in the queue (any thread).
  std::size_t QueuedSteps() const;

  // Moves both clocks on by `by`, firing every timer that falls due on the
  // way at its moment, in order, each followed by the steps it posted.
  void Advance(std::chrono::nanoseconds by);
  // Sets the wall clock alone, as a change of the system's clock does;
  // fires the wall-clock timers that are due then, and the clock-changed
  // handlers.
  void SetWallClock(std::chrono::system_clock::time_point to);
  // The computer sleeps for `slept`: the wall clock moves on, the monotonic
  // one does not; then the wall-clock timers due fire and the wake handlers
  // run.
  void Sleep(std::chrono::nanoseconds slept);
  // Timers started so far, those not yet fired or stopped, and the delays
  // asked of the monotonic ones, in order.
  std::size_t TimersStarted() const { return timersStarted_; }
  std::size_t LiveTimers() const;
  std::vector<std::chrono::nanoseconds> TimerDelays() const { return delays_; }
  // When the soonest live timer fires (monotonic timers by the monotonic
  // clock, reported as the wall-clock moment they fall on); none: no timer.
  std::optional<std::chrono::system_clock::time_point> NextTimer() const;
  // Moves the clocks on to the soonest live timer and fires it; false when
  // there is none.
  bool FireNextTimer();

  // What CurrentPresence and CurrentQuiet report from now on.
  void SetPresence(Presence presence) { presence_ = presence; }
  void SetQuiet(Quiet quiet) { quiet_ = quiet; }
  // Whether a handler waits for the person's next input, or for the quiet to
  // end.
  bool WaitingForActive() const { return static_cast<bool>(onceActive_); }
  bool WaitingForQuietEnd() const { return static_cast<bool>(onceQuietEnds_); }
  // The person is back, or the quiet has ended: runs the waiting handler.
  void FireActive();
  void FireQuietEnds();
  // The person came back after `away`: runs the back handlers.
  void FireBack(std::chrono::milliseconds away);
  // The system has woken from sleep: runs the wake handlers.
  void FireWake();
  // The program was started again: runs the reopen handlers.
  void FireReopen();
  // A new start sent a command: runs the handler and then steps until it is
  // answered (a failure when it never is).
  Result<std::string> SendCommand(std::string_view verb, std::string_view argument = "");

  // The next tray items fail to be created with this error (none: they work).
  void SetTrayError(std::optional<std::string> error) { trayError_ = std::move(error); }
  std::vector<std::shared_ptr<FakeTrayItem>> Trays() const { return trays_; }

  // The displays in the system's order and which one is primary.
  void SetDisplays(std::vector<Display> displays, std::size_t primary = 0);
  // Where PointerPosition says the pointer is from now on (none at first).
  void SetPointer(std::optional<Point> at) { pointer_ = at; }
  // When on, every window opened gets its ready-to-show event in a later
  // step, as a page that loads.
  void SetAutoReady(bool on) { autoReady_ = on; }
  // From now on the application counts as quitting: the queue refuses steps
  // and no window opens.
  void RefuseWork();

  std::vector<std::shared_ptr<FakeWindow>> Windows() const { return windows_; }
  std::size_t WindowCount() const { return windows_.size(); }
  std::vector<std::shared_ptr<FakeWindow>> OpenWindows() const;
  // The most windows that were open at the same time.
  std::size_t MaxOpenWindows() const { return maxOpen_; }
  // Whether the engine is warm for the next window: Prewarm's moment has
  // come, and neither ReleasePrewarm nor a window has taken it since; whether
  // a Prewarm waits for its moment; how often each was called.
  bool Prewarmed() const { return prewarmAt_ && mono_ >= *prewarmAt_; }
  bool PrewarmPending() const { return prewarmAt_ && mono_ < *prewarmAt_; }
  int PrewarmCalls() const { return prewarmCalls_; }
  int ReleaseCalls() const { return releaseCalls_; }

  struct Message {
    std::string event;
    std::string payload;
  };
  std::vector<Message> Broadcasts() const { return broadcasts_; }
  // The desktop notifications sent: summary and body.
  std::vector<std::pair<std::string, std::string>> Notifications() const { return notices_; }
  std::size_t BroadcastCount() const { return broadcasts_.size(); }

  // Calls a bound service method the way the bridge does: full method name
  // ("Calmora.State") and a JSON array of arguments; runs steps until it is
  // answered (a failure when it never is).
  Result<std::string> Call(std::string_view method, std::string_view argsJson = "[]");
  // Sends the call and returns at once; the answer lands in the returned
  // slot once it comes.
  std::shared_ptr<std::optional<Result<std::string>>> Send(std::string_view method,
                                                           std::string_view argsJson = "[]");

  int QuitRequests() const { return quitRequests_; }
  bool Quitting() const;
  // Main-thread-only calls made on another thread.
  int ThreadViolations() const { return violations_; }

 private:
  friend class FakeWindow;
  friend class FakeTrayItem;
  struct TimerEntry;
  class FakeTimer;

  void noteViolation() const { ++violations_; }
  void checkMainThread() const {
    if (!IsMainThread()) noteViolation();
  }
  std::unique_ptr<Timer> addTimer(std::shared_ptr<TimerEntry> entry);
  // The live timer that fires first, by the clocks as they are.
  std::shared_ptr<TimerEntry> soonest() const;
  void fire(const std::shared_ptr<TimerEntry>& entry);
  void fireDueWallTimers();
  void advanceWall(std::chrono::nanoseconds by);
  void quitSequence();

  const std::thread::id mainId_;
  mutable std::mutex mu_;  // the queue and `refusing_`, which other threads reach
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  bool refusing_ = false;

  std::chrono::nanoseconds mono_{0};
  std::chrono::system_clock::time_point wall_ = kStart;
  // How far the wall clock has moved past wall_ by less than one of its units
  // (it counts in microseconds with libc++): like a real clock, Now() shows
  // only whole units while both clocks go on by the nanosecond.
  std::chrono::nanoseconds wallFraction_{0};
  std::vector<std::shared_ptr<TimerEntry>> timers_;
  std::size_t timersStarted_ = 0;
  std::uint64_t timerOrder_ = 0;
  std::vector<std::chrono::nanoseconds> delays_;

  std::vector<Display> displays_;
  std::size_t primary_ = 0;
  std::optional<Point> pointer_;
  bool autoReady_ = false;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::size_t maxOpen_ = 0;
  // Prewarm's moment on the monotonic clock (not a timer: it fires nothing).
  std::optional<std::chrono::nanoseconds> prewarmAt_;
  int prewarmCalls_ = 0;
  int releaseCalls_ = 0;
  std::vector<Message> broadcasts_;
  std::vector<std::pair<std::string, std::string>> notices_;
  std::map<std::string, ServiceDispatch, std::less<>> services_;
  std::vector<std::function<void()>> beforeQuit_;
  std::vector<std::function<void()>> willQuit_;
  std::vector<std::function<void()>> allWindowsClosed_;
  std::vector<std::function<void()>> wake_;
  std::vector<std::function<void()>> clockChanged_;
  std::vector<std::function<void()>> reopen_;
  CommandHandler command_;
  Presence presence_;
  Quiet quiet_ = Quiet::None;
  std::function<void()> onceActive_;
  std::function<void()> onceQuietEnds_;
  std::vector<std::function<void(std::chrono::milliseconds)>> back_;
  std::optional<std::string> trayError_;
  std::vector<std::shared_ptr<FakeTrayItem>> trays_;
  int quitRequests_ = 0;
  mutable int violations_ = 0;
};

}  // namespace calmora::shell::testing
