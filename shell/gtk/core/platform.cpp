#include "shell/gtk/core/platform.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "shell/app_info.h"
#include "shell/gtk/attention/attention.h"
#include "shell/gtk/core/process.h"
#include "shell/gtk/core/timer.h"
#include "shell/gtk/pages/pages.h"
#include "shell/gtk/tray/tray.h"
#include "shell/gtk/windows/web_engine.h"
#include "shell/gtk/windows/window.h"

namespace calmora::shell::gtk {
namespace {

GdkMonitor* PrimaryMonitor(GdkDisplay* display) {
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

Rect Moved(const GdkRectangle& r, const GdkPoint& origin) {
  return {r.x - origin.x, r.y - origin.y, r.width, r.height};
}

}  // namespace

// A page call waiting for its answer.
class PendingCall {
 public:
  PendingCall(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(ReplyPtr::Share(reply)), context_(GObjectPtr<JSCContext>::Share(context)) {}

  // The page decodes the JSON text itself, so any result the service can
  // encode reaches it unchanged. Only the first answer counts.
  void Settle(const Result<std::string>& result) {
    if (!reply_) return;
    if (result) {
      auto value =
          GObjectPtr<JSCValue>::Adopt(jsc_value_new_string(context_.get(), result->c_str()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_.get(),
                                                       result.error().message.c_str());
    }
    reply_.reset();
  }

 private:
  ReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

namespace {

// Nothing may unwind through the C main loop into WebKit.
void SafeDispatch(const ServiceDispatch& dispatch, std::string_view method, std::string_view args,
                  const ServiceReply& reply) {
  try {
    dispatch(method, args, reply);
  } catch (const std::exception& e) {
    reply(Fail(std::string("internal error: ") + e.what()));
  } catch (...) {
    reply(Fail("internal error"));
  }
}

}  // namespace

GtkPlatform::GtkPlatform() {
  // WebKit's UI process watches the system's free memory from a thread of its
  // own that wakes every few seconds, to ask web processes to shed caches when
  // memory runs short. That thread was a third of this program's idle
  // wake-ups. The switch also stops the web process from watching its own
  // size; two small pages lose nothing by it (asking that process to shed
  // what it can every few seconds freed nothing measurable). Set while this
  // process has no other thread, so nothing reads the environment meanwhile;
  // a value the user set is kept.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  // No OpenGL in this process's toolkit. Starting GTK otherwise loads the
  // system's GL driver to probe the display's visuals, some 300 ms before the
  // tray icon can answer its host, and WebKit then composites the two small
  // pages on the GPU; without GL in the toolkit it composites them without
  // the GPU, which works with every driver.
  g_setenv("GDK_GL", "disable", FALSE);
  // The pages' scripts run in JavaScriptCore's interpreter: their web process
  // inherits this. The machine code the JIT keeps for two small pages cost
  // some 9 MiB of that process for no gain anyone could see (opening a view
  // takes as long either way: a few milliseconds of script).
  g_setenv("JSC_useJIT", "0", FALSE);
}

GtkPlatform::~GtkPlatform() {
  finishCalls();
  attention_.reset();
  if (instanceBus_) {
    if (instanceName_) g_bus_unown_name(instanceName_);
    if (instanceObject_) g_dbus_connection_unregister_object(instanceBus_.get(), instanceObject_);
  }
  windows_.clear();
  spare_.reset();
  wake_.reset();
  signals_.reset();
  engine_.reset();
}

void GtkPlatform::RegisterPages(std::span<const PageFile> pages) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  pages_.insert(pages_.end(), pages.begin(), pages.end());
}

namespace {

constexpr char kInstancePath[] = "/com/hollowmint/calmora";
constexpr char kInstanceInterface[] = "com.hollowmint.calmora.Instance";
constexpr char kInstanceXml[] = R"xml(<node>
  <interface name="com.hollowmint.calmora.Instance">
    <method name="Reopen"/>
  </interface>
</node>)xml";

GDBusInterfaceInfo* InstanceInfo() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kInstanceXml, nullptr);
  return g_dbus_node_info_lookup_interface(node, kInstanceInterface);
}

void SayAlreadyRunning() {
  std::fputs("calmora: Calmora is already running\n", stderr);
  std::fflush(stderr);
}

}  // namespace

bool GtkPlatform::ClaimInstance() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  // Without a place for the lock nothing can be held; the settings folder is
  // then missing as well, and start-up reports that.
  auto path = InstanceLockPath();
  if (!path) return true;
  auto lock = TakeInstanceLock(*path);
  if (!lock) return true;
  const std::string name(App().identifier);
  ErrorPtr busError;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, busError.out()));
  if (!lock->has_value()) {
    // The copy that runs shows its panel; this one leaves without a word.
    if (bus) {
      ErrorPtr error;
      const auto reply = VariantPtr::Adopt(g_dbus_connection_call_sync(
          bus.get(), name.c_str(), kInstancePath, kInstanceInterface, "Reopen", nullptr, nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
      if (reply) return false;
    }
    SayAlreadyRunning();
    return false;
  }
  instanceLock_.emplace(std::move(**lock));
  if (!bus) return true;
  static const GDBusInterfaceVTable table = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer self) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        static_cast<GtkPlatform*>(self)->fireReopen();
      },
      nullptr,
      nullptr,
      {}};
  instanceObject_ = g_dbus_connection_register_object(bus.get(), kInstancePath, InstanceInfo(),
                                                      &table, this, nullptr, nullptr);
  instanceName_ =
      g_bus_own_name_on_connection(bus.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   nullptr, nullptr, nullptr, nullptr);
  instanceBus_ = std::move(bus);
  return true;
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
  wake_ = std::make_unique<WakeListener>([this] { fireWake(); });
  attention_ = std::make_unique<Attention>();
  for (auto& handler : pendingBack_) attention_->OnBack(std::move(handler));
  pendingBack_.clear();
  loop_ = MainLoopPtr::Adopt(g_main_loop_new(nullptr, FALSE));
  g_main_loop_run(loop_.get());
  // The quit sequence has run: calls that cannot be answered any more are
  // settled here.
  finishCalls();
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
  // The harness's faster clock is the monotonic one, sped up: it has no
  // changes of its own to follow.
  if (timeScale_ > 1) return StartTimer(at - Now(), std::move(fired));
  return StartWallClockTimer(at, std::move(fired));
}

std::shared_ptr<Window> GtkPlatform::OpenWindow(const WindowOptions& options) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (!IsMainThread() || !toolkitStarted_ || quitting_) return nullptr;
  // WebKit starts with the first window: until then no web or network
  // process exists.
  if (!engine_) engine_ = std::make_unique<WebEngine>(pages_);
  std::unique_ptr<SpareWindow> spare;
  if (spare_ && spare_->Fits(options)) spare = std::move(spare_);
  auto window = std::make_shared<GtkWindowImpl>(*this, options, std::move(spare));
  windows_.push_back(window);
  if (!options.hidden) window->Show();
  window->Load();
  return window;
}

GdkPoint GtkPlatform::ScreenOrigin() const {
  GdkMonitor* primary = toolkitStarted_ ? PrimaryMonitor(gdk_display_get_default()) : nullptr;
  if (!primary) return {0, 0};
  GdkRectangle geometry;
  gdk_monitor_get_geometry(primary, &geometry);
  return {geometry.x, geometry.y};
}

GdkRectangle GtkPlatform::WorkAreaFor(GtkWidget* window) const {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  GdkMonitor* monitor = gdkWindow && gtk_widget_get_mapped(window)
                            ? gdk_display_get_monitor_at_window(display, gdkWindow)
                            : PrimaryMonitor(display);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

std::vector<Display> GtkPlatform::Displays() const {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  std::vector<Display> displays;
  GdkDisplay* display = toolkitStarted_ ? gdk_display_get_default() : nullptr;
  if (!display) return displays;
  const GdkPoint origin = ScreenOrigin();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, workArea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workArea);
    displays.push_back({Moved(geometry, origin), Moved(workArea, origin)});
  }
  return displays;
}

Display GtkPlatform::PrimaryDisplay() const {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  GdkMonitor* primary = toolkitStarted_ ? PrimaryMonitor(gdk_display_get_default()) : nullptr;
  if (!primary) return {};
  const GdkPoint origin = ScreenOrigin();
  GdkRectangle geometry, workArea;
  gdk_monitor_get_geometry(primary, &geometry);
  gdk_monitor_get_workarea(primary, &workArea);
  return {Moved(geometry, origin), Moved(workArea, origin)};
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
  services_.insert_or_assign(std::move(name), std::move(dispatch));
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

void GtkPlatform::startQuit() {
  if (quitting_) return;
  quitting_ = true;
  // From here on nothing new is accepted.
  queue_.Close();
  for (const auto& handler : beforeQuit_) handler();
  const auto windows = windows_;
  for (const auto& window : windows) window->CloseForQuit();
  spare_.reset();
  for (const auto& handler : willQuit_) handler();
  if (loop_) g_main_loop_quit(loop_.get());
}

void GtkPlatform::fireWake() {
  for (const auto& handler : wakeHandlers_) handler();
}

WebKitWebView* GtkPlatform::RelatedView() const {
  for (const auto& window : windows_) {
    if (window->View()) return window->View();
  }
  return nullptr;
}

void GtkPlatform::KeepSpare(std::unique_ptr<SpareWindow> spare) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (quitting_) return;  // destroyed here and now
  spare_ = std::move(spare);
}

void GtkPlatform::TrimHeapSoon() {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  if (trimQueued_ || quitting_) return;
  // Loading a page or closing a window frees most of what it took, but glibc
  // keeps the freed pages for later use: at start that was some 1.7 MiB of the
  // main process that a program idling for hours never used again.
  trimQueued_ = queue_.Post([this] {
    trimQueued_ = false;
    malloc_trim(0);
  });
}

void GtkPlatform::WindowClosed(const GtkWindowImpl& window) {
  TrimHeapSoon();
  std::erase_if(windows_, [&](const auto& open) { return open.get() == &window; });
  if (!windows_.empty() || quitting_) return;
  if (allWindowsClosed_.empty()) {
    Quit();
    return;
  }
  for (const auto& handler : allWindowsClosed_) handler();
}

void GtkPlatform::HandleCall(const GtkWindowImpl& window, std::string method, std::string argsJson,
                             WebKitScriptMessageReply* reply, JSCContext* context) {
  CALMORA_ASSERT_MAIN_THREAD(*this);
  auto pending = std::make_unique<PendingCall>(reply, context);
  // Only the app's own pages may reach the service.
  if (!IsAppPageUri(window.Uri())) {
    pending->Settle(Fail("calls are accepted only from the app's own pages"));
    return;
  }
  const auto dot = method.find('.');
  const auto service = dot == std::string::npos
                           ? services_.end()
                           : services_.find(std::string_view(method).substr(0, dot));
  if (service == services_.end()) {
    pending->Settle(Fail("no such method: " + utf8::Excerpt(method)));
    return;
  }
  if (quitting_) {
    pending->Settle(Fail("the application is quitting"));
    return;
  }
  const std::uint64_t id = ++lastCallId_;
  pendingCalls_.emplace(id, std::move(pending));
  // A change is answered once it is saved, after this returns; the rest
  // during the call.
  SafeDispatch(service->second, method, argsJson,
               [this, id](Result<std::string> result) { settleCall(id, result); });
}

void GtkPlatform::settleCall(std::uint64_t id, const Result<std::string>& result) {
  const auto found = pendingCalls_.find(id);
  if (found == pendingCalls_.end()) return;
  const std::unique_ptr<PendingCall> call = std::move(found->second);
  pendingCalls_.erase(found);
  call->Settle(result);
}

void GtkPlatform::finishCalls() {
  // Changes whose saves had not come back: their pages are closed, but each
  // reply is settled all the same.
  const auto calls = std::move(pendingCalls_);
  pendingCalls_.clear();
  for (const auto& [id, call] : calls) call->Settle(Fail("the application is quitting"));
}

std::unique_ptr<Shell> CreateShell() { return std::make_unique<GtkPlatform>(); }

}  // namespace calmora::shell::gtk
