#pragma once

// Process-level events of the shell: interrupt and terminate signals, and the
// system's wake from sleep.

#include <gio/gio.h>

#include <functional>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

// SIGINT and SIGTERM. The first one runs `onFirst` on the main loop; any later
// one ends the process at once, from the signal handler itself, with status
// 128 plus the signal number. One instance per process.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> onFirst);
  ~SignalWatch();

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Whether a quit signal has arrived, read at any time on any thread. It is
  // set by the handler itself, so it is true at once, also while the main
  // loop is busy and has not yet run `onFirst`.
  static bool Received();

 private:
  static gboolean onPipe(gint fd, GIOCondition condition, gpointer self);

  std::function<void()> onFirst_;
  int pipe_[2] = {-1, -1};
  guint source_ = 0;
};

// systemd-logind's PrepareForSleep(false) on the system bus: `onWake` runs on
// the main loop after each resume. Without a system bus there is nothing to
// listen to and nothing is reported.
class WakeListener {
 public:
  explicit WakeListener(std::function<void()> onWake);
  ~WakeListener();

  WakeListener(const WakeListener&) = delete;
  WakeListener& operator=(const WakeListener&) = delete;

 private:
  static void onBus(GObject* source, GAsyncResult* result, gpointer self);
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self);

  std::function<void()> onWake_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace calmora::shell::gtk
