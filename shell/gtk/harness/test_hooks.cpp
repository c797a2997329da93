/*
 * Runs the end-to-end harness's control channel: a Unix socket service that reads one JSON request
 * per line from each connection and answers with one JSON line. InstallTestHooks creates the hooks
 * and starts them listening. It records them in the static instance that the asynchronous
 * callbacks look up, can speed up the platform's and the attention watch's timings, and subscribes
 * to returns. Each connection gets an id; readNext starts one asynchronous line read, onLine
 * passes the text to handle, which dispatches through the Ops table, and answer writes the reply
 * and only then starts the next read. Requests on one connection are therefore answered in order.
 * Callbacks that arrive after the hooks are gone find instance null and stop.
 */
#include "shell/gtk/harness/test_hooks.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/attention/attention.h"
#include "shell/gtk/core/platform.h"
#include "shell/gtk/tray/tray.h"
#include "shell/gtk/windows/window.h"

namespace calmora::shell::gtk {

using json = nlohmann::json;

namespace {

// This process's resident memory (VmRSS), KiB; 0 when unreadable.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  // Reads word by word until the VmRSS: label and takes the number after it, leaving the unit
  // unread; a failed open or a missing label ends the loop with 0.
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

}  // namespace

class TestHooks : public std::enable_shared_from_this<TestHooks> {
 public:
  explicit TestHooks(GtkPlatform& platform) : platform_(platform) {}
  // Clears instance first, so pending read and eval callbacks drop their results instead of
  // reaching this object. Stopping the service and closing the listener end new connections before
  // each client is released.
  ~TestHooks() {
    if (instance == this) instance = nullptr;
    if (service_) {
      g_socket_service_stop(service_.get());
      g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    }
    for (auto& [id, client] : clients_) release(client);
  }

  // Removes any socket file left at path first, because binding a Unix socket to an existing path
  // fails.
  bool Listen(const char* path) {
    g_unlink(path);
    service_ = GObjectPtr<GSocketService>::Adopt(g_socket_service_new());
    const auto address = GObjectPtr<GSocketAddress>::Adopt(g_unix_socket_address_new(path));
    ErrorPtr error;
    const bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                                  G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                  nullptr, nullptr, error.out());
    if (!ok) {
      g_printerr("calmora: test hooks cannot listen on %s: %s\n", path, error.message());
      return false;
    }
    // The handler gets this as its data; the destructor stops and closes the service.
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(&TestHooks::onIncoming), this);
    g_socket_service_start(service_.get());
    return true;
  }

 private:
  // One connection, with the line reader over its input stream.
  struct Client {
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> in;
  };

  // Drops the reader before closing the stream pair, then drops the connection reference; close
  // errors are ignored.
  static void release(Client& client) {
    client.in.reset();
    g_io_stream_close(G_IO_STREAM(client.connection.get()), nullptr, nullptr);
    client.connection.reset();
  }

  // Ids start at 1 and only grow, so a late callback's id does not match a newer client. Share
  // keeps the connection in clients_ after the signal returns; TRUE marks it handled.
  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                             gpointer self) {
    auto* hooks = static_cast<TestHooks*>(self);
    const guint id = ++hooks->nextId_;
    Client client;
    client.connection = GObjectPtr<GSocketConnection>::Share(connection);
    client.in = GObjectPtr<GDataInputStream>::Adopt(
        g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
    hooks->clients_.emplace(id, std::move(client));
    hooks->readNext(id);
    return TRUE;
  }

  // A client removed meanwhile has no entry, so no read starts. The read carries the id rather
  // than a pointer, because the map entry may be gone by the time it finishes.
  void readNext(guint id) {
    auto found = clients_.find(id);
    if (found == clients_.end()) return;
    g_data_input_stream_read_line_async(found->second.in.get(), G_PRIORITY_DEFAULT, nullptr,
                                        &TestHooks::onLine, GUINT_TO_POINTER(id));
  }

  // The one live TestHooks, set by InstallTestHooks and cleared by the destructor; the static
  // callbacks reach the object only through it.
  static TestHooks* instance;

  // A null line means end of stream or a failed or non-UTF-8 read, and the client is then released
  // and erased. Otherwise the line, without its newline, becomes one request.
  static void onLine(GObject* source, GAsyncResult* result, gpointer data) {
    const guint id = GPOINTER_TO_UINT(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                           &length, nullptr);
    // The line is still freed when no hooks remain.
    if (!instance) {
      g_free(line);
      return;
    }
    if (!line) {
      auto found = instance->clients_.find(id);
      if (found != instance->clients_.end()) {
        release(found->second);
        instance->clients_.erase(found);
      }
      return;
    }
    std::string request(line, length);
    g_free(line);
    instance->handle(id, request);
  }

  // Writes the reply synchronously on the main thread, ignoring write errors, then starts the next
  // read, so a client's next request is not read until its current one is answered.
  void answer(guint id, const json& reply) {
    auto found = clients_.find(id);
    if (found == clients_.end()) return;
    const std::string text = reply.dump() + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(found->second.connection.get()));
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    readNext(id);
  }

  static json fail(const std::string& message) { return {{"ok", false}, {"error", message}}; }

  static json rect(const Rect& r) {
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
  }

  // Walks every window and keeps the last open match, so of two open windows with the same title,
  // the later one in Windows() wins.
  std::shared_ptr<GtkWindowImpl> findWindow(const std::string& title) const {
    std::shared_ptr<GtkWindowImpl> found;
    for (const auto& window : platform_.Windows()) {
      if (!window->IsClosed() && window->Options().title == title) found = window;
    }
    return found;
  }

  // One request's handler: answers it, now or later.
  using Op = void (TestHooks::*)(guint id, const json& request);

  // Built once, on the first call. Each op must answer its id, now or from a later callback,
  // because only answer starts the next read on that connection.
  static const std::map<std::string, Op, std::less<>>& Ops() {
    static const std::map<std::string, Op, std::less<>> ops = {
        {"windows", &TestHooks::opWindows},
        {"tray", &TestHooks::opTray},
        {"displays", &TestHooks::opDisplays},
        {"eval", &TestHooks::opEval},
        {"open", &TestHooks::opOpen},
        {"broadcast", &TestHooks::opBroadcast},
        {"stats", &TestHooks::opStats},
        {"trim", &TestHooks::opTrim},
        {"ping", &TestHooks::opPing},
        {"stall", &TestHooks::opStall},
        {"suspend", &TestHooks::opSuspend},
        {"quit", &TestHooks::opQuit},
        {"presence", &TestHooks::opPresence},
        {"quiet", &TestHooks::opQuiet},
        {"onceActive", &TestHooks::opOnceActive},
        {"onceQuietEnds", &TestHooks::opOnceQuietEnds},
        {"attention", &TestHooks::opAttention},
    };
    return ops;
  }

  // Parse errors and json errors from any op, such as a missing or wrongly typed field, become
  // {"ok":false} replies. Example: {"op":"nope"} answers "unknown op: nope". A line without an op
  // looks up the empty name and fails the same way, and a non-object line makes value throw.
  void handle(guint id, const std::string& text) {
    json request;
    try {
      request = json::parse(text);
    } catch (const json::exception& e) {
      answer(id, fail(e.what()));
      return;
    }
    try {
      const std::string op = request.value("op", "");
      const auto found = Ops().find(op);
      if (found == Ops().end()) {
        answer(id, fail("unknown op: " + op));
        return;
      }
      (this->*found->second)(id, request);
    } catch (const json::exception& e) {
      answer(id, fail(e.what()));
    }
  }

  // Closed windows are skipped; xid is 0 for a widget that has no GdkWindow yet, that is, one not
  // yet realized.
  void opWindows(guint id, const json&) {
    json windows = json::array();
    for (const auto& window : platform_.Windows()) {
      if (window->IsClosed()) continue;
      json item = rect(window->Bounds());
      item["title"] = window->Options().title;
      item["uri"] = window->Uri();
      item["visible"] = window->IsVisible();
      GdkWindow* gdkWindow = gtk_widget_get_window(window->Widget());
      item["xid"] = gdkWindow ? gdk_x11_window_get_xid(gdkWindow) : 0;
      item["mappedAt"] = window->MappedAt();
      item["uncoveredAt"] = window->UncoveredAt();
      item["holdsPointer"] = window->HoldsPointer();
      windows.push_back(item);
    }
    answer(id, {{"ok", true}, {"windows", windows}});
  }

  void opTray(guint id, const json&) {
    json trays = json::array();
    for (const auto& tray : platform_.Trays()) {
      trays.push_back({{"busName", tray->BusName()},
                       {"registered", tray->Registered()},
                       {"embedded", tray->Embedded()},
                       {"clickedAt", tray->ClickedAt()}});
    }
    answer(id, {{"ok", true}, {"trays", trays}});
  }

  void opDisplays(guint id, const json&) {
    json displays = json::array();
    for (const auto& d : platform_.Displays()) {
      displays.push_back({{"bounds", rect(d.bounds)}, {"workArea", rect(d.workArea)}});
    }
    const Display primary = platform_.PrimaryDisplay();
    answer(id,
           {{"ok", true},
            {"primary", {{"bounds", rect(primary.bounds)}, {"workArea", rect(primary.workArea)}}},
            {"displays", displays}});
  }

  // The reply comes from onEval. The length -1 makes WebKit measure the script up to its NUL, and
  // no arguments, world or source address are passed.
  void opEval(guint id, const json& request) {
    auto window = findWindow(request.value("title", ""));
    if (!window || !window->View()) {
      answer(id, fail("no such window"));
      return;
    }
    const std::string script = request.value("script", "");
    webkit_web_view_call_async_javascript_function(window->View(), script.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, &TestHooks::onEval,
                                                   GUINT_TO_POINTER(id));
  }

  // Absent fields give a 340×400 window titled Test showing /, with no width limits (0), shown,
  // framed and opaque. x and y are set only when given; a wrongly typed field throws, and the
  // request fails.
  static WindowOptions OptionsFrom(const json& o) {
    WindowOptions options;
    options.title = o.value("title", "Test");
    options.page = o.value("page", "/");
    options.width = o.value("width", 340);
    options.height = o.value("height", 400);
    if (o.contains("x")) options.x = o["x"].get<int>();
    if (o.contains("y")) options.y = o["y"].get<int>();
    options.minWidth = o.value("minWidth", 0);
    options.maxWidth = o.value("maxWidth", 0);
    options.fitContent = o.value("fitContent", false);
    options.hidden = o.value("hidden", false);
    options.frameless = o.value("frameless", false);
    options.transparent = o.value("transparent", false);
    options.shape.cornerRadius = o.value("cornerRadius", 0);
    options.shape.top = o.value("shapeTop", 0);
    options.shape.arrowHalfWidth = o.value("arrowHalfWidth", 0);
    options.alwaysOnTop = o.value("alwaysOnTop", false);
    options.panel = o.value("panel", false);
    return options;
  }

  // showInactive is read from the options object, not from the request, and is applied only after
  // the window has opened.
  void opOpen(guint id, const json& request) {
    const json o = request.value("options", json::object());
    const WindowOptions options = OptionsFrom(o);
    const bool inactive = o.value("showInactive", false);
    auto window = platform_.OpenWindow(options);
    if (!window) {
      answer(id, fail("cannot open a window"));
      return;
    }
    if (inactive) window->ShowInactive();
    answer(id, {{"ok", true}});
  }

  void opBroadcast(guint id, const json& request) {
    // payload must be a JSON string that holds JSON text and defaults to the text null; any other
    // type makes value throw, so the request fails.
    platform_.Broadcast(request.value("event", ""), request.value("payload", "null"));
    answer(id, {{"ok", true}});
  }

  // now lets the harness measure firstBroadcast against the same monotonic clock.
  void opStats(guint id, const json&) {
    answer(id, {{"ok", true},
                {"firstBroadcast", platform_.FirstBroadcastTime()},
                {"now", g_get_monotonic_time()},
                {"engine", platform_.EngineStarted()},
                {"prewarmed", platform_.Prewarmed()}});
  }

  void opTrim(guint id, const json&) {
    // What trimming the C heap now would give back: little when the
    // program has trimmed it itself.
    const long before = ResidentKiB();
    // Trimming with padding 0; the difference of the two VmRSS readings is reported and can be
    // zero, or negative if memory grew in between.
    malloc_trim(0);
    answer(id, {{"ok", true}, {"releasedKiB", before - ResidentKiB()}});
  }

  void opPing(guint id, const json&) {
    // Through the main-thread queue, so the answer comes after every step
    // queued before it (start-up's ready steps among them).
    if (!platform_.Post([this, id] { answer(id, {{"ok", true}}); })) {
      // A false Post means the step will never run, so the answer is given at once instead.
      answer(id, fail("quitting"));
    }
  }

  void opStall(guint id, const json& request) {
    // Answers first: once the harness has the answer, the main thread is
    // blocked for the whole time asked.
    answer(id, {{"ok", true}});
    // An absent ms, or 0, means no stall. Example: "ms":250 answers first, then sleeps 250 000
    // microseconds.
    g_usleep(static_cast<gulong>(request.value("ms", 0)) * 1000);
  }

  void opSuspend(guint id, const json& request) {
    // The answer is written only after SuspendForTests returns.
    platform_.SuspendForTests(std::chrono::milliseconds(request.value("ms", 0)));
    answer(id, {{"ok", true}});
  }

  void opQuit(guint id, const json&) {
    // Quit is requested first; the synchronous write still sends the answer before this op
    // returns.
    platform_.Quit();
    answer(id, {{"ok", true}});
  }

  void opPresence(guint id, const json&) {
    const Presence presence = platform_.CurrentPresence();
    // idle is sent as the raw count of presence.idle.
    answer(id, {{"ok", true}, {"idle", presence.idle.count()}, {"locked", presence.locked}});
  }

  void opQuiet(guint id, const json&) {
    // Every Quiet value not named below, None included, reads as "none".
    const Quiet quiet = platform_.CurrentQuiet();
    answer(id, {{"ok", true},
                {"quiet", quiet == Quiet::FullScreen     ? "full-screen"
                          : quiet == Quiet::DoNotDisturb ? "do-not-disturb"
                          : quiet == Quiet::Call         ? "call"
                          : quiet == Quiet::Watching     ? "watching"
                                                         : "none"}});
  }

  void opOnceActive(guint id, const json&) {
    // The handler logs the monotonic microseconds at which it ran; entries accumulate in the order
    // the handlers run.
    platform_.OnceActive([this] { activeAt_.push_back(g_get_monotonic_time()); });
    answer(id, {{"ok", true}});
  }

  void opOnceQuietEnds(guint id, const json&) {
    platform_.OnceQuietEnds([this] { quietEndedAt_.push_back(g_get_monotonic_time()); });
    answer(id, {{"ok", true}});
  }

  // Reports the whole history since start. Nothing is cleared, so later calls see earlier entries
  // too.
  void opAttention(guint id, const json&) {
    json back = json::array();
    for (const auto& [at, away] : back_) back.push_back({{"at", at}, {"away", away}});
    answer(id,
           {{"ok", true}, {"active", activeAt_}, {"quietEnded", quietEndedAt_}, {"back", back}});
  }

  // The finish call runs before the instance check, so the result is always consumed and its value
  // released.
  static void onEval(GObject* source, GAsyncResult* result, gpointer data) {
    const guint id = GPOINTER_TO_UINT(data);
    ErrorPtr error;
    const auto value =
        GObjectPtr<JSCValue>::Adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!instance) return;
    // The script closed its own window (a card's Done): its view went with it
    // before the answer could come back. The script ran; its value is lost.
    if (!value && !gtk_widget_get_parent(GTK_WIDGET(source))) {
      instance->answer(id, {{"ok", true}, {"value", nullptr}, {"closed", true}});
      return;
    }
    if (!value) {
      instance->answer(id, fail(error ? error.message() : "evaluation failed"));
      return;
    }
    // undefined, null JSON text from jsc_value_to_json, and text the parser rejects all answer
    // with value null.
    json reply = {{"ok", true}, {"value", nullptr}};
    if (!jsc_value_is_undefined(value.get())) {
      char* text = jsc_value_to_json(value.get(), 0);
      if (text) {
        try {
          reply["value"] = json::parse(text);
        } catch (const json::exception&) {
        }
        g_free(text);
      }
    }
    instance->answer(id, reply);
  }

  // A friend so that the installer can set the private static instance.
  friend std::shared_ptr<TestHooks> InstallTestHooks(Shell& shell);

  GtkPlatform& platform_;
  GObjectPtr<GSocketService> service_;
  // When the harness's OnceActive and OnceQuietEnds handlers ran, and every
  // return the platform reported (monotonic microseconds; milliseconds away).
  std::vector<std::int64_t> activeAt_;
  std::vector<std::int64_t> quietEndedAt_;
  std::vector<std::pair<std::int64_t, std::int64_t>> back_;
  // Open connections by id; an entry is erased when its line read gives null.
  std::map<guint, Client> clients_;
  // Last id handed out; 0 is never a client's id.
  guint nextId_ = 0;
};

TestHooks* TestHooks::instance = nullptr;

std::shared_ptr<TestHooks> InstallTestHooks(Shell& shell) {
  // An unset or empty CALMORA_TEST_SOCKET, or a path that cannot be bound, gives null and no
  // channel.
  const char* path = std::getenv("CALMORA_TEST_SOCKET");
  if (!path || !*path) return nullptr;
  // The hooks work on the shell through static_cast as a GtkPlatform.
  auto hooks = std::make_shared<TestHooks>(static_cast<GtkPlatform&>(shell));
  if (!hooks->Listen(path)) return nullptr;
  // Set only after listening succeeded, so a failed install leaves instance untouched.
  TestHooks::instance = hooks.get();
  // The harness's faster clock runs the platform's clock and timers, and the
  // presence watch's periods.
  if (const char* text = std::getenv("CALMORA_TEST_TIME_SCALE"); text && *text) {
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    // The whole string must be a number and at least 1; trailing text or a scale below 1 leaves
    // every timing unscaled.
    if (*end == '\0' && scale >= 1) {
      static_cast<GtkPlatform&>(shell).SetTimeScale(scale);
      // Divides a period by the scale and truncates to whole milliseconds. Example: with 60, a 60
      // 000 ms period becomes 1 000 ms and a 30 000 ms one becomes 500 ms.
      const auto scaled = [scale](Millis period) {
        return std::chrono::duration_cast<Millis>(
            std::chrono::duration<double, std::milli>(static_cast<double>(period.count()) / scale));
      };
      // Starts from AttentionTiming's defaults; fields other than the four below keep them.
      AttentionTiming timing;
      timing.awayAtLeast = scaled(timing.awayAtLeast);
      timing.checkEvery = scaled(timing.checkEvery);
      timing.callGrace = scaled(timing.callGrace);
      timing.cameraEvery = scaled(timing.cameraEvery);
      SetAttentionTimingForTests(timing);
    }
  }
  // Every return, from the start: the shell hands the handler on once the
  // toolkit runs.
  shell.OnBack([weak = std::weak_ptr<TestHooks>(hooks)](std::chrono::milliseconds away) {
    // The weak pointer drops returns reported after the hooks are gone; each entry pairs the
    // monotonic microseconds now with the milliseconds away.
    if (auto self = weak.lock()) self->back_.emplace_back(g_get_monotonic_time(), away.count());
  });
  return hooks;
}

}  // namespace calmora::shell::gtk
