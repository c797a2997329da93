#include "shell/gtk/windows/window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "shell/gtk/pages/pages.h"
#include "shell/gtk/windows/web_engine.h"

namespace calmora::shell::gtk {
namespace {

// Arguments arrive as named values; no script text is ever built from data.
constexpr char kEmitBody[] =
    "const emit = window.__calmoraEmit;\n"
    "if (typeof emit === 'function') emit(name, payload);";

std::string StringProperty(JSCValue* object, const char* name) {
  std::string text;
  const auto value = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  if (value && jsc_value_is_string(value.get())) {
    char* chars = jsc_value_to_string(value.get());
    text = chars;
    g_free(chars);
  }
  return text;
}

int IntProperty(JSCValue* object, const char* name) {
  int number = 0;
  const auto value = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  if (value && jsc_value_is_number(value.get())) {
    const double d = jsc_value_to_double(value.get());
    if (d >= 0 && d < 1e6) number = static_cast<int>(d);
  }
  return number;
}

std::string PageAddress(std::string_view page) {
  std::string address(kPageOrigin);
  if (!page.starts_with('/')) address += '/';
  address += page;
  return address;
}

gboolean RefuseContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
  return TRUE;
}

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// The pixels of `shape` in a width x height window, drawn without
// anti-aliasing (a window shape is all or nothing per pixel).
cairo_region_t* ShapeRegion(int width, int height, const WindowShape& shape) {
  const double top = std::clamp(shape.top, 0, std::max(height - 1, 0));
  const double body = height - top;
  const double r = std::min({double(shape.cornerRadius), width / 2.0, body / 2.0});
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - r, top + r, r, -G_PI / 2, 0);
  cairo_arc(cr, width - r, height - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, height - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, top + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  if (shape.arrowHalfWidth > 0 && top > 0) {
    const double middle = shape.arrowX >= 0 ? shape.arrowX : width / 2.0;
    cairo_move_to(cr, middle - shape.arrowHalfWidth, top + 1);
    cairo_line_to(cr, middle, 0);
    cairo_line_to(cr, middle + shape.arrowHalfWidth, top + 1);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

}  // namespace

SpareWindow::SpareWindow(const WindowOptions& options, GtkWidget* window, WebKitWebView* view,
                         GObjectPtr<WebKitUserContentManager> manager)
    : options_(options), window_(window), view_(view), manager_(std::move(manager)) {
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

SpareWindow::~SpareWindow() {
  if (!window_) return;
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_widget_destroy(std::exchange(window_, nullptr));
}

bool SpareWindow::Fits(const WindowOptions& options) const {
  if (!window_ || !options.reuse) return false;
  WindowOptions kept = options_;
  WindowOptions asked = options;
  kept.page = asked.page = "";
  kept.x = asked.x = std::nullopt;
  kept.y = asked.y = std::nullopt;
  return kept == asked;
}

GtkWindowImpl::GtkWindowImpl(GtkPlatform& platform, const WindowOptions& options,
                             std::unique_ptr<SpareWindow> spare)
    : platform_(platform),
      options_(options),
      width_(options.width),
      height_(options.height),
      shape_(options.shape) {
  // The platform hands over a spare only when it fits these options.
  const bool reused = spare != nullptr;
  if (reused) {
    adopt(*spare);
  } else {
    build();
  }
  connect();
  // A new content manager opens its channels once its signals are connected.
  if (!reused) WebEngine::RegisterChannels(manager_.get());
}

void GtkWindowImpl::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_default_size(window, options_.width > 0 ? options_.width : -1,
                              options_.height > 0 ? options_.height : -1);
  if (options_.x && options_.y) {
    const GdkPoint origin = platform_.ScreenOrigin();
    gtk_window_move(window, *options_.x + origin.x, *options_.y + origin.y);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  GdkGeometry limits{};
  int mask = 0;
  if (options_.minWidth > 0 || options_.minHeight > 0) {
    limits.min_width = std::max(options_.minWidth, 1);
    limits.min_height = std::max(options_.minHeight, 1);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (options_.maxWidth > 0 || options_.maxHeight > 0) {
    limits.max_width = options_.maxWidth > 0 ? options_.maxWidth : G_MAXSHORT;
    limits.max_height = options_.maxHeight > 0 ? options_.maxHeight : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(mask));

  gtk_window_set_decorated(window, !options_.frameless);
  gtk_window_set_resizable(window, options_.resizable);
  gtk_window_set_deletable(window, options_.closable);
  gtk_window_set_keep_above(window, options_.alwaysOnTop || options_.panel);
  gtk_window_set_skip_taskbar_hint(window, options_.skipTaskbar || options_.panel);
  if (options_.panel) {
    // On every workspace, out of the pager; the type hint is settled at the
    // first show, when it is known whether the panel takes the focus.
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (options_.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  const WebEngine& engine = platform_.Engine();
  manager_ = engine.NewContentManager();

  // The view is owned by the window it is added to.
  view_ = engine.NewView(platform_.RelatedView(), manager_.get());
  if (options_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "context-menu", G_CALLBACK(&RefuseContextMenu), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&DenyPermission), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

// Everything the options set is as they ask already (the spare fits them); what
// the previous window changed since goes back: its size, its place.
void GtkWindowImpl::adopt(SpareWindow& spare) {
  g_object_remove_weak_pointer(G_OBJECT(spare.window_),
                               reinterpret_cast<gpointer*>(&spare.window_));
  window_ = std::exchange(spare.window_, nullptr);
  view_ = std::exchange(spare.view_, nullptr);
  manager_ = std::move(spare.manager_);
  GtkWindow* window = GTK_WINDOW(window_);
  if (options_.width > 0 && options_.height > 0) {
    gtk_window_resize(window, options_.width, options_.height);
  }
  if (options_.x && options_.y) {
    const GdkPoint origin = platform_.ScreenOrigin();
    gtk_window_move(window, *options_.x + origin.x, *options_.y + origin.y);
  } else {
    Center();
  }
}

void GtkWindowImpl::connect() {
  g_signal_connect(manager_.get(), "script-message-with-reply-received::calmora",
                   G_CALLBACK(&GtkWindowImpl::onCallMessage), this);
  g_signal_connect(manager_.get(), "script-message-with-reply-received::calmoraReport",
                   G_CALLBACK(&GtkWindowImpl::onReportMessage), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::onLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::onDecidePolicy), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&GtkWindowImpl::onWebProcessTerminated), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::onDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::onDestroy), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWindowImpl::onFocusOut), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWindowImpl::onConfigure), this);
  g_signal_connect(window_, "realize", G_CALLBACK(&GtkWindowImpl::onRealize), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkWindowImpl::onMapEvent), this);
  g_signal_connect(gtk_widget_get_screen(window_), "composited-changed",
                   G_CALLBACK(&GtkWindowImpl::onCompositedChanged), this);
}

GtkWindowImpl::~GtkWindowImpl() {
  // Only a window that never closed still has toolkit objects; the platform
  // holds every open window, so that happens only when the platform itself
  // goes, on the main thread.
  if (revealTimer_) g_source_remove(revealTimer_);
  if (window_) {
    GtkWidget* window = window_;
    disconnect();
    gtk_widget_destroy(window);
  }
}

void GtkWindowImpl::disconnect() {
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_.get(), this);
}

void GtkWindowImpl::Load() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!view_) return;
  const std::string address = PageAddress(options_.page);
  webkit_web_view_load_uri(view_, address.c_str());
}

void GtkWindowImpl::OnReadyToShow(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  readyToShow_ = std::move(handler);
}
void GtkWindowImpl::OnClosed(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  closed_ = std::move(handler);
}
void GtkWindowImpl::OnCloseRequested(std::function<bool()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  closeRequested_ = std::move(handler);
}
void GtkWindowImpl::OnBlur(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  blur_ = std::move(handler);
}
void GtkWindowImpl::OnResized(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  resized_ = std::move(handler);
}

void GtkWindowImpl::prepareFirstShow(bool takesFocus) {
  if (gtk_widget_get_mapped(window_)) return;
  GtkWindow* window = GTK_WINDOW(window_);
  if (options_.panel) {
    gtk_window_set_type_hint(
        window, takesFocus ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }
  // A panel shown without the focus never takes it, not even on a click; the
  // click still reaches the page, so its buttons work at the first press.
  gtk_window_set_accept_focus(window, takesFocus || !options_.panel);
  gtk_window_set_focus_on_map(window, takesFocus);
}

void GtkWindowImpl::ShowInactive() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  prepareFirstShow(false);
  if (gtk_widget_get_visible(window_)) {
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) gdk_window_raise(gdkWindow);
    return;
  }
  beginReveal();
  gtk_widget_show(window_);
}

void GtkWindowImpl::Show() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  prepareFirstShow(true);
  if (!gtk_widget_get_visible(window_)) beginReveal();
  gtk_widget_show(window_);
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // A current timestamp keeps the window manager's focus-stealing prevention
  // from refusing the focus.
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) time = gdk_x11_get_server_time(gdkWindow);
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

void GtkWindowImpl::Hide() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  gtk_widget_hide(window_);
  endReveal();
}

// A web view draws its page only once it is on screen, a frame or more after
// its window has mapped; until then the window would show nothing, or
// whatever was behind it. So a window is shown uncovered only once its page
// reports a painted frame (or after kRevealTimeoutMs, should the report never
// come): until then it is transparent to the compositing manager, or cut to
// nothing where there is none.
void GtkWindowImpl::beginReveal() {
  endReveal();
  revealing_ = true;
  if (gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
    gtk_widget_set_opacity(window_, 0);
  } else {
    updateShape();
  }
  revealTimer_ = g_timeout_add(
      kRevealTimeoutMs,
      [](gpointer self) -> gboolean {
        auto* window = static_cast<GtkWindowImpl*>(self);
        window->revealTimer_ = 0;
        window->endReveal();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindowImpl::endReveal() {
  if (revealTimer_) g_source_remove(revealTimer_);
  revealTimer_ = 0;
  if (!revealing_ || !window_) return;
  revealing_ = false;
  gtk_widget_set_opacity(window_, 1);
  updateShape();
  gtk_widget_queue_draw(window_);
  uncoveredAt_ = g_get_monotonic_time();
}

void GtkWindowImpl::Close() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  if (options_.reuse && !platform_.IsQuitting()) {
    keepForReuse();
  } else {
    gtk_widget_destroy(window_);  // onDestroy runs now
  }
}

// Closes without destroying: the window hides, its page gives way to a blank
// one (so that its document, scripts and drawings go from the web process
// and the next page never shows what this one drew), and the platform keeps
// the objects for the next window opened with the same options.
void GtkWindowImpl::keepForReuse() {
  auto keep = shared_from_this();
  disconnect();
  gtk_widget_hide(window_);
  webkit_web_view_load_uri(view_, "about:blank");
  platform_.KeepSpare(std::make_unique<SpareWindow>(options_, window_, view_, std::move(manager_)));
  finishClose();
}

void GtkWindowImpl::CloseForQuit() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  if (closeRequested_) {
    auto handler = closeRequested_;
    (void)handler();
  }
  Close();
}

bool GtkWindowImpl::IsVisible() const {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  return window_ && gtk_widget_get_visible(window_);
}

Rect GtkWindowImpl::Bounds() const {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return {};
  const GdkPoint origin = platform_.ScreenOrigin();
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (gdkWindow && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    return {frame.x - origin.x, frame.y - origin.y, frame.width, frame.height};
  }
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {x - origin.x, y - origin.y, width, height};
}

void GtkWindowImpl::SetPosition(int x, int y) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  const GdkPoint origin = platform_.ScreenOrigin();
  gtk_window_move(GTK_WINDOW(window_), x + origin.x, y + origin.y);
}

void GtkWindowImpl::SetContentSize(int width, int height) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_ || width <= 0 || height <= 0) return;
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  // A window that fits its content takes the content's height again at
  // once: the page reports a height only when it changes.
  if (contentHeight_ > 0) fitHeight(contentHeight_);
}

void GtkWindowImpl::Center() {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdkWindow ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                  : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle screen;
  gdk_monitor_get_geometry(monitor, &screen);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_move(GTK_WINDOW(window_), screen.x + (screen.width - width) / 2,
                  screen.y + (screen.height - height) / 2);
}

void GtkWindowImpl::SetShape(const WindowShape& shape) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (shape == shape_) return;
  shape_ = shape;
  updateShape();
}

std::string GtkWindowImpl::Uri() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void GtkWindowImpl::Deliver(const std::shared_ptr<const PageEvent>& event) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (!window_) return;
  if (pageReady_) {
    send(*event);
    return;
  }
  held_.push_back(event);
  if (held_.size() > kMaxHeldEvents) held_.pop_front();
}

void GtkWindowImpl::send(const PageEvent& event) {
  // Never to a page of another origin, and only text a JS string can hold.
  if (!IsAppPageUri(Uri())) return;
  if (!utf8::Valid(event.name, utf8::Nul::kRefused) ||
      !utf8::Valid(event.payload, utf8::Nul::kRefused)) {
    return;
  }
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "name", g_variant_new_string(event.name.c_str()));
  g_variant_dict_insert_value(&dict, "payload", g_variant_new_string(event.payload.c_str()));
  const auto arguments = VariantPtr::Adopt(g_variant_ref_sink(g_variant_dict_end(&dict)));
  webkit_web_view_call_async_javascript_function(view_, kEmitBody, -1, arguments.get(), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void GtkWindowImpl::pageReady() {
  if (pageReady_ || !window_) return;
  pageReady_ = true;
  platform_.TrimHeapSoon();
  auto held = std::move(held_);
  held_.clear();
  for (const auto& event : held) send(*event);
}

void GtkWindowImpl::fireReadyToShow() {
  if (readyFired_ || !window_) return;
  readyFired_ = true;
  if (!readyToShow_) return;
  auto keep = shared_from_this();
  auto handler = readyToShow_;
  handler();
}

void GtkWindowImpl::fitHeight(int contentHeight) {
  if (!options_.fitContent || !window_ || contentHeight <= 0) return;
  contentHeight_ = contentHeight;
  const GdkRectangle area = platform_.WorkAreaFor(window_);
  int height = std::min(contentHeight, std::max(area.height, 1));
  if (options_.maxHeight > 0) height = std::min(height, options_.maxHeight);
  if (options_.minHeight > 0) height = std::max(height, options_.minHeight);
  int width = 0, current = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &current);
  if (options_.maxWidth > 0) width = std::min(width, options_.maxWidth);
  if (options_.minWidth > 0) width = std::max(width, options_.minWidth);
  gtk_window_resize(GTK_WINDOW(window_), width, std::max(height, 1));
}

void GtkWindowImpl::requestClose() {
  if (!window_ || !options_.closable) return;
  bool allowed = true;
  auto keep = shared_from_this();
  if (closeRequested_) {
    auto handler = closeRequested_;
    allowed = handler();
  }
  if (allowed) Close();
}

void GtkWindowImpl::report(JSCValue* value) {
  if (!window_ || !jsc_value_is_object(value) || !IsAppPageUri(Uri())) return;
  const std::string kind = StringProperty(value, "kind");
  if (kind == "ready") {
    fitHeight(IntProperty(value, "height"));
    pageReady();
    fireReadyToShow();
  } else if (kind == "height") {
    fitHeight(IntProperty(value, "value"));
  } else if (kind == "painted") {
    endReveal();
  } else if (kind == "escape") {
    if (options_.panel) requestClose();
  }
}

gboolean GtkWindowImpl::onCallMessage(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  // Both texts are taken byte for byte (see PageString): a name or arguments
  // cut short at a NUL would run a call the page never made. Arguments left
  // out count as none; arguments that are no string fail as text that is no
  // JSON array.
  std::string method;
  std::string args = "[]";
  if (jsc_value_is_object(value)) {
    const auto name = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(value, "method"));
    method = PageString(name.get()).value_or("");
    const auto given = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(value, "args"));
    if (given && !jsc_value_is_undefined(given.get())) args = PageString(given.get()).value_or("");
  }
  window->platform_.HandleCall(*window, std::move(method), std::move(args), reply,
                               jsc_value_get_context(value));
  return TRUE;
}

gboolean GtkWindowImpl::onReportMessage(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->report(value);
  return TRUE;  // the page gets undefined
}

void GtkWindowImpl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  // A new document: hold events until it reports itself ready. The window
  // is shown on that report too, not when loading finishes: by then the
  // page's scripts may not have drawn anything yet.
  if (event == WEBKIT_LOAD_STARTED) window->pageReady_ = false;
}

gboolean GtkWindowImpl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && IsAppPageUri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Show what the pages consist of; never start a download.
      if (webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowImpl::onWebProcessTerminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page would leave an empty window: load it again.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

gboolean GtkWindowImpl::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->requestClose();
  return TRUE;  // closing, when allowed, has already happened
}

void GtkWindowImpl::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  auto keep = window->shared_from_this();
  window->disconnect();
  window->finishClose();
}

void GtkWindowImpl::finishClose() {
  if (revealTimer_) g_source_remove(revealTimer_);
  revealTimer_ = 0;
  revealing_ = false;
  // Everything of the toolkit goes now, on the main thread: the last handle
  // may be released on any thread later.
  manager_.reset();
  window_ = nullptr;
  view_ = nullptr;
  held_.clear();
  if (closed_) {
    auto handler = closed_;
    handler();
  }
  platform_.WindowClosed(*this);
}

gboolean GtkWindowImpl::onFocusOut(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (window->blur_ && gtk_widget_get_visible(widget)) {
    auto keep = window->shared_from_this();
    auto handler = window->blur_;
    handler();
  }
  return FALSE;
}

gboolean GtkWindowImpl::onConfigure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  const GdkEventConfigure& configure = event->configure;
  if (configure.width == window->width_ && configure.height == window->height_) return FALSE;
  window->width_ = configure.width;
  window->height_ = configure.height;
  window->updateShape();
  if (window->resized_) {
    auto keep = window->shared_from_this();
    auto handler = window->resized_;
    handler();
  }
  return FALSE;
}

void GtkWindowImpl::onRealize(GtkWidget* widget, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->updateShape();
  const WindowOptions& options = window->options_;
  int functions = 0;
  if (options.movable) functions |= GDK_FUNC_MOVE;
  if (options.resizable) functions |= GDK_FUNC_RESIZE;
  if (options.closable) functions |= GDK_FUNC_CLOSE;
  if (options.minimizable && !options.panel) functions |= GDK_FUNC_MINIMIZE;
  if (options.maximizable && !options.panel) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(functions));
}

gboolean GtkWindowImpl::onMapEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->mappedAt_ = g_get_monotonic_time();
  return FALSE;
}

void GtkWindowImpl::onCompositedChanged(GdkScreen*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->updateShape();
}

void GtkWindowImpl::updateShape() {
  if (!window_) return;
  // With a compositing manager the page's own rounded corners show through;
  // without one, the transparent parts would be drawn black, so the window
  // itself is cut to the outline the page paints (to nothing while it waits
  // for its first frame).
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  const bool outlined = options_.transparent && shape_.cornerRadius > 0;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  cairo_region_t* region = nullptr;
  if (!composited && revealing_) {
    region = cairo_region_create();
  } else if (!composited && outlined && width > 0 && height > 0) {
    region = ShapeRegion(width, height, shape_);
  }
  if (!region) {
    if (shaped_) gtk_widget_shape_combine_region(window_, nullptr);
    shaped_ = false;
    return;
  }
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
  shaped_ = true;
}

}  // namespace calmora::shell::gtk
