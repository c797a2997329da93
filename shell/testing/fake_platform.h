#pragma once

// A deterministic stand-in for the desktop shell, for unit tests only. A
// thread of its own plays the main thread; windows record their options and
// the calls made on them; broadcasts are recorded instead of delivered.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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

// Polls `condition` until it holds or `timeout` has passed; returns whether it
// held. Tests use generous timeouts: a pass never waits for them.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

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

  // Test side; callable from any thread.
  WindowShape Shape() const;
  const WindowOptions& Options() const { return options_; }
  bool Closed() const;
  // The window operations in the order they were made, such as
  // "ShowInactive" or "SetPosition 10 20".
  std::vector<std::string> Calls() const;
  int CountCalls(std::string_view call) const;
  // Runs the ready-to-show handler on the main thread and waits.
  void FireReadyToShow();
  // The system closes the window (on the main thread), as the user or the
  // window manager would; the closed handler runs. Waits for it.
  void CloseBySystem();

 private:
  friend class FakePlatform;
  void record(std::string call);
  void checkMainThread() const;

  FakePlatform& platform_;
  const WindowOptions options_;
  mutable std::mutex mu_;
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
  void Remove() override;

  // Test side; callable from any thread.
  const TrayOptions& Options() const { return options_; }
  void SetBounds(Rect bounds);
  bool Removed() const;
  std::vector<TrayMenuEntry> Menu() const;
  std::optional<std::string> Problem() const;
  // How many times the menu was set.
  int MenuUpdates() const;
  void Click();                          // runs the click handler on the calling thread
  void ChooseMenu(std::string_view id);  // runs the menu handler on the calling thread

 private:
  FakePlatform& platform_;
  const TrayOptions options_;
  mutable std::mutex mu_;
  Rect bounds_;
  bool removed_ = false;
  std::vector<TrayMenuEntry> menu_;
  int menuUpdates_ = 0;
  std::optional<std::string> problem_;
  std::function<void()> click_;
  std::function<void(std::string_view)> chosen_;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();
  // Runs what is still queued, then ends the main thread.
  ~FakePlatform() override;

  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  bool Post(std::function<void()> step) override;
  bool RunAndWait(std::function<void()> step) override;
  bool IsMainThread() const override;
  std::shared_ptr<Window> OpenWindow(const WindowOptions& options) override;
  std::vector<Display> Displays() const override;
  Display PrimaryDisplay() const override;
  Result<std::shared_ptr<TrayItem>> CreateTrayItem(const TrayOptions& options) override;
  void BindService(std::string name, ServiceDispatch dispatch) override;
  void Broadcast(std::string_view event, std::string payloadJson) override;
  void OnBeforeQuit(std::function<void()> handler) override;
  void OnWillQuit(std::function<void()> handler) override;
  void OnAllWindowsClosed(std::function<void()> handler) override;
  void Quit() override;
  void OnWake(std::function<void()> handler) override;
  void OnReopen(std::function<void()> handler) override;
  Presence CurrentPresence() override;
  Quiet CurrentQuiet() override;
  void OnceActive(std::function<void()> handler) override;
  void OnceQuietEnds(std::function<void()> handler) override;
  void OnBack(std::function<void(std::chrono::milliseconds away)> handler) override;

  // --- Test side; callable from any thread. ---

  // What CurrentPresence and CurrentQuiet report from now on.
  void SetPresence(Presence presence);
  void SetQuiet(Quiet quiet);
  // Whether a handler waits for the person's next input, or for the quiet to
  // end.
  bool WaitingForActive() const;
  bool WaitingForQuietEnd() const;
  // The person is back, or the quiet has ended: runs the waiting handler (if
  // any) on the main thread and waits.
  void FireActive();
  void FireQuietEnds();
  // The person came back after `away`: runs the back handlers on the main
  // thread and waits.
  void FireBack(std::chrono::milliseconds away);

  // The next tray items fail to be created with this error (none: they work).
  void SetTrayError(std::optional<std::string> error);
  std::vector<std::shared_ptr<FakeTrayItem>> Trays() const;
  // The program was started again: runs the reopen handlers on the main
  // thread and waits.
  void FireReopen();

  // The displays in the system's order and which one is primary.
  void SetDisplays(std::vector<Display> displays, std::size_t primary = 0);
  // When on, every window opened gets its ready-to-show event in a later
  // main-thread step, as a page that loads.
  void SetAutoReady(bool on);
  // Runs on the main thread after each RunAndWait step, before the waiting
  // caller is released.
  void SetAfterStep(std::function<void()> hook);
  // From now on the main-thread queue refuses work, as while quitting.
  void RefuseWork();
  // Steps waiting in the main-thread queue (not counting the one running).
  std::size_t QueuedSteps() const;

  std::vector<std::shared_ptr<FakeWindow>> Windows() const;
  std::size_t WindowCount() const;
  std::vector<std::shared_ptr<FakeWindow>> OpenWindows() const;
  // The most windows that were open at the same time.
  std::size_t MaxOpenWindows() const;

  struct Message {
    std::string event;
    std::string payload;
  };
  std::vector<Message> Broadcasts() const;
  std::size_t BroadcastCount() const;

  // Calls a bound service method the way the bridge does, on the calling
  // thread: full method name ("Calmora.State") and a JSON array of arguments.
  Result<std::string> Call(std::string_view method, std::string_view argsJson = "[]");

  // The system has woken from sleep: runs the wake handlers on this thread.
  void FireWake();

  int QuitRequests() const { return quitRequests_.load(); }
  bool Quitting() const;
  // Window operations and main-thread-only calls made on another thread.
  int ThreadViolations() const { return violations_.load(); }

 private:
  friend class FakeWindow;
  friend class FakeTrayItem;
  void noteViolation() const { violations_.fetch_add(1); }
  void mainLoop();
  void quitSequence();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool refusing_ = false;
  bool ending_ = false;
  std::vector<Display> displays_;
  std::size_t primary_ = 0;
  bool autoReady_ = false;
  std::function<void()> afterStep_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::size_t maxOpen_ = 0;
  std::vector<Message> broadcasts_;
  std::map<std::string, ServiceDispatch, std::less<>> services_;
  std::vector<std::function<void()>> beforeQuit_;
  std::vector<std::function<void()>> willQuit_;
  std::vector<std::function<void()>> allWindowsClosed_;
  std::vector<std::function<void()>> wake_;
  std::vector<std::function<void()>> reopen_;
  Presence presence_;
  Quiet quiet_ = Quiet::None;
  std::function<void()> onceActive_;
  std::function<void()> onceQuietEnds_;
  std::vector<std::function<void(std::chrono::milliseconds)>> back_;
  std::optional<std::string> trayError_;
  std::vector<std::shared_ptr<FakeTrayItem>> trays_;
  std::atomic<int> quitRequests_{0};
  mutable std::atomic<int> violations_{0};
  std::atomic<std::thread::id> mainId_;
  std::thread main_;
};

}  // namespace calmora::shell::testing
