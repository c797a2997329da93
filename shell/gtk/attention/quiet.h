#pragma once

// The screen's quiet on Linux desktops: a full-screen active window, read
// from its _NET_WM_STATE (under Wayland, of X11 windows only); the desktop's
// do-not-disturb, from GNOME's show-banners setting or
// org.freedesktop.Notifications' Inhibited property; a call (call_watch.h);
// and someone watching while a program keeps the screen awake (the presence
// watch's Watching). Watched only while a handler waits for the quiet to
// end, but for the audio server, whose events are followed all along.
// Main thread only.

#include <gio/gio.h>

#include <functional>

#include "shell/gtk/attention/call_watch.h"
#include "shell/gtk/attention/delivery.h"
#include "shell/gtk/attention/tracker.h"
#include "shell/gtk/attention/x11_full_screen.h"
#include "shell/gtk/core/ref.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

class PresenceWatch;

class QuietWatch {
 public:
  // After the toolkit has started. A due OnceEnds handler goes to
  // `delivery`; `presence` tells of watching. Both must outlive the watch.
  QuietWatch(AttentionTiming timing, AttentionDelivery& delivery, PresenceWatch& presence);
  ~QuietWatch();

  QuietWatch(const QuietWatch&) = delete;
  QuietWatch& operator=(const QuietWatch&) = delete;

  // The session bus, once it is there: the notification server's Inhibited.
  void UseSessionBus(GObjectPtr<GDBusConnection> bus);

  // See Platform::CurrentQuiet and Platform::OnceQuietEnds.
  Quiet Current();
  void OnceEnds(std::function<void()> handler);

 private:
  bool bannersOff();
  bool notificationsInhibitedNow();
  void arm();
  void disarm();
  void scheduleCheck();
  static gboolean onCheck(gpointer self);
  static void onBannersChanged(GSettings*, const char*, gpointer self);
  static void onNotificationsChanged(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer self);

  AttentionDelivery& delivery_;
  PresenceWatch& presence_;
  X11FullScreen x11_;
  CallWatch calls_;
  bool watching_ = false;          // the last reading said Watching, and it has not ended
  bool watchingFollowed_ = false;  // the presence watch tells of its end
  GObjectPtr<GDBusConnection> session_;
  bool settingsLooked_ = false;
  GObjectPtr<GSettings> settings_;  // only where the schema is installed
  gulong bannersHandler_ = 0;
  guint notificationsSubscription_ = 0;
  bool inhibited_ = false;  // Inhibited, as last read or heard
  bool armed_ = false;
  guint check_ = 0;
  std::function<void()> onceEnds_;
};

}  // namespace calmora::shell::gtk
