#pragma once

// The GTK/WebKitGTK implementation of the platform layer (internal header):
// the shell itself, which composes the rooms of this folder. The windows and
// the tray item see it only through their hosts (windows/window_host.h,
// tray/tray_host.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/core/instance.h"
#include "shell/gtk/core/main_queue.h"
#include "shell/gtk/core/main_thread.h"
#include "shell/gtk/core/page_calls.h"
#include "shell/gtk/core/ref.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/tray/tray_host.h"
#include "shell/gtk/windows/window_host.h"

namespace calmora::shell::gtk {

class GtkWindowImpl;
class ClockWatch;
class CommandService;
class DisplayLossWatch;
struct ScaledWallTimer;
class WebEngine;
class SignalWatch;
class WakeListener;
class GtkTray;
class Attention;
class Appearance;

class GtkPlatform final : public Shell, public WindowHost, public TrayHost {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  // Shell
  void RegisterPages(std::span<const PageFile> pages) override;
  bool ClaimInstance() override;
  void OnSuddenEnd(std::function<void()> finish) override;
  Result<void> Run() override;

  // Platform (IsMainThread and Displays serve the hosts as well)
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
  void OnWake(std::function<void()> handler) override;
  void OnClockChanged(std::function<void()> handler) override;
  void Notify(const std::string& summary, const std::string& body) override;
  void OnReopen(std::function<void()> handler) override;
  void OnCommand(CommandHandler handler) override;
  Presence CurrentPresence() override;
  Quiet CurrentQuiet() override;
  void OnceActive(std::function<void()> handler) override;
  void OnceQuietEnds(std::function<void()> handler) override;
  void OnBack(std::function<void(std::chrono::milliseconds away)> handler) override;

  // WindowHost and TrayHost
  GdkPoint ScreenOrigin() const override;
  WebViewParts NewWebView() override;
  void HandleCall(std::string_view pageUri, std::string method, std::string argsJson,
                  WebKitScriptMessageReply* reply, JSCContext* context) override;
  void WindowClosed(const GtkWindowImpl& window) override;
  void TrimHeapSoon() override;

  // For the test hooks (main thread).

  // The end-to-end harness's faster clock: from now on the wall clock runs
  // `scale` times as fast and every timer is `scale` times as short. Before
  // any timer is started; 1 or less is the real thing.
  void SetTimeScale(double scale);
  // On the harness's faster clock: the computer sleeps for `away` of that
  // clock. The wall clock moves on by it while the monotonic timers stand
  // still, and the wall-clock timers that fall due meanwhile fire, as the
  // kernel's realtime timers do on waking.
  void SuspendForTests(std::chrono::nanoseconds away);
  const std::vector<std::shared_ptr<GtkWindowImpl>>& Windows() const { return windows_; }
  // The tray items made so far (the harness reads their state).
  std::vector<std::shared_ptr<GtkTray>> Trays() const;
  // Whether the web engine (its context, and with it the web and network
  // processes) exists now, and whether a prewarmed view waits for a window.
  bool EngineStarted() const { return engine_ != nullptr; }
  bool Prewarmed() const { return prewarm_ != nullptr; }
  // When the first broadcast was made (g_get_monotonic_time, microseconds; 0
  // before), for start-up measurements.
  std::int64_t FirstBroadcastTime() const { return firstBroadcast_.load(); }

 private:
  // GDK's display once the toolkit has started; null before.
  GdkDisplay* toolkitDisplay() const;
  // A live view for a new view to share its web process with, if any.
  WebKitWebView* relatedView() const;
  void startQuit();
  // The display went away in the middle of a toolkit call: ends the process
  // at once, after the sudden-end handler.
  [[noreturn]] void endSuddenly();
  // A wall-clock timer on the harness's faster clock, (re)started for the
  // time left until its moment.
  void armScaled(const std::shared_ptr<ScaledWallTimer>& timer);
  // Whether the quit sequence is asked for or a quit signal has come, on
  // the main thread, even before the loop has run that request.
  bool quitAsked() const;
  void fireWake();
  void fireReopen();
  // Once the steps queued by then have run: with no window open, nothing
  // prewarmed and no page call waiting for its answer, the web engine goes
  // (its web and network processes end) and the heap is trimmed.
  void releaseEngineSoon();
  void releaseEngineIfUnused();
  // Prewarm's moment: the hidden view that starts the web process.
  void startPrewarm();

  MainQueue queue_;
  std::vector<PageFile> pages_;
  std::unique_ptr<WebEngine> engine_;
  std::unique_ptr<SignalWatch> signals_;
  std::unique_ptr<WakeListener> wake_;
  std::unique_ptr<Attention> attention_;    // the person's presence and the screen's quiet
  std::unique_ptr<Appearance> appearance_;  // the desktop's dark style and motion, for the pages
  std::unique_ptr<DisplayLossWatch> displayLoss_;
  MainLoopPtr loop_;
  bool started_ = false;  // Run was called
  bool toolkitStarted_ = false;
  bool displayLost_ = false;  // the X server has gone (main thread)
  bool quitting_ = false;     // the quit sequence has begun (main thread)
  bool trimQueued_ = false;   // a heap trim is queued (main thread)
  bool releaseQueued_ = false;  // an engine release is queued (main thread)
  // A hidden view with a blank page that keeps the web process started for
  // the next window (Prewarm); once a window has taken it, it goes at the
  // next trim.
  GObjectPtr<WebKitWebView> prewarm_;
  bool prewarmTaken_ = false;
  std::unique_ptr<Timer> prewarmTimer_;  // Prewarm's wait for its moment
  // The harness's faster clock: the wall clock runs from `scaledWall_` at
  // `scaledFrom_` (steady_clock) `timeScale_` times as fast.
  double timeScale_ = 1;
  std::chrono::system_clock::time_point scaledWall_;
  std::chrono::steady_clock::time_point scaledFrom_;
  std::vector<std::weak_ptr<ScaledWallTimer>> scaledWallTimers_;
  std::atomic<bool> quitRequested_{false};
  std::atomic<std::int64_t> firstBroadcast_{0};

  std::vector<std::shared_ptr<GtkWindowImpl>> windows_;  // open windows, in creation order
  PageCalls calls_;
  std::vector<std::function<void()>> beforeQuit_;
  std::vector<std::function<void()>> willQuit_;
  std::function<void()> suddenEnd_;
  std::vector<std::function<void()>> allWindowsClosed_;
  std::vector<std::function<void()>> wakeHandlers_;
  std::vector<std::function<void()>> clockHandlers_;
  std::unique_ptr<ClockWatch> clockWatch_;  // made with the first clock handler
  std::unique_ptr<CommandService> commands_;
  std::vector<std::function<void()>> reopenHandlers_;
  std::vector<std::function<void(std::chrono::milliseconds)>> pendingBack_;
  std::vector<std::weak_ptr<GtkTray>> trays_;
  InstanceClaim instance_{[this] { fireReopen(); }, [this] { return quitAsked(); }};
};

}  // namespace calmora::shell::gtk
