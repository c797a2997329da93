#pragma once

// The person's presence on Linux desktops: the idle time and the screen
// lock, and when someone who was away is back. Watches the desktop's own
// signals; polls only where the desktop offers nothing to watch, and then
// only while a handler waits.
//
// Idle time comes from the first of these that answers: GNOME's
// org.gnome.Mutter.IdleMonitor (watches, never polled), then
// org.freedesktop.ScreenSaver (KDE), then the X server's screen-saver
// extension (not under Wayland: XWayland sees only the input that goes to
// X11 windows); with none of them the idle time is 0. The lock comes from
// logind's session on the system bus and from org.freedesktop.ScreenSaver's
// ActiveChanged.
//
// While a program keeps the screen awake (inhibitors.h), time without input
// is no absence: a return from it restarts nothing, and the person does not
// count as idle; a card due then waits as long as they watch (Watching).
// Main thread only.

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/attention/dbus.h"
#include "shell/gtk/attention/delivery.h"
#include "shell/gtk/attention/inhibitors.h"
#include "shell/gtk/attention/logind_lock.h"
#include "shell/gtk/attention/tracker.h"
#include "shell/gtk/attention/x11_idle.h"
#include "shell/gtk/core/ref.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

class PresenceWatch {
 public:
  // After the toolkit has started. Returns and due OnceActive handlers go
  // to `delivery`, which must outlive the watch.
  PresenceWatch(AttentionTiming timing, AttentionDelivery& delivery);
  ~PresenceWatch();

  PresenceWatch(const PresenceWatch&) = delete;
  PresenceWatch& operator=(const PresenceWatch&) = delete;

  // The buses, once they are there: the session bus for Mutter and the
  // screen saver, the system bus for logind.
  void WatchSessionBus(GObjectPtr<GDBusConnection> bus);
  void WatchSystemBus(GObjectPtr<GDBusConnection> bus);

  // See Platform. While a program keeps the screen awake and it is not
  // locked, the idle time is 0; once the program lets go, it counts from
  // then at most.
  Presence Current();
  void OnceActive(std::function<void()> handler);

  // Whether someone watches now: a program keeps the screen awake, the
  // screen is unlocked, and nobody has touched the input for awayAtLeast.
  bool Watching();
  // `ended` runs once (during a call of the watch's, never of the caller's)
  // at the end of watching: input, the lock, or the inhibitor gone. An
  // empty one stops waiting.
  void OnceWatchingEnds(std::function<void()> ended);

 private:
  // The session bus's services.
  void watchNames();
  void mutterAppeared(const char* owner);
  void mutterVanished();
  void addIdleWatch();
  void addActiveWatch();
  static void onWatchFired(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer self);
  void screenSaverAppeared(const char* owner);
  void screenSaverVanished();
  void probeScreenSaverIdle(std::size_t pathIndex);
  void queryScreenSaverActive(std::size_t pathIndex);
  static void onActiveChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* parameters, gpointer self);
  bool screenSaverMilliseconds() const {
    return !screenSaver_.owner.empty() && screenSaver_.owner == kdeOwner_;
  }

  // Readings and the tracker.
  void updateSource();
  void setLocked(LockSource source, bool locked);
  void feedReading(Millis idle, Millis resolution);
  // A reading whose answer comes later (D-Bus) or at once (X11).
  void readIdleSoon();
  void readMutterSoon();
  void readScreenSaverSoon();
  std::optional<Millis> readIdleNow();
  // A reading from Mutter or the screen saver; empty when it did not answer.
  std::optional<Millis> readBusIdleNow(IdleSource source, ErrorPtr& error);
  // Whether a program keeps the screen awake, as followed or read now.
  bool inhibitedNow();
  void apply(const AwayTracker::Outcome& outcome);
  void syncWatches();
  static gboolean onCheck(gpointer self);

  AttentionTiming timing_;
  AttentionDelivery& delivery_;
  AwayTracker tracker_;
  X11IdleTime x11_;
  const bool wayland_;
  AsyncCalls calls_;

  GObjectPtr<GDBusConnection> session_;
  guint mutterWatch_ = 0;
  guint screenSaverWatch_ = 0;
  guint kdeWatch_ = 0;
  guint watchFiredSubscription_ = 0;
  guint activeChangedSubscription_ = 0;

  struct {
    std::string owner;    // unique name; empty while absent
    unsigned serial = 0;  // changes with the owner: late answers for an earlier one are dropped
    bool failed = false;  // GetIdletime failed: this owner does not count
    guint32 idleWatch = 0;
    guint32 activeWatch = 0;
    bool addingActiveWatch = false;
  } mutter_;
  struct {
    std::string owner;
    unsigned serial = 0;
    const char* idlePath = nullptr;  // where GetSessionIdleTime answered
    bool readingInFlight = false;
  } screenSaver_;
  std::string kdeOwner_;

  LogindLock logind_;
  InhibitorWatch inhibitors_;
  guint checkTimer_ = 0;
  std::function<void()> onceActive_;
  std::function<void()> watchingEnded_;
};

}  // namespace calmora::shell::gtk
