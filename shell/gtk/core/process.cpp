/*
 * Turns SIGINT and SIGTERM into main-loop work and reports the system's wake from sleep. The
 * signal handler only counts the signal in the atomic `signalCount` and writes one byte to the
 * nonblocking pipe whose write end sits in `signalPipe`. A GLib fd source on the read end drains
 * the pipe and calls `onFirst` on the main loop. WakeListener fetches the system bus
 * asynchronously, subscribes to logind's PrepareForSleep and calls `onWake` when the signal's
 * boolean is false.
 */
#include "shell/gtk/core/process.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace calmora::shell::gtk {
namespace {

// Touched from the signal handler: lock-free atomics and a plain descriptor only.
std::atomic<int> signalCount{0};
// The pipe's write end, or -1 before a watch exists, after it is destroyed or when pipe2 failed;
// with -1 the handler only counts the signal.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The first signal gets 0 from fetch_add and writes a byte. Any later one exits at once with 128
// plus the signal number, so a second SIGTERM (15) gives status 143. Only write and _exit are
// called here, both async-signal-safe.
extern "C" void HandleQuitSignal(int signo) {
  if (signalCount.fetch_add(1) > 0) _exit(128 + signo);
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const char byte = 1;
    const ssize_t written = write(fd, &byte, 1);
    (void)written;
  }
}

void InstallHandler(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal elsewhere restart instead of failing
  // with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace

SignalWatch::SignalWatch(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {
  // O_NONBLOCK keeps the handler's write from blocking on a full pipe and lets onPipe's read loop
  // stop once the pipe is empty. If pipe2 fails, signals are still counted for Received, but
  // `onFirst` never runs.
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
  } else {
    source_ = g_unix_fd_add(pipe_[0], G_IO_IN, &SignalWatch::onPipe, this);
  }
  signalPipe.store(pipe_[1]);
  InstallHandler(SIGINT, &HandleQuitSignal);
  InstallHandler(SIGTERM, &HandleQuitSignal);
}

SignalWatch::~SignalWatch() {
  // The handlers are reset and `signalPipe` is cleared before the descriptors close, so a late
  // signal cannot write to a closed or reused descriptor.
  InstallHandler(SIGINT, SIG_DFL);
  InstallHandler(SIGTERM, SIG_DFL);
  signalPipe.store(-1);
  if (source_) g_source_remove(source_);
  for (const int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

bool SignalWatch::Received() { return signalCount.load() > 0; }

gboolean SignalWatch::onPipe(gint fd, GIOCondition, gpointer self) {
  char buffer[16];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  auto* watch = static_cast<SignalWatch*>(self);
  if (watch->onFirst_) watch->onFirst_();
  return G_SOURCE_CONTINUE;
}

WakeListener::WakeListener(std::function<void()> onWake)
    : onWake_(std::move(onWake)),
      cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())) {
  // The cancellable lets the destructor stop a bus request that is still pending.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), &WakeListener::onBus, this);
}

WakeListener::~WakeListener() {
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void WakeListener::onBus(GObject*, GAsyncResult* result, gpointer self) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(g_bus_get_finish(result, error.out()));
  // Cancelled means the listener is gone (and `self` with it); any other
  // error means there is no system bus to listen on, which is fine.
  if (!bus) return;
  auto* listener = static_cast<WakeListener*>(self);
  if (g_cancellable_is_cancelled(listener->cancellable_.get())) return;
  // The bus going away must not end the program.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  listener->bus_ = std::move(bus);
  listener->subscription_ = g_dbus_connection_signal_subscribe(
      listener->bus_.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
      "PrepareForSleep", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &WakeListener::onSignal, listener, nullptr);
}

void WakeListener::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer self) {
  // logind sends true before sleeping and false after resuming; only a well-formed false calls
  // `onWake`. `sleeping` starts at TRUE so that nothing fires unless a false is actually read.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = TRUE;
  g_variant_get(parameters, "(b)", &sleeping);
  auto* listener = static_cast<WakeListener*>(self);
  if (!sleeping && listener->onWake_) listener->onWake_();
}

}  // namespace calmora::shell::gtk
