#pragma once

// The GTK/WebKitGTK implementation of the platform layer (internal header).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/core/main_queue.h"
#include "shell/gtk/core/ref.h"
#include "shell/gtk/shell.h"
#include "shell/instance_lock.h"

// Every toolkit call belongs on the main thread; debug builds stop at once
// when one is made elsewhere.
#define CALMORA_ASSERT_MAIN_THREAD(platform) \
  assert((platform).IsMainThread() && "toolkit calls belong on the main thread")

namespace calmora::shell::gtk {

class GtkWindowImpl;
class SpareWindow;
class WebEngine;
class SignalWatch;
class WakeListener;
class PendingCall;
class GtkTray;
class Attention;

// One event as it goes to every open page: encoded once, shared by all.
struct PageEvent {
  std::string name;
  std::string payload;  // JSON text
};

class GtkPlatform final : public Shell {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  // Shell
  void RegisterPages(std::span<const PageFile> pages) override;
  bool ClaimInstance() override;
  Result<void> Run() override;

  // Platform
  bool Post(std::function<void()> step) override;
  bool IsMainThread() const override;
  std::chrono::system_clock::time_point Now() const override;
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds delay,
                                    std::function<void()> fired) override;
  std::unique_ptr<Timer> StartWallTimer(std::chrono::system_clock::time_point at,
                                        std::function<void()> fired) override;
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

  // For the windows and the test hooks (main thread).

  // The end-to-end harness's faster clock: from now on the wall clock runs
  // `scale` times as fast and every timer is `scale` times as short. Before
  // any timer is started; 1 or less is the real thing.
  void SetTimeScale(double scale);

  // The core's coordinates are the screen's moved so that the primary
  // monitor's top-left corner is the origin.
  GdkPoint ScreenOrigin() const;
  // The work area, in screen coordinates, of the monitor the window is on
  // (the primary one when it is not on screen yet).
  GdkRectangle WorkAreaFor(GtkWidget* window) const;
  // A live view for a new view to share its web process with, if any.
  WebKitWebView* RelatedView() const;
  const WebEngine& Engine() const { return *engine_; }
  // A page call that arrived from `window`; settles `reply` exactly once,
  // also when the application quits before the answer.
  void HandleCall(const GtkWindowImpl& window, std::string method, std::string argsJson,
                  WebKitScriptMessageReply* reply, JSCContext* context);
  void WindowClosed(const GtkWindowImpl& window);
  // Keeps the toolkit objects of a closed window opened with
  // WindowOptions::reuse for the next window that fits them; one at a time.
  void KeepSpare(std::unique_ptr<SpareWindow> spare);
  const std::vector<std::shared_ptr<GtkWindowImpl>>& Windows() const { return windows_; }
  // After a page has loaded or a window has closed: once the steps queued by
  // then have run, the C heap's free pages go back to the kernel (glibc keeps
  // them otherwise). Asked twice before that, it trims once.
  void TrimHeapSoon();
  // The tray items made so far (the harness reads their state).
  std::vector<std::shared_ptr<GtkTray>> Trays() const;
  bool IsQuitting() const { return quitting_; }
  // When the first broadcast was made (g_get_monotonic_time, microseconds; 0
  // before), for start-up measurements.
  std::int64_t FirstBroadcastTime() const { return firstBroadcast_.load(); }

 private:
  void startQuit();
  void fireWake();
  void settleCall(std::uint64_t id, const Result<std::string>& result);
  void fireReopen();
  void finishCalls();

  MainQueue queue_;
  std::vector<PageFile> pages_;
  std::unique_ptr<WebEngine> engine_;
  std::unique_ptr<SignalWatch> signals_;
  std::unique_ptr<WakeListener> wake_;
  std::unique_ptr<Attention> attention_;  // the person's presence and the screen's quiet
  MainLoopPtr loop_;
  bool started_ = false;  // Run was called
  bool toolkitStarted_ = false;
  bool quitting_ = false;    // the quit sequence has begun (main thread)
  bool trimQueued_ = false;  // a heap trim is queued (main thread)
  // The harness's faster clock: the wall clock runs from `scaledWall_` at
  // `scaledFrom_` (steady_clock) `timeScale_` times as fast.
  double timeScale_ = 1;
  std::chrono::system_clock::time_point scaledWall_;
  std::chrono::steady_clock::time_point scaledFrom_;
  std::atomic<bool> quitRequested_{false};
  std::atomic<std::int64_t> firstBroadcast_{0};

  std::vector<std::shared_ptr<GtkWindowImpl>> windows_;  // open windows, in creation order
  std::unique_ptr<SpareWindow> spare_;                   // hidden, for the next window that fits it
  // Calls waiting for their answer (a change waits for its save), by id.
  std::map<std::uint64_t, std::unique_ptr<PendingCall>> pendingCalls_;
  std::uint64_t lastCallId_ = 0;
  std::map<std::string, ServiceDispatch, std::less<>> services_;
  std::vector<std::function<void()>> beforeQuit_;
  std::vector<std::function<void()>> willQuit_;
  std::vector<std::function<void()>> allWindowsClosed_;
  std::vector<std::function<void()>> wakeHandlers_;
  std::vector<std::function<void()>> reopenHandlers_;
  std::vector<std::function<void(std::chrono::milliseconds)>> pendingBack_;
  std::vector<std::weak_ptr<GtkTray>> trays_;
  std::optional<InstanceLock> instanceLock_;
  GObjectPtr<GDBusConnection> instanceBus_;  // where the instance's name is owned
  guint instanceName_ = 0;
  guint instanceObject_ = 0;
};

}  // namespace calmora::shell::gtk
