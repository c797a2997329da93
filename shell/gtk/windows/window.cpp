#include "shell/gtk/windows/window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string>
#include <utility>

#include "shell/gtk/core/screen.h"
#include "shell/gtk/pages/pages.h"
#include "shell/gtk/windows/shape.h"
#include "shell/gtk/windows/web_engine.h"

namespace calmora::shell::gtk {
namespace {

gboolean RefuseContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
  return TRUE;
}

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// The options' limits are of the sheet; the window has `room` around it.
void SetSizeLimits(GtkWindow* window, const WindowOptions& options, const Margins& room) {
  const int roomWidth = room.left + room.right;
  const int roomHeight = room.top + room.bottom;
  GdkGeometry limits{};
  int mask = 0;
  if (options.minWidth > 0 || options.minHeight > 0) {
    limits.min_width = std::max(options.minWidth, 1) + roomWidth;
    limits.min_height = std::max(options.minHeight, 1) + roomHeight;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (options.maxWidth > 0 || options.maxHeight > 0) {
    limits.max_width = options.maxWidth > 0 ? options.maxWidth + roomWidth : G_MAXSHORT;
    limits.max_height = options.maxHeight > 0 ? options.maxHeight + roomHeight : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(mask));
}

// How the window manager treats the window: its frame, its buttons, where it
// shows.
void SetManners(GtkWindow* window, const WindowOptions& options) {
  gtk_window_set_decorated(window, !options.frameless);
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_deletable(window, options.closable);
  gtk_window_set_keep_above(window, options.alwaysOnTop || options.panel);
  gtk_window_set_skip_taskbar_hint(window, options.skipTaskbar || options.panel);
  if (options.panel) {
    // On every workspace, out of the pager; the type hint is settled at the
    // first show, when it is known whether the panel takes the focus.
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
}

// The page's root element hears whether the screen composites before the
// page's own scripts and styles run (a script at document start runs once the
// root element is there), so its first frame has the right edge.
UserScriptPtr NewCompositedScript(bool composited) {
  const std::string source = std::string("document.documentElement.dataset.composited = '") +
                             (composited ? "true" : "false") + "';";
  const char* allow[] = {"calmora://*/*", nullptr};
  return UserScriptPtr::Adopt(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
}

WebKitUserScript* CompositedScript(bool composited) {
  static const UserScriptPtr yes = NewCompositedScript(true);
  static const UserScriptPtr no = NewCompositedScript(false);
  return composited ? yes.get() : no.get();
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(WindowHost& host, const WindowOptions& options)
    : host_(host),
      options_(options),
      width_(options.width),
      height_(options.height),
      shape_(options.shape) {
  build();
  connect();
  // A new content manager opens its channels once its signals are connected.
  WebEngine::RegisterChannels(manager_.get());
  tellComposited();
}

void GtkWindowImpl::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  room_ = composited() ? shape_.shadowRoom : Margins{};
  gtk_window_set_default_size(
      window, options_.width > 0 ? options_.width + room_.left + room_.right : -1,
      options_.height > 0 ? options_.height + room_.top + room_.bottom : -1);
  if (options_.x && options_.y) {
    const GdkPoint origin = host_.ScreenOrigin();
    gtk_window_move(window, *options_.x + origin.x - room_.left,
                    *options_.y + origin.y - room_.top);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  SetSizeLimits(window, options_, room_);
  SetManners(window, options_);
  if (options_.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  addView();
}

void GtkWindowImpl::addView() {
  WebViewParts parts = host_.NewWebView();
  manager_ = std::move(parts.manager);
  // The view is owned by the window it is added to.
  view_ = parts.view;
  if (options_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "context-menu", G_CALLBACK(&RefuseContextMenu), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&DenyPermission), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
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
  // A press outside comes to the window, which the grab is on; one inside is
  // seen on the view before the page takes it (the view keeps its presses).
  g_signal_connect(window_, "button-press-event", G_CALLBACK(&GtkWindowImpl::onButtonPress), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkWindowImpl::onButtonPress), this);
  g_signal_connect(window_, "grab-broken-event", G_CALLBACK(&GtkWindowImpl::onGrabBroken), this);
  g_signal_connect(gtk_widget_get_screen(window_), "composited-changed",
                   G_CALLBACK(&GtkWindowImpl::onCompositedChanged), this);
}

GtkWindowImpl::~GtkWindowImpl() {
  // Only a window that never closed still has toolkit objects; the platform
  // holds every open window, so that happens only when the platform itself
  // goes, on the main thread.
  if (revealTimer_) g_source_remove(revealTimer_);
  releasePointer();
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

void GtkWindowImpl::OnReadyToShow(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  readyToShow_ = std::move(handler);
}
void GtkWindowImpl::OnClosed(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  closed_ = std::move(handler);
}
void GtkWindowImpl::OnCloseRequested(std::function<bool()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  closeRequested_ = std::move(handler);
}
void GtkWindowImpl::OnBlur(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  blur_ = std::move(handler);
}
void GtkWindowImpl::OnResized(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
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
  CALMORA_ASSERT_MAIN_THREAD(host_);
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
  CALMORA_ASSERT_MAIN_THREAD(host_);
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
  if (options_.panel && !wantsPointer_) {
    wantsPointer_ = true;
    holdPointer();
  }
}

void GtkWindowImpl::Hide() {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_) return;
  releasePointer();
  gtk_widget_hide(window_);
  endReveal();
}

// A panel that takes the focus closes at a click outside it, as GTK's own
// popovers and menus do: while it shows, it holds the seat's pointer, with
// the events on the program's own windows (its page, a card, the XEmbed tray
// icon) reported to them as usual. A click anywhere else comes to the panel
// instead, goes no further and counts as its blur. Waiting for the focus to
// go is not enough: a desktop may give it to nothing on a click on its empty
// background (GNOME does), and the panel would then stay open. The keyboard
// is left alone, so typing and input methods work as in any window.
void GtkWindowImpl::holdPointer() {
  if (grabRetry_) g_source_remove(std::exchange(grabRetry_, 0));
  if (!wantsPointer_ || holdsPointer_ || !window_ || !gtk_widget_get_visible(window_)) return;
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdkWindow || !pointer) return;
  // Not while a button is down: a click that began before the grab (on the
  // page that has just appeared) would lose its release to it.
  GdkModifierType buttons{};
  gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &buttons);
  const bool pressed = (buttons & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                                   GDK_BUTTON4_MASK | GDK_BUTTON5_MASK)) != 0;
  if (!pressed && gdk_window_is_viewable(gdkWindow) &&
      gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr,
                    nullptr, nullptr) == GDK_GRAB_SUCCESS) {
    holdsPointer_ = true;
    return;
  }
  grabRetry_ = g_timeout_add(
      kGrabRetryMs,
      [](gpointer self) -> gboolean {
        auto* window = static_cast<GtkWindowImpl*>(self);
        window->grabRetry_ = 0;
        window->holdPointer();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindowImpl::releasePointer() {
  if (grabRetry_) g_source_remove(std::exchange(grabRetry_, 0));
  wantsPointer_ = false;
  if (!std::exchange(holdsPointer_, false)) return;
  GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr) {
    gdk_seat_ungrab(seat);
  }
}

// Whether the pointer is over this window, as the X server sees it: a click
// on the part of the window that its shape cuts away lands on what is
// behind, and is outside.
bool GtkWindowImpl::pointerInside() const {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return true;
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  return under && gdk_window_get_toplevel(under) == gtk_widget_get_window(window_);
}

gboolean GtkWindowImpl::onButtonPress(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (!window->holdsPointer_ || gdk_event_get_event_type(event) != GDK_BUTTON_PRESS) return FALSE;
  if (window->pointerInside()) {
    // The window manager cannot see this click while the panel holds the
    // pointer, so it would not give the panel the focus for it: asked here,
    // with the click's time, which no focus-stealing prevention refuses.
    GtkWindow* toplevel = GTK_WINDOW(window->window_);
    if (!gtk_window_is_active(toplevel)) {
      gtk_window_present_with_time(toplevel, gdk_event_get_time(event));
    }
    return FALSE;
  }
  // The grab has served: let go of it before the handler runs, so that the
  // next click goes where it lands also when the handler keeps the window.
  window->releasePointer();
  if (window->blur_) {
    auto keep = window->shared_from_this();
    auto handler = window->blur_;
    handler();
  }
  return TRUE;
}

gboolean GtkWindowImpl::onGrabBroken(GtkWidget*, GdkEvent*, gpointer self) {
  // Another grab of the program's own (a popup menu) took the pointer, or the
  // window stopped being viewable: not taken back, so as not to break that
  // popup; the focus still closes the panel.
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->holdsPointer_ = false;
  window->wantsPointer_ = false;
  if (window->grabRetry_) g_source_remove(std::exchange(window->grabRetry_, 0));
  return FALSE;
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
  // A page still loading starts the wait again once it is ready (see
  // pageReady); until then only a page that never gets there ends it.
  armRevealTimer(pageReady_ ? kRevealTimeoutMs : kRevealLoadTimeoutMs);
}

void GtkWindowImpl::armRevealTimer(guint ms) {
  if (revealTimer_) g_source_remove(std::exchange(revealTimer_, 0));
  if (!revealing_) return;
  revealTimer_ = g_timeout_add(
      ms,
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
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_) return;
  gtk_widget_destroy(window_);  // onDestroy runs now
}

void GtkWindowImpl::CloseForQuit() {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_) return;
  if (closeRequested_) {
    auto handler = closeRequested_;
    (void)handler();
  }
  Close();
}

bool GtkWindowImpl::IsVisible() const {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  return window_ && gtk_widget_get_visible(window_);
}

Rect GtkWindowImpl::Bounds() const {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_) return {};
  const GdkPoint origin = host_.ScreenOrigin();
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (gdkWindow && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    return {frame.x - origin.x + room_.left, frame.y - origin.y + room_.top,
            frame.width - room_.left - room_.right, frame.height - room_.top - room_.bottom};
  }
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {x - origin.x + room_.left, y - origin.y + room_.top, width - room_.left - room_.right,
          height - room_.top - room_.bottom};
}

void GtkWindowImpl::SetPosition(int x, int y) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_) return;
  const GdkPoint origin = host_.ScreenOrigin();
  gtk_window_move(GTK_WINDOW(window_), x + origin.x - room_.left, y + origin.y - room_.top);
}

void GtkWindowImpl::SetContentSize(int width, int height) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_ || width <= 0 || height <= 0) return;
  gtk_window_resize(GTK_WINDOW(window_), width + room_.left + room_.right,
                    height + room_.top + room_.bottom);
  // A window that fits its content takes the content's height again at
  // once: the page reports a height only when it changes.
  if (contentHeight_ > 0) fitHeight(contentHeight_);
}

void GtkWindowImpl::Center() {
  CALMORA_ASSERT_MAIN_THREAD(host_);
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
  // The sheet is centred; the room around it may be uneven.
  width -= room_.left + room_.right;
  height -= room_.top + room_.bottom;
  gtk_window_move(GTK_WINDOW(window_), screen.x + (screen.width - width) / 2 - room_.left,
                  screen.y + (screen.height - height) / 2 - room_.top);
}

void GtkWindowImpl::SetShape(const WindowShape& shape) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (shape == shape_) return;
  shape_ = shape;
  updateRoom();
  updateShape();
}

void GtkWindowImpl::fitHeight(int contentHeight) {
  if (!options_.fitContent || !window_ || contentHeight <= 0) return;
  contentHeight_ = contentHeight;
  // The page's content takes in the room it leaves around the sheet; the
  // limits and the work area are the sheet's.
  const int roomWidth = room_.left + room_.right;
  const int roomHeight = room_.top + room_.bottom;
  const GdkRectangle area = WorkAreaFor(window_);
  int height = std::min(contentHeight, std::max(area.height, 1) + roomHeight);
  if (options_.maxHeight > 0) height = std::min(height, options_.maxHeight + roomHeight);
  if (options_.minHeight > 0) height = std::max(height, options_.minHeight + roomHeight);
  int width = 0, current = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &current);
  if (options_.maxWidth > 0) width = std::min(width, options_.maxWidth + roomWidth);
  if (options_.minWidth > 0) width = std::max(width, options_.minWidth + roomWidth);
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
  releasePointer();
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
  host_.WindowClosed(*this);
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
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->mappedAt_ = g_get_monotonic_time();
  // The grab needs the window on screen, which it is only now.
  window->holdPointer();
  return FALSE;
}

void GtkWindowImpl::onCompositedChanged(GdkScreen*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->updateRoom();
  window->tellComposited();
  window->updateShape();
}

bool GtkWindowImpl::composited() const {
  return window_ && options_.transparent &&
         gdk_screen_is_composited(gtk_widget_get_screen(window_));
}

void GtkWindowImpl::updateRoom() {
  if (!window_) return;
  const Margins room = composited() ? shape_.shadowRoom : Margins{};
  if (room == room_) return;
  GtkWindow* window = GTK_WINDOW(window_);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const Margins old = std::exchange(room_, room);
  SetSizeLimits(window, options_, room_);
  gtk_window_resize(window, std::max(width - old.left - old.right + room.left + room.right, 1),
                    std::max(height - old.top - old.bottom + room.top + room.bottom, 1));
  gtk_window_move(window, x + old.left - room.left, y + old.top - room.top);
}

void GtkWindowImpl::tellComposited() {
  if (!window_ || !manager_ || !view_) return;
  const bool yes = composited();
  // For the documents to come; a kept window's manager may hold the other one.
  webkit_user_content_manager_remove_script(manager_.get(), CompositedScript(!yes));
  webkit_user_content_manager_remove_script(manager_.get(), CompositedScript(yes));
  webkit_user_content_manager_add_script(manager_.get(), CompositedScript(yes));
  // And for the one showing now.
  if (!IsAppPageUri(Uri())) return;
  webkit_web_view_evaluate_javascript(view_,
                                      yes ? "document.documentElement.dataset.composited = 'true'"
                                          : "document.documentElement.dataset.composited = 'false'",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWindowImpl::updateShape() {
  if (!window_) return;
  // With a compositing manager the page's own rounded corners show through;
  // without one, the transparent parts would be drawn black, so the window
  // itself is cut to the outline the page paints (to nothing while it waits
  // for its first frame).
  const bool composites = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  const bool outlined = options_.transparent && shape_.cornerRadius > 0;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  cairo_region_t* region = nullptr;
  if (!composites && revealing_) {
    region = cairo_region_create();
  } else if (!composites && outlined && width > 0 && height > 0) {
    region = ShapeRegion(width, height, shape_);
  }
  // Where the page draws a shadow or rounded corners over transparent parts,
  // a click there goes through to what is below, as if the window ended at
  // its sheet.
  const int sheetWidth = width - room_.left - room_.right;
  const int sheetHeight = height - room_.top - room_.bottom;
  if (composites && outlined && sheetWidth > 0 && sheetHeight > 0) {
    cairo_region_t* input = ShapeRegion(sheetWidth, sheetHeight, shape_);
    cairo_region_translate(input, room_.left, room_.top);
    gtk_widget_input_shape_combine_region(window_, input);
    cairo_region_destroy(input);
    inputShaped_ = true;
  } else if (std::exchange(inputShaped_, false)) {
    gtk_widget_input_shape_combine_region(window_, nullptr);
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
