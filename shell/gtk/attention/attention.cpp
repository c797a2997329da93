#include "shell/gtk/attention/attention.h"

#include <gio/gio.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/attention/x11.h"
#include "shell/gtk/core/ref.h"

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

constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kLogindSession[] = "org.freedesktop.login1.Session";
// The caller's session, or the user's display session when the caller is in
// none (an app started by the user's service manager).
constexpr char kAutoSessionPath[] = "/org/freedesktop/login1/session/auto";

constexpr char kNotificationsName[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

constexpr char kNotificationSchema[] = "org.gnome.desktop.notifications";
constexpr char kShowBanners[] = "show-banners";

// Synchronous calls happen when a reminder is due, once per reminder; a
// desktop service slower than this is taken as absent that time.
constexpr int kSyncTimeoutMs = 500;
constexpr int kAsyncTimeoutMs = 5'000;

// How exact a reading's "last input" is.
constexpr Millis kExactReading{100};
constexpr Millis kReadingInSeconds{1'000};

AttentionTiming& Timing() {
  static AttentionTiming timing;
  return timing;
}

Millis Now() { return Millis(g_get_monotonic_time() / 1000); }

// Under Wayland the program draws through XWayland, whose X server sees only
// the input that goes to X11 windows: its idle time would grow while the
// person types into any other window.
bool WaylandSession() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  return (display && *display) || g_strcmp0(g_getenv("XDG_SESSION_TYPE"), "wayland") == 0;
}

bool Cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

bool TimedOut(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

// The boolean inside a "(v)" reply of Properties.Get, if it is one.
std::optional<bool> BooleanProperty(GVariant* reply) {
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  VariantPtr value;
  {
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    value = VariantPtr::Adopt(inner);
  }
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

// What a PropertiesChanged signal ("(sa{sv}as)") says of one boolean
// property.
enum class Change { Untouched, True, False, ValueNotSent };

Change ChangedBoolean(GVariant* parameters, const char* name) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return Change::Untouched;
  const char* interface = nullptr;
  GVariant* changedRaw = nullptr;
  GVariant* invalidatedRaw = nullptr;
  g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changedRaw, &invalidatedRaw);
  const auto changed = VariantPtr::Adopt(changedRaw);
  const auto invalidated = VariantPtr::Adopt(invalidatedRaw);
  const auto value =
      VariantPtr::Adopt(g_variant_lookup_value(changed.get(), name, G_VARIANT_TYPE_BOOLEAN));
  if (value) return g_variant_get_boolean(value.get()) != FALSE ? Change::True : Change::False;
  GVariantIter iter;
  g_variant_iter_init(&iter, invalidated.get());
  const char* invalid = nullptr;
  while (g_variant_iter_next(&iter, "&s", &invalid)) {
    if (g_strcmp0(invalid, name) == 0) return Change::ValueNotSent;
  }
  return Change::Untouched;
}

}  // namespace

void SetAttentionTimingForTests(AttentionTiming timing) { Timing() = timing; }

class Attention::Impl {
 public:
  explicit Impl(AttentionTiming timing);
  ~Impl();

  Presence CurrentPresence();
  Quiet CurrentQuiet();
  void OnceActive(std::function<void()> handler);
  void OnceQuietEnds(std::function<void()> handler);
  void OnBack(std::function<void(Millis)> handler) { back_.push_back(std::move(handler)); }

 private:
  using Reply = std::function<void(GVariant* reply, const GError* error)>;

  // An asynchronous call whose answer comes back on the main loop, unless
  // this object is gone by then. Never starts a service that is not running.
  void call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
            const char* method, GVariant* args, const char* replyType, Reply onReply);
  static void onReply(GObject* source, GAsyncResult* result, gpointer data);
  // A synchronous call, for the moment a reminder is due.
  static VariantPtr callSync(GDBusConnection* bus, const char* name, const char* path,
                             const char* interface, const char* method, GVariant* args,
                             const char* replyType, ErrorPtr& error);

  // Session bus: Mutter's idle monitor, the screen saver, notifications.
  static void onSessionBus(GObject*, GAsyncResult* result, gpointer self);
  void watchSessionBus();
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

  // System bus: logind's session.
  static void onSystemBus(GObject*, GAsyncResult* result, gpointer self);
  void findSessionByAuto();
  void watchLogindSession(std::string path);
  void readLockedHint();
  static void onSessionSignal(GDBusConnection*, const char*, const char*, const char*,
                              const char* signal, GVariant* parameters, gpointer self);
  static void onSessionProperties(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant* parameters, gpointer self);

  // Presence.
  void updateSource();
  void setLocked(LockSource source, bool locked);
  void feedReading(Millis idle, Millis resolution);
  // A reading whose answer comes later (D-Bus) or at once (X11).
  void readIdleSoon();
  std::optional<Millis> readIdleNow();
  void apply(const AwayTracker::Outcome& outcome);
  void syncWatches();
  static gboolean onCheck(gpointer self);

  // Quiet.
  bool bannersOff();
  bool notificationsInhibitedNow();
  void armQuiet();
  void disarmQuiet();
  void scheduleQuietCheck();
  static gboolean onQuietCheck(gpointer self);
  static void onBannersChanged(GSettings*, const char*, gpointer self);
  static void onNotificationsChanged(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer self);

  // Handlers run from the main loop, never inside a call of the caller's.
  void scheduleDelivery();
  static gboolean onDeliver(gpointer self);

  AttentionTiming timing_;
  AwayTracker tracker_;
  X11Attention x11_;
  const bool wayland_ = WaylandSession();
  GObjectPtr<GCancellable> cancellable_;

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

  GObjectPtr<GDBusConnection> system_;
  std::string sessionPath_;
  guint sessionSignalSubscription_ = 0;
  guint sessionPropertiesSubscription_ = 0;

  guint checkTimer_ = 0;

  bool settingsLooked_ = false;
  GObjectPtr<GSettings> settings_;  // only where the schema is installed
  gulong bannersHandler_ = 0;
  guint notificationsSubscription_ = 0;
  bool inhibited_ = false;  // Inhibited, as last read or heard
  bool quietArmed_ = false;
  guint quietCheck_ = 0;

  std::function<void()> onceActive_;
  std::function<void()> onceQuietEnds_;
  std::vector<std::function<void(Millis)>> back_;
  // What is due to run at the next delivery.
  std::vector<Millis> dueBack_;
  std::vector<std::function<void()>> dueHandlers_;
  guint delivery_ = 0;
};

Attention::Impl::Impl(AttentionTiming timing)
    : timing_(timing),
      tracker_(timing),
      cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())) {
  updateSource();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &Impl::onSessionBus, this);
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), &Impl::onSystemBus, this);
}

Attention::Impl::~Impl() {
  g_cancellable_cancel(cancellable_.get());
  disarmQuiet();
  for (const guint source : {checkTimer_, quietCheck_, delivery_}) {
    if (source) g_source_remove(source);
  }
  for (const guint watch : {mutterWatch_, screenSaverWatch_, kdeWatch_}) {
    if (watch) g_bus_unwatch_name(watch);
  }
  if (session_) {
    for (const guint id : {watchFiredSubscription_, activeChangedSubscription_}) {
      if (id) g_dbus_connection_signal_unsubscribe(session_.get(), id);
    }
  }
  if (system_) {
    for (const guint id : {sessionSignalSubscription_, sessionPropertiesSubscription_}) {
      if (id) g_dbus_connection_signal_unsubscribe(system_.get(), id);
    }
  }
}

// -- D-Bus calls ---------------------------------------------------------------

void Attention::Impl::call(GDBusConnection* bus, const char* name, const char* path,
                           const char* interface, const char* method, GVariant* args,
                           const char* replyType, Reply onReply) {
  g_dbus_connection_call(bus, name, path, interface, method, args,
                         replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kAsyncTimeoutMs, cancellable_.get(),
                         &Impl::onReply, new Reply(std::move(onReply)));
}

void Attention::Impl::onReply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Reply> onReply(static_cast<Reply*>(data));
  ErrorPtr error;
  const auto reply = VariantPtr::Adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  // Cancelled: the object that asked is gone.
  if (Cancelled(error.get())) return;
  (*onReply)(reply.get(), error.get());
}

VariantPtr Attention::Impl::callSync(GDBusConnection* bus, const char* name, const char* path,
                                     const char* interface, const char* method, GVariant* args,
                                     const char* replyType, ErrorPtr& error) {
  return VariantPtr::Adopt(g_dbus_connection_call_sync(
      bus, name, path, interface, method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kSyncTimeoutMs, nullptr, error.out()));
}

// -- session bus -----------------------------------------------------------------

void Attention::Impl::onSessionBus(GObject*, GAsyncResult* result, gpointer self) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(g_bus_get_finish(result, error.out()));
  // Cancelled (the object is gone) or no session bus: nothing to listen to.
  if (!bus) return;
  auto* impl = static_cast<Impl*>(self);
  impl->session_ = std::move(bus);
  impl->watchSessionBus();
}

void Attention::Impl::watchSessionBus() {
  GDBusConnection* bus = session_.get();
  // Mutter sends WatchFired to the watch's owner alone.
  watchFiredSubscription_ = g_dbus_connection_signal_subscribe(
      bus, kMutterName, kMutterInterface, "WatchFired", kMutterPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onWatchFired, this, nullptr);
  activeChangedSubscription_ = g_dbus_connection_signal_subscribe(
      bus, kScreenSaverName, kScreenSaverInterface, "ActiveChanged", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onActiveChanged, this, nullptr);
  // Each service may come, go and come back (a restarted shell); the
  // watches follow. The name watches cost nothing while nothing changes.
  mutterWatch_ = g_bus_watch_name_on_connection(
      bus, kMutterName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<Impl*>(self)->mutterAppeared(owner);
      },
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<Impl*>(self)->mutterVanished();
      },
      this, nullptr);
  kdeWatch_ = g_bus_watch_name_on_connection(
      bus, kKdeScreenSaverName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<Impl*>(self)->kdeOwner_ = owner;
      },
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<Impl*>(self)->kdeOwner_.clear();
      },
      this, nullptr);
  screenSaverWatch_ = g_bus_watch_name_on_connection(
      bus, kScreenSaverName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<Impl*>(self)->screenSaverAppeared(owner);
      },
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<Impl*>(self)->screenSaverVanished();
      },
      this, nullptr);
}

void Attention::Impl::mutterAppeared(const char* owner) {
  mutter_.owner = owner;
  ++mutter_.serial;
  mutter_.failed = false;
  mutter_.idleWatch = mutter_.activeWatch = 0;
  mutter_.addingActiveWatch = false;
  updateSource();
  addIdleWatch();
}

void Attention::Impl::mutterVanished() {
  mutter_.owner.clear();
  ++mutter_.serial;
  mutter_.idleWatch = mutter_.activeWatch = 0;
  mutter_.addingActiveWatch = false;
  updateSource();
}

void Attention::Impl::addIdleWatch() {
  // Fires each time the person has been idle that long; never polled.
  const auto interval = static_cast<guint64>(timing_.awayAtLeast.count());
  call(session_.get(), kMutterName, kMutterPath, kMutterInterface, "AddIdleWatch",
       g_variant_new("(t)", interval), "(u)",
       [this, serial = mutter_.serial](GVariant* reply, const GError*) {
         if (serial != mutter_.serial || !reply) return;
         g_variant_get(reply, "(u)", &mutter_.idleWatch);
       });
}

void Attention::Impl::addActiveWatch() {
  mutter_.addingActiveWatch = true;
  call(session_.get(), kMutterName, kMutterPath, kMutterInterface, "AddUserActiveWatch", nullptr,
       "(u)", [this, serial = mutter_.serial](GVariant* reply, const GError*) {
         if (serial != mutter_.serial) return;
         mutter_.addingActiveWatch = false;
         if (reply) g_variant_get(reply, "(u)", &mutter_.activeWatch);
       });
}

void Attention::Impl::onWatchFired(GDBusConnection*, const char*, const char*, const char*,
                                   const char*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
  auto* impl = static_cast<Impl*>(self);
  guint32 id = 0;
  g_variant_get(parameters, "(u)", &id);
  if (id == 0) return;
  if (id == impl->mutter_.idleWatch) {
    impl->apply(impl->tracker_.IdleWatchFired(Now()));
  } else if (id == impl->mutter_.activeWatch) {
    // A user-active watch fires once and is gone.
    impl->mutter_.activeWatch = 0;
    impl->apply(impl->tracker_.InputSeen(Now()));
  }
}

void Attention::Impl::screenSaverAppeared(const char* owner) {
  screenSaver_.owner = owner;
  ++screenSaver_.serial;
  screenSaver_.idlePath = nullptr;
  screenSaver_.readingInFlight = false;
  probeScreenSaverIdle(0);
  queryScreenSaverActive(0);
}

void Attention::Impl::screenSaverVanished() {
  screenSaver_.owner.clear();
  ++screenSaver_.serial;
  screenSaver_.idlePath = nullptr;
  screenSaver_.readingInFlight = false;
  updateSource();
  // A screen saver that is gone keeps nothing locked.
  setLocked(LockSource::ScreenSaver, false);
}

void Attention::Impl::probeScreenSaverIdle(std::size_t pathIndex) {
  if (pathIndex >= std::size(kScreenSaverPaths)) return;  // answers neither: not an idle source
  const char* path = kScreenSaverPaths[pathIndex];
  call(session_.get(), kScreenSaverName, path, kScreenSaverInterface, "GetSessionIdleTime", nullptr,
       "(u)",
       [this, serial = screenSaver_.serial, pathIndex, path](GVariant* reply, const GError*) {
         if (serial != screenSaver_.serial) return;
         if (!reply) {
           probeScreenSaverIdle(pathIndex + 1);
           return;
         }
         screenSaver_.idlePath = path;
         updateSource();
       });
}

void Attention::Impl::queryScreenSaverActive(std::size_t pathIndex) {
  if (pathIndex >= std::size(kScreenSaverPaths)) return;
  call(session_.get(), kScreenSaverName, kScreenSaverPaths[pathIndex], kScreenSaverInterface,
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

void Attention::Impl::onActiveChanged(GDBusConnection*, const char*, const char*, const char*,
                                      const char*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  // KDE sends it from two paths; the second changes nothing.
  static_cast<Impl*>(self)->setLocked(LockSource::ScreenSaver, active != FALSE);
}

// -- system bus: logind ----------------------------------------------------------

void Attention::Impl::onSystemBus(GObject*, GAsyncResult* result, gpointer self) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(g_bus_get_finish(result, error.out()));
  // Cancelled, or no system bus: the lock is then known from the screen
  // saver alone, without a word.
  if (!bus) return;
  auto* impl = static_cast<Impl*>(self);
  // The bus going away must not end the program.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  impl->system_ = std::move(bus);
  impl->call(impl->system_.get(), kLogindName, kLogindPath, kLogindManager, "GetSessionByPID",
             g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)",
             [impl](GVariant* reply, const GError*) {
               if (!reply) {
                 impl->findSessionByAuto();
                 return;
               }
               const char* path = nullptr;
               g_variant_get(reply, "(&o)", &path);
               impl->watchLogindSession(path);
             });
}

void Attention::Impl::findSessionByAuto() {
  // Not in a session of its own: logind's "auto" session is the user's
  // display session. Its signals come from its real path, built from its id.
  call(system_.get(), kLogindName, kAutoSessionPath, kPropertiesInterface, "Get",
       g_variant_new("(ss)", kLogindSession, "Id"), "(v)", [this](GVariant* reply, const GError*) {
         if (!reply) return;  // no logind: silent
         GVariant* inner = nullptr;
         g_variant_get(reply, "(v)", &inner);
         const auto value = VariantPtr::Adopt(inner);
         if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return;
         watchLogindSession(LogindSessionPath(g_variant_get_string(value.get(), nullptr)));
       });
}

void Attention::Impl::watchLogindSession(std::string path) {
  sessionPath_ = std::move(path);
  sessionSignalSubscription_ = g_dbus_connection_signal_subscribe(
      system_.get(), kLogindName, kLogindSession, nullptr, sessionPath_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSessionSignal, this, nullptr);
  sessionPropertiesSubscription_ = g_dbus_connection_signal_subscribe(
      system_.get(), kLogindName, kPropertiesInterface, "PropertiesChanged", sessionPath_.c_str(),
      kLogindSession, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSessionProperties, this, nullptr);
  // Read after subscribing, so that no change falls in between.
  readLockedHint();
}

void Attention::Impl::readLockedHint() {
  call(system_.get(), kLogindName, sessionPath_.c_str(), kPropertiesInterface, "Get",
       g_variant_new("(ss)", kLogindSession, "LockedHint"), "(v)",
       [this](GVariant* reply, const GError*) {
         if (const auto locked = BooleanProperty(reply)) setLocked(LockSource::Logind, *locked);
       });
}

void Attention::Impl::onSessionSignal(GDBusConnection*, const char*, const char*, const char*,
                                      const char* signal, GVariant*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  // Lock and Unlock ask the session's screen locker to act; LockedHint
  // follows once it has. Either says what the screen is about to show.
  if (g_strcmp0(signal, "Lock") == 0) {
    impl->setLocked(LockSource::Logind, true);
  } else if (g_strcmp0(signal, "Unlock") == 0) {
    impl->setLocked(LockSource::Logind, false);
  }
}

void Attention::Impl::onSessionProperties(GDBusConnection*, const char*, const char*, const char*,
                                          const char*, GVariant* parameters, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  const Change hint = ChangedBoolean(parameters, "LockedHint");
  if (hint == Change::Untouched) return;
  if (hint == Change::ValueNotSent) {
    impl->readLockedHint();
    return;
  }
  impl->setLocked(LockSource::Logind, hint == Change::True);
}

// -- presence --------------------------------------------------------------------

void Attention::Impl::updateSource() {
  const IdleSources usable{
      !mutter_.owner.empty() && !mutter_.failed,
      !screenSaver_.owner.empty() && screenSaver_.idlePath != nullptr,
      x11_.HasIdleTime() && !wayland_,
  };
  apply(tracker_.SetSource(ChooseIdleSource(usable)));
}

void Attention::Impl::setLocked(LockSource source, bool locked) {
  const bool before = tracker_.Locked();
  const auto outcome = tracker_.SetLocked(source, locked, Now());
  // The idle time as the screen locks tells when the last input was.
  if (!before && tracker_.Locked()) readIdleSoon();
  apply(outcome);
}

void Attention::Impl::feedReading(Millis idle, Millis resolution) {
  apply(tracker_.Reading(Now(), idle, resolution));
}

void Attention::Impl::readIdleSoon() {
  switch (tracker_.Source()) {
    case IdleSource::Mutter:
      call(session_.get(), kMutterName, kMutterPath, kMutterInterface, "GetIdletime", nullptr,
           "(t)", [this, serial = mutter_.serial](GVariant* reply, const GError*) {
             if (serial != mutter_.serial || !reply) return;
             guint64 idle = 0;
             g_variant_get(reply, "(t)", &idle);
             feedReading(Millis(static_cast<std::int64_t>(idle)), kExactReading);
           });
      break;
    case IdleSource::ScreenSaver:
      if (screenSaver_.readingInFlight) break;
      screenSaver_.readingInFlight = true;
      call(session_.get(), kScreenSaverName, screenSaver_.idlePath, kScreenSaverInterface,
           "GetSessionIdleTime", nullptr, "(u)",
           [this, serial = screenSaver_.serial](GVariant* reply, const GError* error) {
             if (serial != screenSaver_.serial) return;
             screenSaver_.readingInFlight = false;
             if (!reply) {
               // Stopped answering: the next source takes over. A slow answer
               // only loses this reading.
               if (!TimedOut(error)) {
                 screenSaver_.idlePath = nullptr;
                 updateSource();
               }
               return;
             }
             guint32 value = 0;
             g_variant_get(reply, "(u)", &value);
             const bool ms = screenSaverMilliseconds();
             feedReading(ScreenSaverIdle(value, ms), ms ? kExactReading : kReadingInSeconds);
           });
      break;
    case IdleSource::XScreenSaver:
      if (const auto idle = x11_.IdleTime()) feedReading(*idle, kExactReading);
      break;
    case IdleSource::Nothing:
      break;
  }
}

std::optional<Millis> Attention::Impl::readIdleNow() {
  // A source that fails gives way to the next one; one that is slow only
  // this once.
  for (;;) {
    ErrorPtr error;
    switch (tracker_.Source()) {
      case IdleSource::Mutter: {
        const auto reply = callSync(session_.get(), kMutterName, kMutterPath, kMutterInterface,
                                    "GetIdletime", nullptr, "(t)", error);
        if (reply) {
          guint64 idle = 0;
          g_variant_get(reply.get(), "(t)", &idle);
          const Millis value(static_cast<std::int64_t>(idle));
          feedReading(value, kExactReading);
          return value;
        }
        if (TimedOut(error.get())) return wayland_ ? std::nullopt : x11_.IdleTime();
        mutter_.failed = true;
        updateSource();
        continue;
      }
      case IdleSource::ScreenSaver: {
        const auto reply =
            callSync(session_.get(), kScreenSaverName, screenSaver_.idlePath, kScreenSaverInterface,
                     "GetSessionIdleTime", nullptr, "(u)", error);
        if (reply) {
          guint32 raw = 0;
          g_variant_get(reply.get(), "(u)", &raw);
          const bool ms = screenSaverMilliseconds();
          const Millis value = ScreenSaverIdle(raw, ms);
          feedReading(value, ms ? kExactReading : kReadingInSeconds);
          return value;
        }
        if (TimedOut(error.get())) return wayland_ ? std::nullopt : x11_.IdleTime();
        screenSaver_.idlePath = nullptr;
        updateSource();
        continue;
      }
      case IdleSource::XScreenSaver: {
        const auto idle = x11_.IdleTime();
        if (idle) feedReading(*idle, kExactReading);
        return idle;
      }
      case IdleSource::Nothing:
        return std::nullopt;
    }
  }
}

Presence Attention::Impl::CurrentPresence() {
  Presence presence;
  presence.idle = readIdleNow().value_or(Millis(0));
  presence.locked = tracker_.Locked();
  return presence;
}

void Attention::Impl::OnceActive(std::function<void()> handler) {
  onceActive_ = std::move(handler);
  if (!onceActive_) {
    tracker_.Disarm();
    syncWatches();
    return;
  }
  apply(tracker_.Arm(Now()));
}

void Attention::Impl::apply(const AwayTracker::Outcome& outcome) {
  if (outcome.back) dueBack_.push_back(*outcome.back);
  if (outcome.active && onceActive_) dueHandlers_.push_back(std::exchange(onceActive_, nullptr));
  if (!dueBack_.empty() || !dueHandlers_.empty()) scheduleDelivery();
  syncWatches();
}

void Attention::Impl::syncWatches() {
  // Mutter: one user-active watch hears the next input.
  if (tracker_.Source() == IdleSource::Mutter && tracker_.WantsInputWatch() &&
      !mutter_.activeWatch && !mutter_.addingActiveWatch) {
    addActiveWatch();
  }
  // Readings: a coarse check that exists only while a handler waits.
  const bool check = tracker_.WantsCheck();
  if (check && !checkTimer_) {
    const auto period = timing_.checkEvery.count();
    checkTimer_ =
        period % 1000 == 0
            ? g_timeout_add_seconds(static_cast<guint>(period / 1000), &Impl::onCheck, this)
            : g_timeout_add(static_cast<guint>(period), &Impl::onCheck, this);
  } else if (!check && checkTimer_) {
    g_source_remove(checkTimer_);
    checkTimer_ = 0;
  }
  if (tracker_.WantsBaseline()) readIdleSoon();
}

gboolean Attention::Impl::onCheck(gpointer self) {
  static_cast<Impl*>(self)->readIdleSoon();
  return G_SOURCE_CONTINUE;
}

// -- quiet -----------------------------------------------------------------------

bool Attention::Impl::bannersOff() {
  if (!settingsLooked_) {
    settingsLooked_ = true;
    // Looked up first: a schema that is not installed would end the
    // program in g_settings_new.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kNotificationSchema, TRUE) : nullptr;
    if (schema) {
      if (g_settings_schema_has_key(schema, kShowBanners)) {
        settings_ = GObjectPtr<GSettings>::Adopt(g_settings_new_full(schema, nullptr, nullptr));
      }
      g_settings_schema_unref(schema);
    }
  }
  return settings_ && !g_settings_get_boolean(settings_.get(), kShowBanners);
}

bool Attention::Impl::notificationsInhibitedNow() {
  if (!session_) return false;
  ErrorPtr error;
  const auto reply =
      callSync(session_.get(), kNotificationsName, kNotificationsPath, kPropertiesInterface, "Get",
               g_variant_new("(ss)", kNotificationsName, "Inhibited"), "(v)", error);
  // No notification server, or one without the property (GNOME's): not
  // inhibited.
  inhibited_ = BooleanProperty(reply.get()).value_or(false);
  return inhibited_;
}

Quiet Attention::Impl::CurrentQuiet() {
  if (x11_.ActiveWindowFullScreen()) return Quiet::FullScreen;
  if (bannersOff() || notificationsInhibitedNow()) return Quiet::DoNotDisturb;
  return Quiet::None;
}

void Attention::Impl::OnceQuietEnds(std::function<void()> handler) {
  onceQuietEnds_ = std::move(handler);
  if (!onceQuietEnds_) {
    disarmQuiet();
    return;
  }
  armQuiet();
  // Already over (or never quiet): due at once rather than never.
  scheduleQuietCheck();
}

void Attention::Impl::armQuiet() {
  if (quietArmed_) return;
  quietArmed_ = true;
  x11_.Watch([this] { scheduleQuietCheck(); });
  bannersOff();  // looks the schema up
  if (settings_) {
    bannersHandler_ = g_signal_connect(settings_.get(), "changed::show-banners",
                                       G_CALLBACK(&Impl::onBannersChanged), this);
    // GSettings reports changes of a key only once it has been read with
    // a handler connected.
    g_settings_get_boolean(settings_.get(), kShowBanners);
  }
  if (session_) {
    notificationsSubscription_ = g_dbus_connection_signal_subscribe(
        session_.get(), kNotificationsName, kPropertiesInterface, "PropertiesChanged",
        kNotificationsPath, kNotificationsName, G_DBUS_SIGNAL_FLAGS_NONE,
        &Impl::onNotificationsChanged, this, nullptr);
  }
}

void Attention::Impl::disarmQuiet() {
  if (!quietArmed_) return;
  quietArmed_ = false;
  x11_.Unwatch();
  if (bannersHandler_) {
    g_signal_handler_disconnect(settings_.get(), bannersHandler_);
    bannersHandler_ = 0;
  }
  if (notificationsSubscription_) {
    g_dbus_connection_signal_unsubscribe(session_.get(), notificationsSubscription_);
    notificationsSubscription_ = 0;
  }
  if (quietCheck_) {
    g_source_remove(quietCheck_);
    quietCheck_ = 0;
  }
}

void Attention::Impl::scheduleQuietCheck() {
  if (!quietCheck_) quietCheck_ = g_idle_add(&Impl::onQuietCheck, this);
}

gboolean Attention::Impl::onQuietCheck(gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->quietCheck_ = 0;
  if (!impl->onceQuietEnds_) return G_SOURCE_REMOVE;
  // Local reads only: the window's state, the setting, and Inhibited as
  // last read or heard.
  const bool quiet = impl->x11_.ActiveWindowFullScreen() || impl->bannersOff() || impl->inhibited_;
  if (!quiet) {
    impl->dueHandlers_.push_back(std::exchange(impl->onceQuietEnds_, nullptr));
    impl->disarmQuiet();
    impl->scheduleDelivery();
  }
  return G_SOURCE_REMOVE;
}

void Attention::Impl::onBannersChanged(GSettings*, const char*, gpointer self) {
  static_cast<Impl*>(self)->scheduleQuietCheck();
}

void Attention::Impl::onNotificationsChanged(GDBusConnection*, const char*, const char*,
                                             const char*, const char*, GVariant* parameters,
                                             gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  const Change inhibited = ChangedBoolean(parameters, "Inhibited");
  if (inhibited == Change::Untouched) return;
  // Changed without its value: it may have ended.
  impl->inhibited_ = inhibited == Change::True;
  impl->scheduleQuietCheck();
}

// -- delivery --------------------------------------------------------------------

void Attention::Impl::scheduleDelivery() {
  if (!delivery_) delivery_ = g_idle_add(&Impl::onDeliver, this);
}

gboolean Attention::Impl::onDeliver(gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->delivery_ = 0;
  const auto back = std::exchange(impl->dueBack_, {});
  const auto handlers = std::exchange(impl->dueHandlers_, {});
  // The return first: a waiting card then sees a countdown already restarted.
  const auto backHandlers = impl->back_;
  for (const Millis away : back) {
    for (const auto& handler : backHandlers) handler(away);
  }
  for (const auto& handler : handlers) handler();
  return G_SOURCE_REMOVE;
}

// -- the public face -------------------------------------------------------------

Attention::Attention() : impl_(std::make_unique<Impl>(Timing())) {}
Attention::~Attention() = default;

Presence Attention::CurrentPresence() { return impl_->CurrentPresence(); }
Quiet Attention::CurrentQuiet() { return impl_->CurrentQuiet(); }
void Attention::OnceActive(std::function<void()> handler) { impl_->OnceActive(std::move(handler)); }
void Attention::OnceQuietEnds(std::function<void()> handler) {
  impl_->OnceQuietEnds(std::move(handler));
}
void Attention::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  impl_->OnBack(std::move(handler));
}

}  // namespace calmora::shell::gtk
