#pragma once

// The screen lock as systemd-logind tells it on the system bus: the
// LockedHint of the program's session, and its Lock and Unlock signals.
// Main thread only.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "shell/gtk/attention/dbus.h"
#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

class LogindLock {
 public:
  // `changed` runs whenever logind says the screen is locked or not.
  explicit LogindLock(std::function<void(bool locked)> changed);
  ~LogindLock();

  LogindLock(const LogindLock&) = delete;
  LogindLock& operator=(const LogindLock&) = delete;

  // Finds the session on `system` and follows its lock. Without logind,
  // nothing is ever said.
  void Watch(GObjectPtr<GDBusConnection> system);

 private:
  void findSessionByAuto();
  void watchSession(std::string path);
  void readLockedHint();
  static void onSessionSignal(GDBusConnection*, const char*, const char*, const char*,
                              const char* signal, GVariant* parameters, gpointer self);
  static void onSessionProperties(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant* parameters, gpointer self);

  std::function<void(bool)> changed_;
  AsyncCalls calls_;
  GObjectPtr<GDBusConnection> system_;
  std::string sessionPath_;
  guint signalSubscription_ = 0;
  guint propertiesSubscription_ = 0;
};

}  // namespace calmora::shell::gtk
