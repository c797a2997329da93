/*
 * Works out the person's idle time and screen lock from whichever desktop service answers, and
 * feeds every reading, lock change and inhibitor state into AwayTracker. Each Outcome the tracker
 * returns goes through apply, which hands returns and due handlers to delivery_ and then calls
 * syncWatches. syncWatches sets up only what the tracker currently wants: a Mutter user-active
 * watch, a periodic check timer, a baseline reading and following of the inhibitors. Name watches
 * on the session bus track each service's owner; an owner change bumps that service's serial, so
 * answers to calls made for an earlier owner are dropped, and updateSource chooses the idle source
 * again. Current and Watching read synchronously; the other readings arrive later.
 */
#include "shell/gtk/attention/presence.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace calmora::shell::gtk {
namespace {

constexpr char kMutterName[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMutterPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char kMutterInterface[] = "org.gnome.Mutter.IdleMonitor";

constexpr char kScreenSaverName[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";
// KDE serves the interface at both paths (and sends ActiveChanged from
// both); others at the first only. Xfce's power manager owns the name for
// inhibiting alone and answers neither idle nor active.
constexpr const char* kScreenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
// KDE's screen locker owns this name too; it gives idle time in milliseconds.
constexpr char kKdeScreenSaverName[] = "org.kde.screensaver";

// How exact a reading's "last input" is.
constexpr Millis kExactReading{100};
// Resolution passed with screen-saver readings when screenSaverMilliseconds is false, i.e. when
// the owner of org.freedesktop.ScreenSaver is not also the owner of org.kde.screensaver.
constexpr Millis kReadingInSeconds{1'000};

// g_get_monotonic_time counts microseconds on a clock that does not jump with wall-clock changes;
// dividing by 1000 gives milliseconds.
Millis Now() { return Millis(g_get_monotonic_time() / 1000); }

// Under Wayland the program draws through XWayland, whose X server sees only
// the input that goes to X11 windows: its idle time would grow while the
// person types into any other window.
bool WaylandSession() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  // Either a non-empty WAYLAND_DISPLAY or XDG_SESSION_TYPE of "wayland" is enough; an empty
  // WAYLAND_DISPLAY counts as unset.
  return (display && *display) || g_strcmp0(g_getenv("XDG_SESSION_TYPE"), "wayland") == 0;
}

}  // namespace

PresenceWatch::PresenceWatch(AttentionTiming timing, AttentionDelivery& delivery)
    : timing_(timing),
      delivery_(delivery),
      tracker_(timing),
      wayland_(WaylandSession()),
      logind_([this](bool locked) { setLocked(LockSource::Logind, locked); }),
      inhibitors_([this](bool inhibited) { apply(tracker_.SetInhibited(inhibited, Now())); }) {
  // No bus is set yet, so only the X11 source can be usable and the tracker starts with it or with
  // Nothing.
  updateSource();
}

PresenceWatch::~PresenceWatch() {
  if (checkTimer_) g_source_remove(checkTimer_);
  for (const guint watch : {mutterWatch_, screenSaverWatch_, kdeWatch_}) {
    if (watch) g_bus_unwatch_name(watch);
  }
  if (session_) {
    for (const guint id : {watchFiredSubscription_, activeChangedSubscription_}) {
      if (id) g_dbus_connection_signal_unsubscribe(session_.get(), id);
    }
  }
}

// -- session bus -----------------------------------------------------------------

void PresenceWatch::WatchSessionBus(GObjectPtr<GDBusConnection> bus) {
  session_ = std::move(bus);
  // The inhibitors share this connection; without it their Follow does nothing.
  inhibitors_.UseSessionBus(session_);
  // Mutter sends WatchFired to the watch's owner alone.
  watchFiredSubscription_ = g_dbus_connection_signal_subscribe(
      session_.get(), kMutterName, kMutterInterface, "WatchFired", kMutterPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &PresenceWatch::onWatchFired, this, nullptr);
  // No object path is given, so ActiveChanged is heard from both KDE paths.
  activeChangedSubscription_ = g_dbus_connection_signal_subscribe(
      session_.get(), kScreenSaverName, kScreenSaverInterface, "ActiveChanged", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &PresenceWatch::onActiveChanged, this, nullptr);
  watchNames();
}

void PresenceWatch::watchNames() {
  // Each service may come, go and come back (a restarted shell); the
  // watches follow. The name watches cost nothing while nothing changes.
  GDBusConnection* bus = session_.get();
  mutterWatch_ = g_bus_watch_name_on_connection(
      bus, kMutterName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<PresenceWatch*>(self)->mutterAppeared(owner);
      },
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<PresenceWatch*>(self)->mutterVanished();
      },
      this, nullptr);
  kdeWatch_ = g_bus_watch_name_on_connection(
      bus, kKdeScreenSaverName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<PresenceWatch*>(self)->kdeOwner_ = owner;
      },
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<PresenceWatch*>(self)->kdeOwner_.clear();
      },
      this, nullptr);
  screenSaverWatch_ = g_bus_watch_name_on_connection(
      bus, kScreenSaverName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<PresenceWatch*>(self)->screenSaverAppeared(owner);
      },
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<PresenceWatch*>(self)->screenSaverVanished();
      },
      this, nullptr);
}

void PresenceWatch::mutterAppeared(const char* owner) {
  mutter_.owner = owner;
  // Watch ids belong to the owner that issued them, so they are reset along with the serial; a new
  // owner also gets a new chance after an earlier GetIdletime failure.
  ++mutter_.serial;
  mutter_.failed = false;
  mutter_.idleWatch = mutter_.activeWatch = 0;
  mutter_.addingActiveWatch = false;
  updateSource();
  addIdleWatch();
}

void PresenceWatch::mutterVanished() {
  mutter_.owner.clear();
  ++mutter_.serial;
  mutter_.idleWatch = mutter_.activeWatch = 0;
  mutter_.addingActiveWatch = false;
  updateSource();
}

void PresenceWatch::addIdleWatch() {
  // Fires each time the person has been idle that long; never polled.
  const auto interval = static_cast<guint64>(timing_.awayAtLeast.count());
  calls_.Call(session_.get(), kMutterName, kMutterPath, kMutterInterface, "AddIdleWatch",
              g_variant_new("(t)", interval), "(u)",
              [this, serial = mutter_.serial](GVariant* reply, const GError*) {
                // A failed AddIdleWatch leaves idleWatch at 0, which onWatchFired ignores.
                if (serial != mutter_.serial || !reply) return;
                g_variant_get(reply, "(u)", &mutter_.idleWatch);
              });
}

void PresenceWatch::addActiveWatch() {
  // Set before the call so syncWatches does not ask for a second watch while this one is pending;
  // cleared in the answer even on failure, so a later sync can try again.
  mutter_.addingActiveWatch = true;
  calls_.Call(session_.get(), kMutterName, kMutterPath, kMutterInterface, "AddUserActiveWatch",
              nullptr, "(u)", [this, serial = mutter_.serial](GVariant* reply, const GError*) {
                if (serial != mutter_.serial) return;
                mutter_.addingActiveWatch = false;
                if (reply) g_variant_get(reply, "(u)", &mutter_.activeWatch);
              });
}

void PresenceWatch::onWatchFired(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
  auto* watch = static_cast<PresenceWatch*>(self);
  guint32 id = 0;
  g_variant_get(parameters, "(u)", &id);
  // 0 stands for "no watch" in both fields; ignoring it keeps an unset id from matching.
  if (id == 0) return;
  if (id == watch->mutter_.idleWatch) {
    watch->apply(watch->tracker_.IdleWatchFired(Now()));
  } else if (id == watch->mutter_.activeWatch) {
    // A user-active watch fires once and is gone.
    watch->mutter_.activeWatch = 0;
    watch->apply(watch->tracker_.InputSeen(Now()));
  }
}

void PresenceWatch::screenSaverAppeared(const char* owner) {
  screenSaver_.owner = owner;
  ++screenSaver_.serial;
  // Unusable until a probe answers; updateSource runs only once one does.
  screenSaver_.idlePath = nullptr;
  screenSaver_.readingInFlight = false;
  probeScreenSaverIdle(0);
  queryScreenSaverActive(0);
}

void PresenceWatch::screenSaverVanished() {
  screenSaver_.owner.clear();
  ++screenSaver_.serial;
  screenSaver_.idlePath = nullptr;
  screenSaver_.readingInFlight = false;
  updateSource();
  // A screen saver that is gone keeps nothing locked.
  setLocked(LockSource::ScreenSaver, false);
}

void PresenceWatch::probeScreenSaverIdle(std::size_t pathIndex) {
  // Leaving idlePath null keeps the screen saver out of updateSource's choice.
  if (pathIndex >= std::size(kScreenSaverPaths)) return;  // answers neither: not an idle source
  const char* path = kScreenSaverPaths[pathIndex];
  calls_.Call(
      session_.get(), kScreenSaverName, path, kScreenSaverInterface, "GetSessionIdleTime", nullptr,
      "(u)", [this, serial = screenSaver_.serial, pathIndex, path](GVariant* reply, const GError*) {
        if (serial != screenSaver_.serial) return;
        if (!reply) {
          // "/org/freedesktop/ScreenSaver" failing tries "/ScreenSaver"; failing both ends the
          // probe.
          probeScreenSaverIdle(pathIndex + 1);
          return;
        }
        // path points into kScreenSaverPaths, which lives for the whole program, so storing the
        // pointer is sound.
        screenSaver_.idlePath = path;
        updateSource();
      });
}

void PresenceWatch::queryScreenSaverActive(std::size_t pathIndex) {
  if (pathIndex >= std::size(kScreenSaverPaths)) return;
  calls_.Call(session_.get(), kScreenSaverName, kScreenSaverPaths[pathIndex], kScreenSaverInterface,
              "GetActive", nullptr, "(b)",
              [this, serial = screenSaver_.serial, pathIndex](GVariant* reply, const GError*) {
                if (serial != screenSaver_.serial) return;
                if (!reply) {
                  queryScreenSaverActive(pathIndex + 1);
                  return;
                }
                gboolean active = FALSE;
                g_variant_get(reply, "(b)", &active);
                setLocked(LockSource::ScreenSaver, active != FALSE);
              });
}

void PresenceWatch::onActiveChanged(GDBusConnection*, const char*, const char*, const char*,
                                    const char*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  // KDE sends it from two paths; the second changes nothing.
  static_cast<PresenceWatch*>(self)->setLocked(LockSource::ScreenSaver, active != FALSE);
}

// -- system bus ------------------------------------------------------------------

void PresenceWatch::WatchSystemBus(GObjectPtr<GDBusConnection> bus) {
  logind_.Watch(std::move(bus));
}

// -- readings and the tracker ----------------------------------------------------

void PresenceWatch::updateSource() {
  // Mutter counts only while owned and while GetIdletime has not failed for this owner; X11 is
  // never offered under Wayland.
  const IdleSources usable{
      !mutter_.owner.empty() && !mutter_.failed,
      !screenSaver_.owner.empty() && screenSaver_.idlePath != nullptr,
      x11_.HasIdleTime() && !wayland_,
  };
  apply(tracker_.SetSource(ChooseIdleSource(usable)));
}

void PresenceWatch::setLocked(LockSource source, bool locked) {
  const bool before = tracker_.Locked();
  const auto outcome = tracker_.SetLocked(source, locked, Now());
  // The idle time as the screen locks tells when the last input was.
  if (!before && tracker_.Locked()) readIdleSoon();
  apply(outcome);
}

void PresenceWatch::feedReading(Millis idle, Millis resolution) {
  apply(tracker_.Reading(Now(), idle, resolution));
}

void PresenceWatch::readIdleSoon() {
  switch (tracker_.Source()) {
    case IdleSource::Mutter:
      readMutterSoon();
      break;
    case IdleSource::ScreenSaver:
      readScreenSaverSoon();
      break;
    case IdleSource::XScreenSaver:
      // The X11 reading is synchronous, so it is fed at once rather than later.
      if (const auto idle = x11_.IdleTime()) feedReading(*idle, kExactReading);
      break;
    case IdleSource::Nothing:
      break;
  }
}

void PresenceWatch::readMutterSoon() {
  calls_.Call(session_.get(), kMutterName, kMutterPath, kMutterInterface, "GetIdletime", nullptr,
              "(t)", [this, serial = mutter_.serial](GVariant* reply, const GError*) {
                if (serial != mutter_.serial || !reply) return;
                guint64 idle = 0;
                g_variant_get(reply, "(t)", &idle);
                feedReading(Millis(static_cast<std::int64_t>(idle)), kExactReading);
              });
}

void PresenceWatch::readScreenSaverSoon() {
  // At most one screen-saver reading is pending; check ticks meanwhile are skipped.
  if (screenSaver_.readingInFlight) return;
  screenSaver_.readingInFlight = true;
  calls_.Call(session_.get(), kScreenSaverName, screenSaver_.idlePath, kScreenSaverInterface,
              "GetSessionIdleTime", nullptr, "(u)",
              [this, serial = screenSaver_.serial](GVariant* reply, const GError* error) {
                if (serial != screenSaver_.serial) return;
                screenSaver_.readingInFlight = false;
                if (!reply) {
                  // Stopped answering: the next source takes over. A slow
                  // answer only loses this reading.
                  if (!TimedOut(error)) {
                    // Only a real failure drops the path; a timeout keeps the source for later
                    // readings.
                    screenSaver_.idlePath = nullptr;
                    updateSource();
                  }
                  return;
                }
                guint32 value = 0;
                g_variant_get(reply, "(u)", &value);
                // KDE's screen locker reports milliseconds; any other owner gets the coarser
                // resolution.
                const bool ms = screenSaverMilliseconds();
                feedReading(ScreenSaverIdle(value, ms), ms ? kExactReading : kReadingInSeconds);
              });
}

std::optional<Millis> PresenceWatch::readIdleNow() {
  // A source that fails gives way to the next one; one that is slow only
  // this once.
  for (;;) {
    const IdleSource source = tracker_.Source();
    if (source == IdleSource::Nothing) return std::nullopt;
    if (source == IdleSource::XScreenSaver) {
      const auto idle = x11_.IdleTime();
      if (idle) feedReading(*idle, kExactReading);
      return idle;
    }
    ErrorPtr error;
    if (const auto idle = readBusIdleNow(source, error)) return idle;
    // On a timeout the source stays chosen, and a direct X11 reading stands in for this call
    // except under Wayland; that reading is not fed to the tracker.
    if (TimedOut(error.get())) return wayland_ ? std::nullopt : x11_.IdleTime();
    if (source == IdleSource::Mutter) {
      mutter_.failed = true;
    } else {
      screenSaver_.idlePath = nullptr;
    }
    updateSource();
  }
}

std::optional<Millis> PresenceWatch::readBusIdleNow(IdleSource source, ErrorPtr& error) {
  if (source == IdleSource::Mutter) {
    const auto reply = CallSync(session_.get(), kMutterName, kMutterPath, kMutterInterface,
                                "GetIdletime", nullptr, "(t)", error);
    if (!reply) return std::nullopt;
    guint64 idle = 0;
    g_variant_get(reply.get(), "(t)", &idle);
    const Millis value(static_cast<std::int64_t>(idle));
    feedReading(value, kExactReading);
    return value;
  }
  const auto reply = CallSync(session_.get(), kScreenSaverName, screenSaver_.idlePath,
                              kScreenSaverInterface, "GetSessionIdleTime", nullptr, "(u)", error);
  if (!reply) return std::nullopt;
  guint32 raw = 0;
  g_variant_get(reply.get(), "(u)", &raw);
  const bool ms = screenSaverMilliseconds();
  const Millis value = ScreenSaverIdle(raw, ms);
  feedReading(value, ms ? kExactReading : kReadingInSeconds);
  return value;
}

Presence PresenceWatch::Current() {
  Presence presence;
  // With no source answering, the idle time is 0.
  presence.idle = readIdleNow().value_or(Millis(0));
  presence.locked = tracker_.Locked();
  // While locked the inhibitor is not asked.
  if (presence.locked) return presence;
  // Watching a film is being there: the card waits as it would in full
  // screen (Watching), not for a return; and the idle time starts over when
  // the film ends.
  if (presence.idle >= timing_.awayAtLeast && inhibitedNow()) presence.idle = Millis(0);
  if (const auto ended = tracker_.InhibitorEndedAt()) {
    // Idle 600000 ms with the inhibitor gone 120000 ms ago gives 120000; the max keeps an end time
    // later than Now from giving a negative idle.
    presence.idle = std::min(presence.idle, std::max(Now() - *ended, Millis(0)));
  }
  return presence;
}

bool PresenceWatch::inhibitedNow() {
  const bool inhibited = inhibitors_.ReadNow();
  // Every reading also reaches the tracker, which may end a watching or report a return.
  apply(tracker_.SetInhibited(inhibited, Now()));
  return inhibited;
}

bool PresenceWatch::Watching() {
  if (tracker_.Locked()) return false;
  const auto idle = readIdleNow();
  // Short-circuits: no reading, or a short idle, means no inhibitor call.
  return idle && *idle >= timing_.awayAtLeast && inhibitedNow();
}

void PresenceWatch::OnceWatchingEnds(std::function<void()> ended) {
  watchingEnded_ = std::move(ended);
  if (!watchingEnded_) {
    // Disarming alone returns no outcome, so syncWatches runs here to drop the timer and watches
    // no longer wanted.
    tracker_.DisarmWatching();
    syncWatches();
    return;
  }
  apply(tracker_.ArmWatching(Now()));
  // Followed already: the inhibitor may have gone before the handler came.
  if (const auto known = inhibitors_.Known(); known && tracker_.WaitingWatching()) {
    apply(tracker_.SetInhibited(*known, Now()));
  }
}

void PresenceWatch::OnceActive(std::function<void()> handler) {
  onceActive_ = std::move(handler);
  if (!onceActive_) {
    tracker_.Disarm();
    syncWatches();
    return;
  }
  apply(tracker_.Arm(Now()));
}

void PresenceWatch::apply(const AwayTracker::Outcome& outcome) {
  if (outcome.back) delivery_.Back(*outcome.back);
  // The handler is cleared before it is handed over, so it runs at most once.
  if (outcome.active && onceActive_) delivery_.Due(std::exchange(onceActive_, nullptr));
  syncWatches();
  // Cleared before it runs, so the handler may register a new one.
  if (outcome.watchingEnded && watchingEnded_) std::exchange(watchingEnded_, nullptr)();
}

void PresenceWatch::syncWatches() {
  // Mutter: one user-active watch hears the next input.
  if (tracker_.Source() == IdleSource::Mutter && tracker_.WantsInputWatch() &&
      !mutter_.activeWatch && !mutter_.addingActiveWatch) {
    addActiveWatch();
  }
  // Readings: a coarse check that exists only while a handler waits.
  const bool check = tracker_.WantsCheck();
  if (check && !checkTimer_) {
    const auto period = timing_.checkEvery.count();
    // Whole seconds use g_timeout_add_seconds, which GLib may group with other such timers: 60000
    // gives 60 s, while 1500 goes to g_timeout_add.
    checkTimer_ = period % 1000 == 0
                      ? g_timeout_add_seconds(static_cast<guint>(period / 1000),
                                              &PresenceWatch::onCheck, this)
                      : g_timeout_add(static_cast<guint>(period), &PresenceWatch::onCheck, this);
  } else if (!check && checkTimer_) {
    g_source_remove(checkTimer_);
    checkTimer_ = 0;
  }
  if (tracker_.WantsBaseline()) readIdleSoon();
  // The inhibitor: followed while someone is away or watched; otherwise its
  // last reading is stale by the next time.
  const bool follow = tracker_.WantsInhibitor() && session_;
  if (follow != inhibitors_.Following()) inhibitors_.Follow(follow);
  // Not followed: the tracker drops the inhibited state, which would be stale by the next reading.
  if (!inhibitors_.Following()) tracker_.ForgetInhibited();
}

gboolean PresenceWatch::onCheck(gpointer self) {
  static_cast<PresenceWatch*>(self)->readIdleSoon();
  // The timer keeps running until syncWatches removes it.
  return G_SOURCE_CONTINUE;
}

}  // namespace calmora::shell::gtk
