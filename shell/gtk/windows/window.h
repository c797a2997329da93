#pragma once

// A top-level GTK window whose whole content is one web view showing an app
// page. window.cpp has the window itself; window_page.cpp the page in it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/core/main_thread.h"
#include "shell/gtk/core/ref.h"
#include "shell/gtk/windows/window_host.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

// One event as it goes to every open page: encoded once, shared by all.
struct PageEvent {
  std::string name;
  std::string payload;  // JSON text
};

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  // A page keeps at most this many events while it is loading; older ones go first.
  static constexpr std::size_t kMaxHeldEvents = 1024;

  // Makes the window and its view, in the web process of `related` when
  // given (else in the host's shared one).
  GtkWindowImpl(WindowHost& host, const WindowOptions& options);
  ~GtkWindowImpl() override;

  GtkWindowImpl(const GtkWindowImpl&) = delete;
  GtkWindowImpl& operator=(const GtkWindowImpl&) = delete;

  // Starts loading the page. Separate from construction so that the caller
  // holds the window before any of its events can run.
  void Load();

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

  // Backend side (main thread).
  void Deliver(const std::shared_ptr<const PageEvent>& event);
  // Closes during the quit sequence: the close-requested handler is told, but
  // cannot keep the window open.
  void CloseForQuit();
  bool IsClosed() const { return window_ == nullptr; }
  WebKitWebView* View() const { return view_; }
  GtkWidget* Widget() const { return window_; }
  std::string Uri() const;
  const WindowOptions& Options() const { return options_; }
  // When the window last appeared on screen (g_get_monotonic_time, 0 before),
  // for the harness's measurements.
  std::int64_t MappedAt() const { return mappedAt_; }
  // When the window was last uncovered on screen (see beginReveal).
  std::int64_t UncoveredAt() const { return uncoveredAt_; }
  // Whether the window holds the seat's pointer now (see holdPointer).
  bool HoldsPointer() const { return holdsPointer_; }

 private:
  static gboolean onCallMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                gpointer);
  static gboolean onReportMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                  gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer);
  static void onDestroy(GtkWidget*, gpointer);
  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer);
  static gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer);
  static void onRealize(GtkWidget*, gpointer);
  static void onCompositedChanged(GdkScreen*, gpointer);
  static gboolean onMapEvent(GtkWidget*, GdkEvent*, gpointer);
  static gboolean onButtonPress(GtkWidget*, GdkEvent*, gpointer);
  static gboolean onGrabBroken(GtkWidget*, GdkEvent*, gpointer);

  void report(JSCValue* value);
  void pageReady();
  void fireReadyToShow();
  void fitHeight(int contentHeight);
  void requestClose();
  void send(const PageEvent& event);
  void prepareFirstShow(bool takesFocus);
  void updateShape();
  // Whether the page may draw into transparent parts around its sheet: the
  // window is transparent and the screen composites.
  bool composited() const;
  // Sets the room for the page's shadow to what the screen allows now,
  // keeping the sheet where it is, and tells the page.
  void updateRoom();
  void tellComposited();
  void beginReveal();
  void endReveal();
  void holdPointer();
  void releasePointer();
  bool pointerInside() const;
  void build();
  void addView();
  void connect();
  void disconnect();
  void finishClose();
  // (Re)starts the last-resort wait of a window shown covered (see beginReveal).
  void armRevealTimer(guint ms);

  WindowHost& host_;
  const WindowOptions options_;
  GtkWidget* window_ = nullptr;  // null once closed
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> manager_;

  std::function<void()> readyToShow_;
  std::function<void()> closed_;
  std::function<bool()> closeRequested_;
  std::function<void()> blur_;
  std::function<void()> resized_;

  bool readyFired_ = false;
  bool pageReady_ = false;  // events go straight to the page
  std::deque<std::shared_ptr<const PageEvent>> held_;
  int width_ = 0;  // last size seen in a configure event
  int height_ = 0;
  int contentHeight_ = 0;  // the page's last reported content height
  std::int64_t mappedAt_ = 0;
  std::int64_t uncoveredAt_ = 0;

  // How long a shown window waits, covered, for its page's first frame: a
  // last resort for a page that never reports one. It counts from the page's
  // ready report (or from the show, when the page was ready before), never
  // from a show while the page still loads: a cold page under load may take
  // longer than this to get ready at all. A machine whose cores other
  // programs keep busy can take well over half a second to paint a card, and
  // a window uncovered before that shows black where the card goes.
  static constexpr guint kRevealTimeoutMs = 2000;
  // The wait of a window shown while its page loads, for a page that never
  // reports itself ready (a load that fails).
  static constexpr guint kRevealLoadTimeoutMs = 15000;
  WindowShape shape_;         // the outline the page paints now
  Margins room_;              // the room around the sheet the window has now
  bool shaped_ = false;       // a window shape is set (no compositing manager)
  bool inputShaped_ = false;  // an input shape is set (a compositing manager)
  bool revealing_ = false;    // shown, covered until its page has painted
  guint revealTimer_ = 0;

  // A panel shown with the focus holds the seat's pointer while it shows (see
  // holdPointer). Until the grab is had (the window is not viewable yet, a
  // button is down, or another program holds the pointer for a while, such as
  // the tray whose menu has just closed, or GNOME's overview) it is tried
  // again every kGrabRetryMs for as long as the window shows.
  static constexpr guint kGrabRetryMs = 50;
  bool wantsPointer_ = false;  // shown by Show, not hidden since, grab not lost
  bool holdsPointer_ = false;  // the grab is in force
  guint grabRetry_ = 0;
};

}  // namespace calmora::shell::gtk
