#include "shell/gtk/core/platform.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "shell/gtk/attention/attention.h"
#include "shell/gtk/core/appearance.h"
#include "shell/gtk/core/commands.h"
#include "shell/gtk/core/display_loss.h"
#include "shell/gtk/core/process.h"
#include "shell/gtk/core/screen.h"
#include "shell/gtk/core/timer.h"
#include "shell/gtk/pages/pages.h"
#include "shell/gtk/tray/tray.h"
#include "shell/gtk/windows/web_engine.h"
#include "shell/gtk/windows/window.h"

namespace calmora::shell::gtk {

// A wall-clock timer on the harness's faster clock: a monotonic timer for
// the time left, started again when that clock's wall clock moves on by
// itself (a sleep).
struct ScaledWallTimer {
  std::chrono::system_clock::time_point at;
  std::function<void()> fired;  // empty once fired
  std::unique_ptr<Timer> running;
};

namespace {

class ScaledWallTimerHandle final : public Timer {
 public:
  explicit ScaledWallTimerHandle(std::shared_ptr<ScaledWallTimer> timer)
      : timer_(std::move(timer)) {}
  std::chrono::nanoseconds Remaining() const override {
    return timer_->fired && timer_->running ? timer_->running->Remaining()
                                            : std::chrono::nanoseconds(0);
  }

 private:
  const std::shared_ptr<ScaledWallTimer> timer_;
};

}  // namespace

GtkPlatform::GtkPlatform() {
  // WebKit's UI process watches the system's free memory from a thread of its
  // own that wakes every few seconds, to ask web processes to shed caches when
  // memory runs short: a program that idles for hours would wake for it all
  // the time. The switch also stops the web process from watching its own
  // size; two small pages lose nothing by it. Set while this process has no
  // other thread, so nothing reads the environment meanwhile; a value the
  // user set is kept.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  // No OpenGL in this process's toolkit. Starting GTK otherwise loads the
  // system's GL driver to probe the display's visuals, which keeps the tray
  // icon from answering its host meanwhile, and WebKit then composites the
  // two small pages on the GPU; without GL in the toolkit it composites them
  // without the GPU, which works with every driver.
  g_setenv("GDK_GL", "disable", FALSE);
  // The pages' scripts run in JavaScriptCore's interpreter: their web process
  // inherits this. Two small pages run a few milliseconds of script when a
  // view opens, too little for the JIT to gain anything, while the machine
  // code it keeps takes megabytes of that process for good.
  g_setenv("JSC_useJIT", "0", FALSE);
}

GtkPlatform::~GtkPlatform() {
  displayLoss_.reset();
  calls_.FinishAll();
  attention_.reset();
  appearance_.reset();
  instance_.Withdraw();
  windows_.clear();
  prewarmTimer_.reset();
  prewarm_.reset();
  clockWatch_.reset();
  wake_.reset();
  signals_.reset();
  engine_.reset();
}

void GtkPlatform::RegisterPages(std::span<const PageFile> pages) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  pages_.insert(pages_.end(), pages.begin(), pages.end());
}

bool GtkPlatform::ClaimInstance() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  return instance_.Claim();
}

void GtkPlatform::fireReopen() {
  if (quitting_) return;
  const auto handlers = reopenHandlers_;
  for (const auto& handler : handlers) handler();
}

Result<void> GtkPlatform::Run() {
  if (!IsMainThread()) return Fail("the event loop must run on the main thread");
  if (started_) return Fail("the event loop was already started");
  started_ = true;

  // A signal from here on quits through the loop once it runs.
  signals_ = std::make_unique<SignalWatch>([this] { Quit(); });

  // Moves and keep-above are ignored under Wayland; XWayland serves them.
  gdk_set_allowed_backends("x11");
  g_set_prgname("calmora");  // the windows' WM_CLASS
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return Fail("cannot open display: DISPLAY is not set");
    return Fail(std::string("cannot open display ") + name);
  }
  toolkitStarted_ = true;
  appearance_ = std::make_unique<Appearance>(gtk_settings_get_default(), [this](bool reduced) {
    // WebKit answers matchMedia anew but neither restyles open pages nor
    // tells them: the pages follow this attribute (frontend/shared/motion.ts).
    const char* script = reduced ? "document.documentElement.dataset.reducedMotion = 'true'"
                                 : "document.documentElement.dataset.reducedMotion = 'false'";
    for (const auto& window : windows_) {
      if (window->IsClosed() || !IsAppPageUri(window->Uri())) continue;
      webkit_web_view_evaluate_javascript(window->View(), script, -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
  // The X server going away quits as a signal does, instead of GDK ending
  // the process on the spot.
  displayLoss_ = std::make_unique<DisplayLossWatch>(
      gdk_display_get_default(),
      [this] {
        displayLost_ = true;
        Quit();
      },
      [this] { endSuddenly(); });
  wake_ = std::make_unique<WakeListener>([this] { fireWake(); });
  attention_ = std::make_unique<Attention>();
  for (auto& handler : pendingBack_) attention_->OnBack(std::move(handler));
  pendingBack_.clear();
  loop_ = MainLoopPtr::Adopt(g_main_loop_new(nullptr, FALSE));
  g_main_loop_run(loop_.get());
  // The quit sequence has run: calls that cannot be answered any more are
  // settled here.
  calls_.FinishAll();
  return {};
}

bool GtkPlatform::Post(std::function<void()> step) { return queue_.Post(std::move(step)); }

bool GtkPlatform::IsMainThread() const { return queue_.IsMainThread(); }

void GtkPlatform::SetTimeScale(double scale) {
  if (!(scale > 1)) return;
  timeScale_ = scale;
  scaledWall_ = std::chrono::system_clock::now();
  scaledFrom_ = std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point GtkPlatform::Now() const {
  if (timeScale_ <= 1) return std::chrono::system_clock::now();
  const auto elapsed =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - scaledFrom_);
  return scaledWall_ +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed * timeScale_);
}

std::unique_ptr<Timer> GtkPlatform::StartTimer(std::chrono::nanoseconds delay,
                                               std::function<void()> fired) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (timeScale_ > 1) {
    delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::nano>(delay) / timeScale_);
  }
  return StartMonotonicTimer(delay, std::move(fired));
}

std::unique_ptr<Timer> GtkPlatform::StartWallTimer(std::chrono::system_clock::time_point at,
                                                   std::function<void()> fired) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  // The harness's faster clock is the monotonic one, sped up: its wall
  // clock moves on by itself only in a sleep the harness makes.
  if (timeScale_ > 1) {
    auto timer = std::make_shared<ScaledWallTimer>();
    timer->at = at;
    timer->fired = std::move(fired);
    armScaled(timer);
    std::erase_if(scaledWallTimers_, [](const auto& weak) { return weak.expired(); });
    scaledWallTimers_.push_back(timer);
    return std::make_unique<ScaledWallTimerHandle>(std::move(timer));
  }
  return StartWallClockTimer(at, std::move(fired));
}

void GtkPlatform::armScaled(const std::shared_ptr<ScaledWallTimer>& timer) {
  timer->running = StartTimer(timer->at - Now(), [weak = std::weak_ptr(timer)] {
    const auto fired = weak.lock();
    if (!fired) return;
    if (auto step = std::exchange(fired->fired, nullptr)) step();
  });
}

void GtkPlatform::SuspendForTests(std::chrono::nanoseconds away) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (timeScale_ <= 1) return;
  scaledWall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(away);
  for (const auto& weak : std::vector(scaledWallTimers_)) {
    if (const auto timer = weak.lock(); timer && timer->fired) armScaled(timer);
  }
}

std::shared_ptr<Window> GtkPlatform::OpenWindow(const WindowOptions& options) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  // Without a display a new window could only fail, and GDK does not fail
  // gracefully there.
  if (!IsMainThread() || !toolkitStarted_ || quitting_ || displayLost_) return nullptr;
  // WebKit starts with the first window: until then no web or network
  // process exists.
  if (!engine_) engine_ = std::make_unique<WebEngine>(pages_);
  auto window = std::make_shared<GtkWindowImpl>(*this, options);
  windows_.push_back(window);
  // The new view shares the prewarmed view's web process (relatedView), which
  // then has served; it goes once the page is up (TrimHeapSoon).
  if (prewarm_) prewarmTaken_ = true;
  if (!options.hidden) window->Show();
  window->Load();
  return window;
}

void GtkPlatform::Prewarm(std::chrono::nanoseconds after) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  prewarmTimer_.reset();
  if (quitting_) return;
  if (after > std::chrono::nanoseconds(0)) {
    prewarmTimer_ = StartTimer(after, [this] {
      prewarmTimer_.reset();
      startPrewarm();
    });
    return;
  }
  startPrewarm();
}

void GtkPlatform::startPrewarm() {
  if (!toolkitStarted_ || quitting_ || displayLost_ || !windows_.empty()) return;
  if (prewarm_ && !prewarmTaken_) return;
  if (!engine_) engine_ = std::make_unique<WebEngine>(pages_);
  // A view of its own, in no window: loading a blank page starts the web
  // process (and the network process), which the next window's view shares.
  const auto manager = engine_->NewContentManager();
  prewarm_ = GObjectPtr<WebKitWebView>::Adopt(
      WEBKIT_WEB_VIEW(g_object_ref_sink(engine_->NewView(nullptr, manager.get()))));
  prewarmTaken_ = false;
  webkit_web_view_load_uri(prewarm_.get(), "about:blank");
}

void GtkPlatform::ReleasePrewarm() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  prewarmTimer_.reset();
  if (!prewarm_ || prewarmTaken_) return;
  prewarm_.reset();
  releaseEngineSoon();
}

void GtkPlatform::releaseEngineSoon() {
  if (releaseQueued_ || quitting_ || !engine_) return;
  releaseQueued_ = queue_.Post([this] {
    releaseQueued_ = false;
    releaseEngineIfUnused();
  });
}

void GtkPlatform::releaseEngineIfUnused() {
  if (quitting_ || !engine_ || !windows_.empty() || prewarm_) return;
  // A reply still owed to a page goes through the engine's objects: the
  // release waits for it (PageCalls::OnIdle asks again).
  if (!calls_.Idle()) return;
  // The context goes with the last of its views: WebKit ends its web and
  // network processes, and what the toolkit kept for the pages is freed.
  engine_.reset();
  malloc_trim(0);
}

GdkDisplay* GtkPlatform::toolkitDisplay() const {
  return toolkitStarted_ ? gdk_display_get_default() : nullptr;
}

GdkPoint GtkPlatform::ScreenOrigin() const { return ScreenOriginOf(toolkitDisplay()); }

std::vector<Display> GtkPlatform::Displays() const {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  return DisplaysOf(toolkitDisplay());
}

Display GtkPlatform::PrimaryDisplay() const {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  return PrimaryDisplayOf(toolkitDisplay());
}

std::optional<Point> GtkPlatform::PointerPosition() const {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  return PointerOf(toolkitDisplay());
}

Result<std::shared_ptr<TrayItem>> GtkPlatform::CreateTrayItem(const TrayOptions& options) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  // The item lives on the session bus and needs no toolkit until a tray
  // calls it, which the event loop answers: it may be made before Run, so
  // that the tray shows it while the toolkit starts.
  auto tray = GtkTray::Create(*this, options);
  if (!tray) return std::unexpected(tray.error());
  trays_.push_back(*tray);
  return std::shared_ptr<TrayItem>(*tray);
}

void GtkPlatform::BindService(std::string name, ServiceDispatch dispatch) {
  calls_.Bind(std::move(name), std::move(dispatch));
  calls_.OnIdle([this] {
    if (windows_.empty()) releaseEngineSoon();
  });
}

void GtkPlatform::Broadcast(std::string_view event, std::string payloadJson) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  std::int64_t never = 0;
  firstBroadcast_.compare_exchange_strong(never, g_get_monotonic_time());
  auto message =
      std::make_shared<const PageEvent>(PageEvent{std::string(event), std::move(payloadJson)});
  const auto windows = windows_;  // a delivery cannot close a window, but stay safe
  for (const auto& window : windows) window->Deliver(message);
}

void GtkPlatform::OnBeforeQuit(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  beforeQuit_.push_back(std::move(handler));
}
void GtkPlatform::OnWillQuit(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  willQuit_.push_back(std::move(handler));
}
void GtkPlatform::OnAllWindowsClosed(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  allWindowsClosed_.push_back(std::move(handler));
}
void GtkPlatform::OnWake(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  wakeHandlers_.push_back(std::move(handler));
}

void GtkPlatform::OnCommand(CommandHandler handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  commands_ = std::make_unique<CommandService>(std::move(handler));
}

void GtkPlatform::OnClockChanged(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  clockHandlers_.push_back(std::move(handler));
  // The harness's faster clock never jumps.
  if (clockWatch_ || timeScale_ > 1) return;
  clockWatch_ = std::make_unique<ClockWatch>([this] {
    for (const auto& each : std::vector(clockHandlers_)) each();
  });
}

void GtkPlatform::Notify(const std::string& summary, const std::string& body) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  // A passing word: the server shows it, keeps it out of its history and
  // plays no sound. No answer is awaited; where no server runs, nothing shows.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("calmora"));
  const std::string mendedSummary = utf8::Mend(summary);
  const std::string mendedBody = utf8::Mend(body);
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Calmora", 0u, "calmora", mendedSummary.c_str(),
                    mendedBody.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

std::vector<std::shared_ptr<GtkTray>> GtkPlatform::Trays() const {
  std::vector<std::shared_ptr<GtkTray>> trays;
  for (const auto& weak : trays_) {
    if (auto tray = weak.lock()) trays.push_back(std::move(tray));
  }
  return trays;
}

Presence GtkPlatform::CurrentPresence() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  return attention_ ? attention_->CurrentPresence() : Presence{};
}

Quiet GtkPlatform::CurrentQuiet() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  return attention_ ? attention_->CurrentQuiet() : Quiet::None;
}

void GtkPlatform::OnceActive(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (attention_) attention_->OnceActive(std::move(handler));
}

void GtkPlatform::OnceQuietEnds(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (attention_) attention_->OnceQuietEnds(std::move(handler));
}

void GtkPlatform::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  // Handlers given before the toolkit starts wait for it.
  if (attention_) {
    attention_->OnBack(std::move(handler));
  } else {
    pendingBack_.push_back(std::move(handler));
  }
}

void GtkPlatform::OnReopen(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  reopenHandlers_.push_back(std::move(handler));
}

void GtkPlatform::Quit() {
  // Always through the loop, so that the caller returns first (a page that
  // asked for the quit has its answer by then) and a request made before
  // the loop runs is not lost.
  if (quitRequested_.exchange(true)) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<GtkPlatform*>(self)->startQuit();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkPlatform::OnSuddenEnd(std::function<void()> finish) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  suddenEnd_ = std::move(finish);
}

void GtkPlatform::endSuddenly() {
  // What the toolkit was doing cannot go on, nor can the quit sequence close
  // the windows: only what needs no display runs.
  if (suddenEnd_) suddenEnd_();
  std::fflush(nullptr);
  std::_Exit(0);
}

bool GtkPlatform::quitAsked() const {
  return quitting_ || quitRequested_.load() || SignalWatch::Received();
}

void GtkPlatform::startQuit() {
  if (quitting_) return;
  quitting_ = true;
  // First of all: a later start must not take this copy for one that runs.
  instance_.Withdraw();
  // From here on nothing new is accepted.
  queue_.Close();
  for (const auto& handler : beforeQuit_) handler();
  const auto windows = windows_;
  for (const auto& window : windows) window->CloseForQuit();
  prewarmTimer_.reset();
  prewarm_.reset();
  for (const auto& handler : willQuit_) handler();
  if (loop_) g_main_loop_quit(loop_.get());
}

void GtkPlatform::fireWake() {
  for (const auto& handler : wakeHandlers_) handler();
}

WebKitWebView* GtkPlatform::relatedView() const {
  for (const auto& window : windows_) {
    if (window->View()) return window->View();
  }
  return prewarm_.get();
}

WebViewParts GtkPlatform::NewWebView() {
  WebViewParts parts;
  parts.manager = engine_->NewContentManager();
  parts.view = engine_->NewView(relatedView(), parts.manager.get());
  return parts;
}

void GtkPlatform::TrimHeapSoon() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (trimQueued_ || quitting_) return;
  // Loading a page or closing a window frees most of what it took, but glibc
  // keeps the freed pages for later use, and a program that then idles for
  // hours never uses them.
  trimQueued_ = queue_.Post([this] {
    trimQueued_ = false;
    // A prewarmed view whose process a window's page now uses has served.
    if (prewarmTaken_) {
      prewarm_.reset();
      prewarmTaken_ = false;
    }
    malloc_trim(0);
  });
}

void GtkPlatform::WindowClosed(const GtkWindowImpl& window) {
  TrimHeapSoon();
  std::erase_if(windows_, [&](const auto& open) { return open.get() == &window; });
  if (!windows_.empty() || quitting_) return;
  // The last view has gone: the engine follows, unless a window opens first.
  if (prewarmTaken_) {
    prewarm_.reset();
    prewarmTaken_ = false;
  }
  releaseEngineSoon();
  if (allWindowsClosed_.empty()) {
    Quit();
    return;
  }
  for (const auto& handler : allWindowsClosed_) handler();
}

void GtkPlatform::HandleCall(std::string_view pageUri, std::string method, std::string argsJson,
                             WebKitScriptMessageReply* reply, JSCContext* context) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  calls_.Handle(pageUri, std::move(method), std::move(argsJson), reply, context, quitting_);
}

std::unique_ptr<Shell> CreateShell() { return std::make_unique<GtkPlatform>(); }

}  // namespace calmora::shell::gtk
