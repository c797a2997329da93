#include "shell/gtk/attention/logind_lock.h"

#include <unistd.h>

#include <utility>

#include "shell/gtk/attention/tracker.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kLogindSession[] = "org.freedesktop.login1.Session";
// The caller's session, or the user's display session when the caller is in
// none (an app started by the user's service manager).
constexpr char kAutoSessionPath[] = "/org/freedesktop/login1/session/auto";

}  // namespace

LogindLock::LogindLock(std::function<void(bool locked)> changed) : changed_(std::move(changed)) {}

LogindLock::~LogindLock() {
  if (!system_) return;
  for (const guint id : {signalSubscription_, propertiesSubscription_}) {
    if (id) g_dbus_connection_signal_unsubscribe(system_.get(), id);
  }
}

void LogindLock::Watch(GObjectPtr<GDBusConnection> system) {
  system_ = std::move(system);
  calls_.Call(system_.get(), kLogindName, kLogindPath, kLogindManager, "GetSessionByPID",
              g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)",
              [this](GVariant* reply, const GError*) {
                if (!reply) {
                  findSessionByAuto();
                  return;
                }
                const char* path = nullptr;
                g_variant_get(reply, "(&o)", &path);
                watchSession(path);
              });
}

void LogindLock::findSessionByAuto() {
  // Not in a session of its own: logind's "auto" session is the user's
  // display session. Its signals come from its real path, built from its id.
  calls_.Call(system_.get(), kLogindName, kAutoSessionPath, kPropertiesInterface, "Get",
              g_variant_new("(ss)", kLogindSession, "Id"), "(v)",
              [this](GVariant* reply, const GError*) {
                if (!reply) return;  // no logind: silent
                GVariant* inner = nullptr;
                g_variant_get(reply, "(v)", &inner);
                const auto value = VariantPtr::Adopt(inner);
                if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return;
                watchSession(LogindSessionPath(g_variant_get_string(value.get(), nullptr)));
              });
}

void LogindLock::watchSession(std::string path) {
  sessionPath_ = std::move(path);
  signalSubscription_ = g_dbus_connection_signal_subscribe(
      system_.get(), kLogindName, kLogindSession, nullptr, sessionPath_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &LogindLock::onSessionSignal, this, nullptr);
  propertiesSubscription_ = g_dbus_connection_signal_subscribe(
      system_.get(), kLogindName, kPropertiesInterface, "PropertiesChanged", sessionPath_.c_str(),
      kLogindSession, G_DBUS_SIGNAL_FLAGS_NONE, &LogindLock::onSessionProperties, this, nullptr);
  // Read after subscribing, so that no change falls in between.
  readLockedHint();
}

void LogindLock::readLockedHint() {
  calls_.Call(system_.get(), kLogindName, sessionPath_.c_str(), kPropertiesInterface, "Get",
              g_variant_new("(ss)", kLogindSession, "LockedHint"), "(v)",
              [this](GVariant* reply, const GError*) {
                if (const auto locked = BooleanProperty(reply)) changed_(*locked);
              });
}

void LogindLock::onSessionSignal(GDBusConnection*, const char*, const char*, const char*,
                                 const char* signal, GVariant*, gpointer self) {
  auto* lock = static_cast<LogindLock*>(self);
  // Lock and Unlock ask the session's screen locker to act; LockedHint
  // follows once it has. Either says what the screen is about to show.
  if (g_strcmp0(signal, "Lock") == 0) {
    lock->changed_(true);
  } else if (g_strcmp0(signal, "Unlock") == 0) {
    lock->changed_(false);
  }
}

void LogindLock::onSessionProperties(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer self) {
  auto* lock = static_cast<LogindLock*>(self);
  const Change hint = ChangedBoolean(parameters, "LockedHint");
  if (hint == Change::Untouched) return;
  if (hint == Change::ValueNotSent) {
    lock->readLockedHint();
    return;
  }
  lock->changed_(hint == Change::True);
}

}  // namespace calmora::shell::gtk
